// Sending one firmware file to the boot loader in 100-byte blocks with RTS/CTS
// flow control, progress on the loader window, and the watchdog that notices
// a boot loader gone quiet.
#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QFile>
#include <cmath>
#include <functional>

namespace {
constexpr int kCloseDrainLimitMs = 500;
// After a file the processor checks it and restarts; the boot loader's
// failure words can still come during this time.
constexpr int kRebootWaitMs = 10000;
// A boot loader shows that it takes a file by its activity characters. When
// none has come while the line carried two watchdog periods' worth of bytes
// at its speed (and at least this many), the file goes to no boot loader
// (another speed, a processor in normal mode), and the rest of it is not
// poured after them. Counted in bytes, not in time: a busy machine that
// pauses the program sends nothing meanwhile.
constexpr qint32 kSilentBytesFloor = 8192;

enum class RebootCheck { Passed, Failed, LineLost };

qint32 RoundToInt(double value) { return static_cast<qint32>(std::nearbyint(value)); }

// When the watchdog last looked (or was started), and whether it let that
// look pass.
qint64 g_watchdogLookedMs = 0;
bool g_watchdogLookPassed = false;

void StartWatchdog() {
    g_watchdogLookedMs = plat::NowMs();
    g_watchdogLookPassed = false;
    plat::Timer& timer = SCL().tmrload;
    timer.Tick = tmrload_Timer;
    timer.SetInterval(kLoaderWatchdogMs);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
}

// Writes one block and waits until it has left the port. False when it
// cannot have reached the boot loader: the port was closed, or lost or
// replaced while the block was on its way.
bool SendBlock(plat::SerialPort& port) {
    // An Abort during the wait for the boot loader sends no firmware to a
    // processor that may not be in its boot loader.
    if (UserAbort) return true;
    const int handle = port.commId();
    const int timeouts = port.writeTimeouts();
    if (!port.output(XfrBuffer)) return false;
    // The Abort also ends the wait, so a line held busy cannot keep the
    // user waiting.
    // A driver's queue drains without an event of its own: the wait polls.
    plat::WaitWhile([&port] { return port.outBufferCount() > 0 && !XfrIdle && !UserAbort; }, plat::Wake::Polling);
    return port.portOpen() && port.commId() == handle && port.writeTimeouts() == timeouts;
}

// The wait while the processor checks a sent file and reboots. The boot
// loader's failure words fail the file, and so does a line lost meanwhile:
// what the boot loader said then can no longer be heard.
RebootCheck RebootWait(const std::function<bool()>& lineLost) {
    LdrShowStatus("Waiting 10 seconds while " + SCL().DeviceModel.Text() + " reboots");
    plat::WaitFor([&] { return LoaderFailed || lineLost(); }, plat::ScaledMs(kRebootWaitMs));
    // An Abort here comes after the whole file: it has nothing left to stop.
    UserAbort = false;
    if (LoaderFailed) return RebootCheck::Failed;
    if (lineLost()) return RebootCheck::LineLost;
    return RebootCheck::Passed;
}

// Signs of the boot loader during one attempt at a file.
class LoaderSigns {
public:
    // baud: the line's speed (10 bits a byte).
    void begin(int baud) {
        atStart_ = seen_ = LoaderActivityTotal;
        packetsAtStart_ = PacketsReceivedTotal;
        bytesSinceSign_ = 0;
        const qint64 periodsOfLine = qint64(qMax(baud, 0)) / 10 * 2 * kLoaderWatchdogMs / 1000;
        silentLimit_ = static_cast<qint32>(qBound<qint64>(kSilentBytesFloor, periodsOfLine, kMaxFirmwareBytes));
    }
    // After `sent` more bytes left: whether the boot loader has been silent
    // too long.
    bool silentAfter(qint32 sent) {
        if (LoaderActivityTotal != seen_) {
            seen_ = LoaderActivityTotal;
            bytesSinceSign_ = 0;
            return false;
        }
        bytesSinceSign_ += sent;
        return bytesSinceSign_ >= silentLimit_;
    }
    bool anySeen() const { return LoaderActivityTotal != atStart_; }
    qint32 bytesSinceSign() const { return bytesSinceSign_; }
    // Packets came back: the processor runs its firmware and takes the file
    // for commands, which it answers with error replies. One may still be
    // the late reply to the command before the file.
    bool packetsSeen() const { return PacketsReceivedTotal - packetsAtStart_ >= 2; }

private:
    quint32 packetsAtStart_ = 0;
    quint32 atStart_ = 0;
    quint32 seen_ = 0;
    qint32 bytesSinceSign_ = 0;
    qint32 silentLimit_ = kSilentBytesFloor;
};
}  // namespace

