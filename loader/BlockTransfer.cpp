// Sending one firmware file to the boot loader in 100-byte blocks with RTS/CTS
// flow control: the port set-up, one attempt at the file from its first byte,
// and the prompt that follows an attempt that did not end with the file
// taken. When the boot loader counts as quiet (TransferWatchdog), when a file
// counts as taken (LoaderSigns) and what the prompts say (TransferPrompts)
// each have a unit of their own.
#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "loader/LoaderSigns.h"
#include "loader/TransferPrompts.h"
#include "loader/TransferWatchdog.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QFile>
#include <functional>

namespace {
constexpr int kCloseDrainLimitMs = 500;
// A load that the program's end aborted waits until the line has carried
// what the port took and the abort string behind it (20 seconds at most, of
// the program's 30 for its stop), then until the boot loader has been quiet
// for half a second (its answer, if any, in), for one watchdog period at most.
constexpr int kAbortCarriedMaxMs = 20000;
constexpr int kAbortQuietMs = 500;
constexpr int kAbortAnswerMs = 3000;
constexpr int kAbortStringBytes = 10;

// The port at the transfer speed with RTS/CTS, and writes without a time-out.
// Empty when it is open; else why not (also on the loader's error line).
QString SetUpTransferPort() {
    SclWindow& scl = SCL();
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
    bool ok = port.setSettings(scl.txtxfrspeed.Text() + ",n,8,1");
    ok = port.setCommPort(PortNumberOf(scl.txtPort.Text())) && ok;
    port.setRThreshold(1);
    if (!ok || !port.open()) {
        const QString why =
            "Port " + scl.txtPort.Text() + " could not be opened at " + scl.txtxfrspeed.Text() + " baud; " +
            port.lastErrorText();
        LdrShowError("XfrOneFile: " + why);
        ShowLoaderLine();
        return why;
    }
    SetWriteTimeout(port.commId(), 0);
    ShowLoaderLine();
    return QString();
}

// Packets in answer to the file, during it or after it: no boot loader.
void TracePacketsAnswer() {
    DebugTrace("XFRoneFile: the processor answers the file with packets: no boot loader takes it");
}

// Writes one block and waits until it has left the port. False when it
// cannot have reached the boot loader: the port was closed, or lost or
// replaced while the block was on its way.
bool SendBlock(plat::SerialPort& port, LoaderSigns& signs) {
    // An Abort during the wait for the boot loader sends no firmware to a
    // processor that may not be in its boot loader.
    if (UserAbort) return true;
    const int handle = port.commId();
    const int timeouts = port.writeTimeouts();
    if (!port.output(XfrBuffer)) return false;
    // The Abort also ends the wait, so a line held busy cannot keep the
    // user waiting. A driver's queue drains without an event of its own: the
    // wait polls.
    qint64 queuedAtMs = plat::NowMs();
    plat::WaitWhile(
        [&port, &queuedAtMs] {
            if (port.outBufferCount() == 0) return false;
            queuedAtMs = plat::NowMs();
            return !XfrIdle && !UserAbort;
        },
        plat::Wake::Polling);
    signs.blockQueuedAt(queuedAtMs);
    const bool reached = port.portOpen() && port.commId() == handle && port.writeTimeouts() == timeouts;
    if (reached && port.outBufferCount() == 0) WatchdogBlockLeft();
    return reached;
}

// One attempt at the file from its first byte (XfrPosition 0).
class Attempt {
public:
    Attempt(QFile& file, qint32& remaining) : file_(file), remaining_(remaining) {}

    TransferEnd run() {
        // What the processor sent before the file (its ready text, a late
        // reply) is not read as a sign of the boot loader taking it.
        FlushInput();
        signs_.begin(XfrFileSize, SCL().P1().baudRate());
        StartWatchdog();
        TransferEnd end = sendBlocks();
        if (end == TransferEnd::Taken) end = awaitEnd();
        StopWatchdog();
        if (end == TransferEnd::Aborted && plat::WorkStopRequested()) awaitTheAbortsAnswer();
        signs_.finish();
        if (end == TransferEnd::Quiet && signs_.echoes()) {
            cause_ = "The port echoes what is sent: no boot loader answers on " + SCL().txtPort.Text();
            DebugTrace("XFRoneFile: " + cause_);
        } else if (end == TransferEnd::Quiet && signs_.heldUp()) {
            cause_ = QStringLiteral("The program was held up past the line time of the file: the boot loader's "
                                    "signs could not be timed");
        }
        return end;
    }

