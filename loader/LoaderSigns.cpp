#include "loader/LoaderSigns.h"

#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/Loader.h"
#include "loader/TransferWatchdog.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"
#include "platform/serial/SerialPort.h"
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

LoaderSigns::LoaderSigns() {
    // A timer of its own: a program held back past this moment looks before
    // it takes in what came later.
    lineLook_.setSingleShot(true);
    lineLook_.setTimerType(Qt::PreciseTimer);
    // The load's own look: it reads the port inside the load's waits.
    lineLook_.callOnTimeout([this] { plat::RunHandler(plat::DuringWork::Works, &lineLook_, [this] { lookForLineSign(); }); });
}

LoaderSigns::~LoaderSigns() { finish(); }

void LoaderSigns::begin(qint64 fileBytes, int baud) {
    WholeFileCarried = false;
    fileBytes_ = fileBytes;
    baud_ = baud;
    packetsAtStart_ = PacketsReceivedTotal;
    burstsAtStart_ = SignBurstsTotal;
    textBurstsAtStart_ = TextBurstsTotal;
    firstBlockMs_ = -1;
    blockQueuedMs_ = -1;
    lookDueMs_ = -1;
    heldUp_ = false;
    lineSign_ = LineSign::Pending;
    lineLook_.stop();
    DeviceLink.fileEcho.start();
}

void LoaderSigns::finish() {
    lineLook_.stop();
    DeviceLink.fileEcho.stop();
}

void LoaderSigns::blockWritten(const QByteArray& block) {
    DeviceLink.fileEcho.written(block);
    if (firstBlockMs_ >= 0) return;
    firstBlockMs_ = plat::NowMs();
    spinnersAtFirstBlock_ = SpinnerSignsTotal;
    FirstSignBurstMs = -1;
    const qint64 lookMs =
        std::max(LineTimeMs(fileBytes_, baud_), LineTimeMs(block.size(), baud_) + plat::ScaledMs(kSignLagMs));
    lookDueMs_ = firstBlockMs_ + lookMs;
    lineLook_.start(static_cast<int>(std::min<qint64>(lookMs, std::numeric_limits<int>::max())));
}

void LoaderSigns::lookForLineSign() {
    if (lineSign_ != LineSign::Pending) return;
    // Signs already on the line are read before the look judges: a program
    // that stood still meanwhile has not read them yet. They count only when
    // read by the time the look was due, and its allowance: the look judged
    // again after bytes of the file were still in the port was due once they
    // had left (after the last look that found them there).
    plat::SerialPort& port = SCL().P1();
    port.pollInput();
    const qint64 creditedUntilMs = std::max(lookDueMs_, blockQueuedMs_) + kLateLookMs;
    if (FirstSignBurstMs >= 0 && FirstSignBurstMs <= creditedUntilMs) {
        lineSign_ = LineSign::Seen;
        return;
    }
    // Bytes the port still holds (a boot loader that keeps CTS low while it
    // erases its flash): the line has not carried them yet. Judged again
    // once the file has left the port.
    if (port.outBufferCount() > 0) return;
    lineSign_ = LineSign::Missing;
    // Signs read only after that: the program was held up past the line's
    // time, and they may have come after it.
    heldUp_ = FirstSignBurstMs >= 0;
    // Quiet as the watchdog finds it: the blocks still to write are not sent.
    if (!XfrIdle && heldUp_)
        DebugTrace("XFRoneFile: the program was held up past the line time of the file; the boot loader's signs, "
                   "first read " + QString::number(FirstSignBurstMs - firstBlockMs_) +
                   " ms from its first block, may have come after it");
    else if (!XfrIdle)
        DebugTrace("XFRoneFile: the boot loader showed no sign while the line carried the file, " +
                   QString::number(plat::NowMs() - firstBlockMs_) + " ms from its first block");
    XfrIdle = true;
}

qint64 LoaderSigns::carriedByMs(qint64 bytes) const {
    return (firstBlockMs_ < 0 ? plat::NowMs() : firstBlockMs_) + LineTimeMs(bytes, baud_);
}

bool LoaderSigns::packetsSeen() const { return PacketsReceivedTotal - packetsAtStart_ >= 2; }

bool LoaderSigns::signedAfter(qint64 ms) const {
    const quint32 signReads = SignBurstsTotal - burstsAtStart_;
    if (signReads >= 2 && LastSignBurstMs >= ms) return true;
    return signReads >= 1 && TextBurstsTotal != textBurstsAtStart_ && LastTextBurstMs >= ms;
}

bool LoaderSigns::echoes() const { return DeviceLink.fileEcho.echoes(); }

qint32 LoaderSigns::confirmedBytes(qint32 written) const {
    if (firstBlockMs_ < 0 || written <= 0) return 0;
    const qint64 signedBlocks = SpinnerSignsTotal - spinnersAtFirstBlock_;
    return static_cast<qint32>(std::min<qint64>(written, signedBlocks * XfrBlockSize));
}