void ClearTerminalBoxes() {
    LDR().Text1.SetText(QString());
    DebuggerTerminalBox().SetText(QString());
}

QString XfrProgressText(qint32 position, int blockSize, qint32 bytesLeft, int outCount, qint64 seconds,
                        qint32& remaining) {
    const QString processed = "Bytes processed=" + QString::number(position + blockSize - outCount);
    if (seconds <= 2) return processed;
    const qint32 rate = RoundToInt(static_cast<double>(position + blockSize) / static_cast<double>(seconds));
    if (rate != 0) remaining = RoundToInt(static_cast<double>(bytesLeft - blockSize) / rate);
    if (remaining <= 60)
        return processed + ",   Approximate Time Remaining = " + QString::number(remaining) + " Seconds";
    return processed + ",   Approximate Time Remaining = " + QString::number((remaining + 59) / 60) + " Minutes ";
}

void tmrload_Timer() {
    // A look that comes half a period late shows that the program itself
    // stood still (a busy machine): what the boot loader sent meanwhile may
    // not have been read yet, so that period proves no silence. Only one
    // look in a row passes, so a silent boot loader is still noticed.
    const qint64 now = plat::NowMs();
    const bool late = now - g_watchdogLookedMs > plat::ScaledMs(kLoaderWatchdogMs) * 3 / 2;
    g_watchdogLookedMs = now;
    if (late && !g_watchdogLookPassed) {
        g_watchdogLookPassed = true;
        return;
    }
    g_watchdogLookPassed = false;
    if (LoaderRxCount >= 1) {
        LoaderRxCount = 0;
        XfrIdle = false;
    } else {
        XfrIdle = true;
    }
}

void RestartTransfer() {
    ClearTerminalBoxes();
    XfrBlockSize = 100;
    LoaderFailed = false;
    UserAbort = false;
    BootLoaderReady = false;
    XfrBuffer = QByteArray(XfrBlockSize, '\0');
    XfrPosition = 0;
    SetDeviceState("OC Loading");
    LdrBreakpoint("Make sure the " + SCL().DeviceModel.Text() + " is Displaying message: 'Load yrt File now.'.");
    XfrStartTime = plat::NowMs();
    XfrBytesLeft = XfrFileSize;
}

