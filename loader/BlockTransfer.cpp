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
#include "platform/Events.h"
#include "platform/Program.h"
#include "platform/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Helpers.h"
#include "startup/Messages.h"

#include <QFile>
#include <cmath>

namespace {
constexpr int kCloseDrainLimitMs = 500;
// After a file the processor checks it and restarts; the boot loader's
// failure words can still come during this time.
constexpr int kRebootWaitMs = 10000;

qint32 RoundToInt(double value) { return static_cast<qint32>(std::nearbyint(value)); }

void StartWatchdog() {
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
    plat::WaitWhile([&port] { return port.outBufferCount() > 0 && !XfrIdle && !UserAbort; });
    return port.portOpen() && port.commId() == handle && port.writeTimeouts() == timeouts;
}

// The wait while the processor checks a sent file and reboots; false when the
// boot loader reported a failure in it.
bool RebootWait() {
    LdrShowStatus("Waiting 10 seconds while " + SCL().DeviceModel.Text() + " reboots");
    plat::WaitFor([] { return LoaderFailed; }, plat::ScaledMs(kRebootWaitMs));
    // An Abort here comes after the whole file: it has nothing left to stop.
    UserAbort = false;
    return !LoaderFailed;
}
}  // namespace

void ClearTerminalBoxes() {
    LDR().Text1.SetText(QString());
    if (plat::TextBox* box = DebuggerTerminalBox()) box->SetText(QString());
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
        RebootWait();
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
            const qint64 until = plat::NowMs() + kCloseDrainLimitMs;
            plat::WaitWhile([&] { return port.portOpen() && port.outBufferCount() > 0 && plat::NowMs() < until; });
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
            // The whole file has left: the boot loader may still reject it.
            if (RebootWait()) return finish(0);
            if (plat::ProgramEnding()) return finish(-3);
        }

        QString prompt;
        qint16 result = 0;
        const QString position = QString::number(XfrPosition);
        if (LoaderFailed || blockLost) {
            if (blockLost) DebugTrace("XFRoneFile: a file block did not leave the port; " + scl.P1().lastErrorText());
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
            continue;
        }
        (result == -2 ? ldr.lblWait : scl.lblWait).SetVisible(false);
        return finish(result);
    }
}