LoaderSigns::End LoaderSigns::awaitEnd(const std::function<bool()>& lineLost) {
    // The last byte left after the last look that found it queued; the
    // program may have got here much later (a busy machine), and a sign it
    // read meanwhile came after the file.
    const qint64 queueEmptyMs = blockQueuedMs_ >= 0 ? blockQueuedMs_ : plat::NowMs();
    const qint64 lineTimeMs = LineTimeMs(fileBytes_, baud_);
    const qint64 firstBlockMs = firstBlockMs_ < 0 ? queueEmptyMs : firstBlockMs_;
    const qint64 lastByteLeftMs = std::max(queueEmptyMs, firstBlockMs + lineTimeMs);
    // What ends the wait before its time, in every phase until the file counts.
    const auto stopped = [&](bool abortCounts) -> std::optional<End> {
        if (plat::ProgramEnding()) return End::Ending;
        if (LoaderFailed) return End::Failed;
        if (lineLost()) return End::LineLost;
        if (packetsSeen()) return End::Packets;
        if (echoes()) return End::Echo;
        if (abortCounts && UserAbort) return End::Aborted;
        if (XfrIdle) return End::Quiet;
        return std::nullopt;
    };
    // The line still carries what the port's buffer took at once: the
    // watchdog wants a sign in every period, the look at the end of the
    // line's time one within it, and an Abort still stops the boot loader
    // before the end of the file.
    WatchdogOweUntil(lastByteLeftMs);
    for (;;) {
        // A look that found bytes still on their way judges once they left.
        if (lineSign_ == LineSign::Pending && !lineLook_.isActive()) lookForLineSign();
        if (const auto end = stopped(true)) return *end;
        // Quiet for the look, whatever signs the watchdog has read since.
        if (lineSign_ == LineSign::Missing) return End::Quiet;
        const qint64 left = lastByteLeftMs - plat::NowMs();
        if (left <= 0 && lineSign_ == LineSign::Seen) break;
        const qint64 waitMs = left > 0 ? left : lineLook_.isActive() ? lineLook_.remainingTime() : 1;
        plat::WaitFor([&] { return stopped(true).has_value() || (left <= 0 && lineSign_ != LineSign::Pending); },
                      WaitSlice(waitMs));
    }

    StopWatchdog();
    XfrIdle = false;
    // An Abort from here on comes after the whole file: it has nothing left
    // to stop, and sends nothing.
    WholeFileCarried = true;

    // The processor checks the file and reboots. The boot loader still owes
    // a sign after the last byte left, in a read of its own (it may be
    // writing the short last block first), or its words that it has the
    // file; signs and words keep the wait going while it works on the end of
    // the file (it may lag behind the line by its erase and write times),
    // for another reboot wait and the line time of the file at most: a
    // spinner that never stops does not hold the load.
    const qint64 quietMs = plat::ScaledMs(kRebootWaitMs);
    const qint64 latestEnd = lastByteLeftMs + 2 * quietMs + lineTimeMs;
    const auto activity = [] { return qint64(LoaderActivityTotal) + TextBurstsTotal; };
    qint64 seen = activity();
    // Counted from when the latest sign or text was read, not from when this
    // loop got round to it.
    const auto lastWordMs = [&] {
        qint64 latest = lastByteLeftMs;
        if (SignBurstsTotal != burstsAtStart_) latest = std::max(latest, LastSignBurstMs);
        if (TextBurstsTotal != textBurstsAtStart_) latest = std::max(latest, LastTextBurstMs);
        return std::min(latest, latestEnd);
    };
    bool signedAfterFile = false;
    for (;;) {
        if (!signedAfterFile && signedAfter(lastByteLeftMs)) {
            signedAfterFile = true;
            ShowRebootWait();
        }
        const qint64 end = std::min(lastWordMs() + quietMs, latestEnd);
        const qint64 left = end - plat::NowMs();
        if (left > 0) {
            plat::WaitFor(
                [&] {
                    return LoaderFailed || lineLost() || activity() != seen || (!signedAfterFile && packetsSeen());
                },
                WaitSlice(left));
        }
        if (plat::ProgramEnding()) return End::Ending;
        if (LoaderFailed) return End::Failed;
        if (lineLost()) return End::LineLost;
        if (!signedAfterFile && packetsSeen()) return End::Packets;
        if (echoes()) return End::Echo;
        seen = activity();
        if (plat::NowMs() >= std::min(lastWordMs() + quietMs, latestEnd)) break;
    }
    if (!signedAfterFile && !signedAfter(lastByteLeftMs)) return End::NoSignAfterFile;
    // An Abort here comes after the whole file: it has nothing left to stop.
    UserAbort = false;
    return End::Taken;
}