qint16 XfrOneFile() {
    SclWindow& scl = SCL();
    LdrWindow& ldr = LDR();
    if (scl.chkNoFWupdate.Value() == 1) {
        DebugTrace("Skipping Firmware file transfer, debug is set so exiting");
        RebootWait([] { return false; });
        return 0;
    }
    const QString path = ldr.txtFileName.Text();
    QFile file(path);
    // A missing or empty file is no firmware: reporting it as loaded would
    // leave the processor in its boot loader with the load shown as done.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        LdrShowError("XfrOneFile: Error opening firmware file; " +
                     (path.isEmpty() ? QStringLiteral("No file name") : file.errorString()));
        return -1;
    }
    if (file.size() == 0) {
        LdrShowError("XfrOneFile: Error opening firmware file; The file is empty: " + path);
        return -1;
    }
    if (file.size() > kMaxFirmwareBytes) {
        LdrShowError("XfrOneFile: Error opening firmware file; The file is too large: " + path);
        return -1;
    }
    XfrFileSize = static_cast<qint32>(file.size());
    XfrBytesLeft = XfrFileSize;

    {
        plat::SerialPort& port = scl.P1();
        if (port.portOpen()) {
            // A close drops what is still queued: let an abort string or the
            // last command leave first, for a short while at most.
            plat::WaitFor([&] { return !port.portOpen() || port.outBufferCount() == 0; }, kCloseDrainLimitMs,
                          plat::Wake::Polling);
            ClosePort();
        }
        port.clearError();
        port.setHandshaking(plat::Handshaking::RtsCts);
        port.setSettings(scl.txtxfrspeed.Text() + ",n,8,1");
        port.setCommPort(PortNumberOf(scl.txtPort.Text()));
        port.setRThreshold(1);
        port.open();
        SetWriteTimeout(port.commId(), 0);
    }
    Delay(250);

    XfrBlockSize = 100;
    XfrBuffer = QByteArray(XfrBlockSize, '\0');
    XfrStartTime = plat::NowMs();
    XfrPosition = 0;
    qint32 remaining = 0;
    LoaderSigns signs;
    signs.begin(scl.P1().baudRate());
    // The port the last block left by: the line is lost when it closed or
    // was replaced since.
    int lineHandle = scl.P1().commId();
    const auto lineLost = [&] { return !scl.P1().portOpen() || scl.P1().commId() != lineHandle; };

    auto finish = [&](qint16 result) {
        file.close();
        RestoreCommTimeouts(scl.P1().commId());
        return result;
    };

    for (;;) {
        if (plat::ProgramEnding()) return finish(-3);
        // A block that did not reach the boot loader fails the transfer: the
        // position stays at the bytes that did.
        bool blockLost = false;
        if (XfrBytesLeft > 0) {
            file.seek(XfrPosition);
            const int length = qMin<qint32>(XfrBlockSize, XfrBytesLeft);
            XfrBuffer = file.read(length);
            if (XfrBuffer.size() != length) {
                // The file shrank while it was being sent: what is left cannot be sent.
                LdrShowError("XfrOneFile: Error reading firmware file; " + file.errorString());
                return finish(-1);
            }
            XfrIdle = false;
            StartWatchdog();
            LoaderRxCount = 1;
            if (!scl.P1().portOpen()) {
                DebugTrace("XFRoneFile attempted to send a file block, Port is closed");
                // Mid-file the line went away since the last block: a processor
                // on it now has not got the blocks before this one.
                if (XfrPosition == 0) ReopenComPort();
            }
            blockLost = !SendBlock(scl.P1());
            if (plat::ProgramEnding()) return finish(-3);
            if (blockLost) {
                DebugTrace("XFRoneFile: a file block did not leave the port; " + scl.P1().lastErrorText());
            } else {
                lineHandle = scl.P1().commId();
                if (!UserAbort && signs.packetsSeen()) {
                    DebugTrace("XFRoneFile: the processor answers the file with packets: no boot loader takes it");
                    XfrIdle = true;
                } else if (!UserAbort && signs.silentAfter(length)) {
                    DebugTrace("XFRoneFile: no sign of the boot loader while " +
                               QString::number(signs.bytesSinceSign()) + " bytes were sent");
                    XfrIdle = true;
                }
            }

            if (!blockLost && !XfrIdle && !LoaderFailed && !UserAbort) {
                plat::DoEvents();
                const qint64 seconds = (plat::NowMs() - XfrStartTime) / 1000;
                ldr.lblMessage.SetCaption(XfrProgressText(XfrPosition, XfrBlockSize, XfrBytesLeft,
                                                          scl.P1().outBufferCount(), seconds, remaining));
                XfrPosition += XfrBlockSize;
                XfrBytesLeft -= XfrBlockSize;
                FirmwareValid = false;
            }
        } else {
            // The whole file has left: the boot loader may still reject it,
            // and it counts only when the boot loader showed that it took it.
            const RebootCheck check = RebootWait(lineLost);
            if (plat::ProgramEnding()) return finish(-3);
            if (check == RebootCheck::LineLost) {
                DebugTrace("XFRoneFile: the line was lost while the processor checked the file; " +
                           scl.P1().lastErrorText());
                blockLost = true;
            } else if (check == RebootCheck::Passed) {
                if (signs.anySeen()) return finish(0);
                DebugTrace("XFRoneFile: the boot loader showed no sign of taking the file");
                XfrIdle = true;
            }
        }

        QString prompt;
        qint16 result = 0;
        const QString position = QString::number(XfrPosition);
        if (LoaderFailed || blockLost) {
            prompt = "Transfer Failed, " + position + " Bytes processed.\r\n" + QString(15, ' ') +
                     "Click 'Continue' to restart transfer";
            result = -2;
        } else if (UserAbort) {
            prompt = "User aborted the transfer, " + position + " Bytes processed.\r\n" + QString(30, ' ') +
                     "Click 'Continue' to restart transfer";
            result = -3;
        } else if (XfrIdle) {
            prompt = scl.DeviceModel.Text() + " Boot Loader timed out and aborted, " + position +
                     " Bytes processed.\r\n" + QString(30, ' ') + "Click 'Continue' to restart transfer";
            result = -4;
        }
        if (result == 0) continue;
        if (LdrConfirmOperation(prompt, false, true)) {
            RestartTransfer();
            remaining = 0;
            signs.begin(scl.P1().baudRate());
            continue;
        }
        if (result == -2)
            ShowLoaderWait(false);
        else
            scl.lblWait.SetVisible(false);
        return finish(result);
    }
}
