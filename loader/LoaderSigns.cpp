#include "loader/LoaderSigns.h"

#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/Loader.h"
#include "loader/TransferWatchdog.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/Messages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {
// After a file the processor checks it and restarts; the boot loader's
// failure words can still come during this time.
constexpr int kRebootWaitMs = 10000;
// The longest single wait: the loops look at their limits again after it.
constexpr qint64 kLongestWaitMs = 1000;

int WaitSlice(qint64 leftMs) { return static_cast<int>(std::clamp<qint64>(leftMs, 1, kLongestWaitMs)); }

void ShowRebootWait() { LdrShowStatus("Waiting 10 seconds while " + SCL().DeviceModel.Text() + " reboots"); }
}  // namespace

qint64 LineTimeMs(qint64 bytes, int baud) {
    if (baud <= 0 || bytes <= 0) return 0;
    return static_cast<qint64>(std::floor(double(bytes) * 10 * 1000 / baud * plat::TimeScale()));
}

void WaitForRebootWithoutFile() {
    ShowRebootWait();
    plat::WaitFor([] { return false; }, plat::ScaledMs(kRebootWaitMs));
}

void LoaderSigns::begin() {
    packetsAtStart_ = PacketsReceivedTotal;
    burstsAtStart_ = SignBurstsTotal;
    firstBlockMs_ = -1;
    blockQueuedMs_ = -1;
}

void LoaderSigns::blockWritten() {
    if (firstBlockMs_ < 0) firstBlockMs_ = plat::NowMs();
}

bool LoaderSigns::packetsSeen() const { return PacketsReceivedTotal - packetsAtStart_ >= 2; }

LoaderSigns::End LoaderSigns::awaitEnd(const std::function<bool()>& lineLost, qint64 lineTimeOfFileMs) {
    // The last byte left after the last look that found it queued; the
    // program may have got here much later (a busy machine), and a sign it
    // read meanwhile came after the file.
    const qint64 queueEmptyMs = blockQueuedMs_ >= 0 ? blockQueuedMs_ : plat::NowMs();
    const qint64 lineTimeMs = std::max<qint64>(0, lineTimeOfFileMs);
    const qint64 firstBlockMs = firstBlockMs_ < 0 ? queueEmptyMs : firstBlockMs_;
    const qint64 lastByteLeftMs = std::max(queueEmptyMs, firstBlockMs + lineTimeMs);
    // What ends the wait before its time, in every phase until the file counts.
    const auto stopped = [&](bool abortCounts) -> std::optional<End> {
        if (plat::ProgramEnding()) return End::Ending;
        if (LoaderFailed) return End::Failed;
        if (lineLost()) return End::LineLost;
        if (packetsSeen()) return End::Packets;
        if (abortCounts && UserAbort) return End::Aborted;
        if (XfrIdle) return End::Quiet;
        return std::nullopt;
    };

    // The line still carries what the port's buffer took at once: the
    // watchdog wants a sign in every period, and an Abort still stops the
    // boot loader before the end of the file.
    WatchdogOweUntil(lastByteLeftMs);
    for (;;) {
        if (const auto end = stopped(true)) return *end;
        const qint64 left = lastByteLeftMs - plat::NowMs();
        if (left <= 0) break;
        plat::WaitFor([&] { return stopped(true).has_value(); }, WaitSlice(left));
    }

    StopWatchdog();
    XfrIdle = false;

    // The processor checks the file and reboots. The boot loader still owes
    // a sign after the last byte left, in a read of its own (it may be
    // writing the short last block first); signs keep the wait going while
    // it works on the end of the file (it may lag behind the line by its
    // erase and write times), for another reboot wait and the line time of
    // the file at most: a spinner that never stops does not hold the load.
    const auto signAfterFile = [&] {
        return SignBurstsTotal - burstsAtStart_ >= 2 && LastSignBurstMs >= lastByteLeftMs;
    };
    const qint64 quietMs = plat::ScaledMs(kRebootWaitMs);
    const qint64 latestEnd = lastByteLeftMs + 2 * quietMs + lineTimeMs;
    quint32 seen = LoaderActivityTotal;
    // Counted from when the latest sign was read, not from when this loop
    // got round to it.
    const auto lastSignMs = [&] { return std::max(lastByteLeftMs, std::min(LastSignBurstMs, latestEnd)); };
    bool signedAfterFile = false;
    for (;;) {
        if (!signedAfterFile && signAfterFile()) {
            signedAfterFile = true;
            ShowRebootWait();
        }
        const qint64 end = std::min(lastSignMs() + quietMs, latestEnd);
        const qint64 left = end - plat::NowMs();
        if (left > 0) {
            plat::WaitFor(
                [&] {
                    return LoaderFailed || lineLost() || LoaderActivityTotal != seen ||
                           (!signedAfterFile && packetsSeen());
                },
                WaitSlice(left));
        }
        if (plat::ProgramEnding()) return End::Ending;
        if (LoaderFailed) return End::Failed;
        if (lineLost()) return End::LineLost;
        if (!signedAfterFile && packetsSeen()) return End::Packets;
        seen = LoaderActivityTotal;
        if (plat::NowMs() >= std::min(lastSignMs() + quietMs, latestEnd)) break;
    }
    if (!signedAfterFile && !signAfterFile()) return End::NoSignAfterFile;
    // An Abort here comes after the whole file: it has nothing left to stop.
    UserAbort = false;
    return End::Taken;
}