    // Why the attempt failed, where the port told it; empty otherwise.
    const QString& cause() const { return cause_; }
    // Of the bytes written, those the boot loader confirmed by its signs.
    qint32 confirmed() const { return signs_.confirmedBytes(XfrPosition); }

private:
    // The program ends: the abort string reaches the boot loader, behind what
    // the port took of the file, and its answer comes in before the line
    // closes, as the abort's prompt would leave them the time to.
    void awaitTheAbortsAnswer() {
        plat::SerialPort& port = SCL().P1();
        const qint64 carried = std::min(signs_.carriedByMs(XfrPosition + kAbortStringBytes),
                                        plat::NowMs() + plat::ScaledMs(kAbortCarriedMaxMs));
        plat::WaitFor([&] { return !port.portOpen() || (port.outBufferCount() == 0 && plat::NowMs() >= carried); },
                      static_cast<int>(std::max<qint64>(0, carried - plat::NowMs())), plat::Wake::Polling);
        const auto said = [] { return qint64(LoaderActivityTotal) + SignBurstsTotal + TextBurstsTotal; };
        const qint64 until = plat::NowMs() + plat::ScaledMs(kAbortAnswerMs);
        qint64 seen = said();
        bool quiet = false;
        while (!quiet && port.portOpen() && plat::NowMs() < until && !plat::ProgramEnding()) {
            plat::WaitFor([&] { return said() != seen; }, plat::ScaledMs(kAbortQuietMs), plat::Wake::Polling);
            quiet = said() == seen && port.outBufferCount() == 0;
            seen = said();
        }
        DebugTrace(quiet ? QStringLiteral("The boot loader was quiet after the abort")
                         : QStringLiteral("The boot loader was not quiet after the abort"));
    }

    // The whole file has been written: the line may still be carrying what
    // the port's buffer took, and the boot loader may still reject it.
    TransferEnd awaitEnd() {
        SclWindow& scl = SCL();
        const int lineHandle = scl.P1().commId();
        const auto lineLost = [&scl, lineHandle] { return !scl.P1().portOpen() || scl.P1().commId() != lineHandle; };
        switch (signs_.awaitEnd(lineLost)) {
        case LoaderSigns::End::Taken: return TransferEnd::Taken;
        case LoaderSigns::End::Failed: return TransferEnd::Failed;
        case LoaderSigns::End::Aborted: return TransferEnd::Aborted;
        case LoaderSigns::End::Ending: return TransferEnd::Ending;
        case LoaderSigns::End::LineLost:
            cause_ = scl.P1().lastErrorText().isEmpty() ? QStringLiteral("The line was lost")
                                                         : scl.P1().lastErrorText();
            DebugTrace("XFRoneFile: the line was lost before the processor had checked the file; " + cause_);
            return TransferEnd::Failed;
        case LoaderSigns::End::Packets:
            TracePacketsAnswer();
            return TransferEnd::Quiet;
        case LoaderSigns::End::Echo:
            return TransferEnd::Quiet;
        case LoaderSigns::End::Quiet:
            return TransferEnd::Quiet;
        case LoaderSigns::End::NoSignAfterFile:
            DebugTrace("XFRoneFile: the boot loader showed no sign of its own after the file's last byte had left "
                       "the port");
            return TransferEnd::Quiet;
        }
        return TransferEnd::Quiet;
    }

