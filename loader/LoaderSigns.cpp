#include "loader/LoaderSigns.h"

#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/Loader.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/Messages.h"

#include <algorithm>

namespace {
// After a file the processor checks it and restarts; the boot loader's
// failure words can still come during this time.
constexpr int kRebootWaitMs = 10000;
}  // namespace

void LoaderSigns::begin() {
    packetsAtStart_ = PacketsReceivedTotal;
    signsAtLastBlock_ = LoaderActivityTotal;
    lastBlockMs_ = plat::NowMs();
}

bool LoaderSigns::packetsSeen() const { return PacketsReceivedTotal - packetsAtStart_ >= 2; }

void LoaderSigns::lastBlockWritten() {
    signsAtLastBlock_ = LoaderActivityTotal;
    lastBlockMs_ = plat::NowMs();
}

LoaderSigns::End LoaderSigns::awaitEnd(const std::function<bool()>& lineLost, qint64 lineTimeOfFileMs) {
    LdrShowStatus("Waiting 10 seconds while " + SCL().DeviceModel.Text() + " reboots");
    const qint64 quietMs = plat::ScaledMs(kRebootWaitMs);
    // Signs keep the wait going while the boot loader still takes what was
    // written ahead of the line, for as long as the line needs for a whole
    // file at most: a spinner that never stops does not hold the load.
    const qint64 latestEnd = lastBlockMs_ + quietMs + std::max<qint64>(0, lineTimeOfFileMs);
    quint32 seen = LoaderActivityTotal;
    qint64 lastSignMs = lastBlockMs_;
    if (seen != signsAtLastBlock_) lastSignMs = plat::NowMs();
    for (;;) {
        const qint64 end = std::min(lastSignMs + quietMs, latestEnd);
        const qint64 left = end - plat::NowMs();
        if (left > 0) {
            plat::WaitFor([&] { return LoaderFailed || lineLost() || LoaderActivityTotal != seen; },
                          static_cast<int>(left));
        }
        if (plat::ProgramEnding()) return End::Ending;
        if (LoaderFailed) return End::Failed;
        if (lineLost()) return End::LineLost;
        if (LoaderActivityTotal != seen && plat::NowMs() < latestEnd) {
            seen = LoaderActivityTotal;
            lastSignMs = plat::NowMs();
            continue;
        }
        break;
    }
    // An Abort here comes after the whole file: it has nothing left to stop.
    UserAbort = false;
    if (LoaderActivityTotal == signsAtLastBlock_) return End::NoSign;
    return End::Taken;
}