    TransferEnd sendBlocks() {
        SclWindow& scl = SCL();
        LdrWindow& ldr = LDR();
        while (XfrBytesLeft > 0) {
            if (plat::ProgramEnding()) return TransferEnd::Ending;
            const int length = qMin<qint32>(XfrBlockSize, XfrBytesLeft);
            XfrBuffer = file_.seek(XfrPosition) ? file_.read(length) : QByteArray();
            if (XfrBuffer.size() != length) {
                // The file shrank while it was being sent: what is left cannot be sent.
                LdrShowError("XfrOneFile: Error reading firmware file; " + file_.errorString());
                return TransferEnd::FileError;
            }
            XfrIdle = false;
            LoaderRxCount = 1;
            if (!scl.P1().portOpen()) {
                DebugTrace("XFRoneFile attempted to send a file block, Port is closed");
                // Mid-file the line went away since the last block: a processor
                // on it now has not got the blocks before this one.
                if (XfrPosition == 0) ReopenComPort();
            }
            signs_.blockWritten(XfrBuffer);
            const bool reached = SendBlock(scl.P1(), signs_);
            if (plat::ProgramEnding()) return TransferEnd::Ending;
            if (!reached) {
                // The position stays at the bytes that reached the boot loader.
                cause_ = "A file block did not leave the port; " + scl.P1().lastErrorText();
                DebugTrace("XFRoneFile: " + cause_);
                return TransferEnd::Failed;
            }
            // What arrived while the block left is taken in before the block
            // is judged: packets that answer it mean a processor that runs its
            // firmware, and a block counted after them would call that
            // firmware overwritten; the file's own bytes coming back mean no
            // boot loader at all.
            plat::DoEvents();
            if (!UserAbort && !XfrIdle && signs_.packetsSeen()) {
                TracePacketsAnswer();
                XfrIdle = true;
            }
            if (!UserAbort && signs_.echoes()) XfrIdle = true;
            if (!XfrIdle && !LoaderFailed && !UserAbort) {
                const qint64 seconds = (plat::NowMs() - XfrStartTime) / 1000;
                ldr.lblMessage.SetCaption(XfrProgressText(XfrPosition, length, XfrBytesLeft,
                                                          scl.P1().outBufferCount(), seconds, remaining_));
                // The last block counts the bytes it carries, not a whole block.
                XfrPosition += length;
                XfrBytesLeft -= length;
                FirmwareValid = false;
            }
            if (LoaderFailed) return TransferEnd::Failed;
            if (UserAbort) return TransferEnd::Aborted;
            if (XfrIdle) return TransferEnd::Quiet;
        }
        return TransferEnd::Taken;
    }

    QFile& file_;
    qint32& remaining_;
    LoaderSigns signs_;
    QString cause_;
};
}  // namespace

void ClearTerminalBoxes() {
    LDR().Text1.SetText(QString());
    DebuggerTerminalBox().SetText(QString());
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
        WaitForRebootWithoutFile();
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

    // A port that did not open ends the first attempt as a failed one: its
    // prompt names why and offers Continue, which opens the port again.
    QString portFailure = SetUpTransferPort();
    Delay(250);

    XfrBlockSize = 100;
    XfrBuffer = QByteArray(XfrBlockSize, '\0');
    XfrStartTime = plat::NowMs();
    XfrPosition = 0;
    qint32 remaining = 0;
    const auto finish = [&](qint16 result) {
        file.close();
        RestoreCommTimeouts(scl.P1().commId());
        return result;
    };

    for (;;) {
        TransferEnd end = TransferEnd::Failed;
        QString cause = portFailure;
        qint32 confirmed = 0;
        if (portFailure.isEmpty()) {
            Attempt attempt(file, remaining);
            end = attempt.run();
            cause = attempt.cause();
            confirmed = attempt.confirmed();
        }
        portFailure.clear();
        if (end == TransferEnd::Taken) return finish(0);
        if (end == TransferEnd::Ending) return finish(-3);
        if (end == TransferEnd::FileError) return finish(-1);
        const TransferPrompt prompt = PromptFor(end, XfrPosition, confirmed, scl.DeviceModel.Text(), cause);
        SetDeviceState(prompt.state);
        ldr.SetTransferPromptWaiting(true);
        const bool again = LdrConfirmOperation(prompt.text, false, true);
        ldr.SetTransferPromptWaiting(false);
        if (again) {
            RestartTransfer();
            remaining = 0;
            continue;
        }
        if (prompt.result == -2)
            ShowLoaderWait(false);
        else
            scl.lblWait.SetVisible(false);
        return finish(prompt.result);
    }
}
