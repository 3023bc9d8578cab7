#include "link/Packets.h"

#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "link/PortServices.h"
#include "link/protocol/Receiver.h"
#include "loader/LdrWindow.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
bool TerminalMode() {
    return DebuggerActive || DeviceState.compare("RESETTING", Qt::CaseInsensitive) == 0 || BootLoaderState();
}

// Shows the newest terminal text; the focus stays where the user typing a
// debugger command has it.
void MoveCaretToEnd(plat::TextBox& box) {
    if (auto* text = qobject_cast<QPlainTextEdit*>(box.Widget())) {
        text->moveCursor(QTextCursor::End);
    } else if (auto* line = qobject_cast<QLineEdit*>(box.Widget())) {
        line->end(false);
    }
}

// A terminal box keeps the newest text of a long session: a boot loader's
// or debugger's output may run on for hours.
constexpr int kTerminalChars = 64 * 1024;

// One terminal box and the copy of its text the receiver edits while it
// handles a burst of characters; the box then gets only the change at its end.
struct TerminalBox {
    plat::TextBox* box = nullptr;
    TerminalText text;
    explicit TerminalBox(plat::TextBox* b) : box(b) {
        if (box) text.load(box->Text());
    }
    void store() {
        if (!box || !text.changed()) return;
        box->EditEnd(text.removed(), text.added(), kTerminalChars);
        text.load(box->Text());
    }
};

// The receiver's news, as the windows show it.
class WindowHooks : public ReceiveHooks {
public:
    explicit WindowHooks(TerminalBox& debugger) : dbg_(debugger) {}
    void trace(const QString& line) override { DebugTrace(line); }
    void replyTaken() override { SCL().T1.SetEnabled(false); }
    void promptSeen() override {
        dbg_.store();
        if (dbg_.box) MoveCaretToEnd(*dbg_.box);
    }

private:
    TerminalBox& dbg_;
};
}  // namespace

int ReplyTimeoutMs() { return CurrentLineTerms().replyTimeoutMs; }

void KTL6CommSend(const QString& packetText) {
    // A copy: callers pass LastSentPacket itself, which a reconnection below
    // overwrites.
    const QString packet = packetText;
    SclWindow& scl = SCL();
    const bool simulate = Simulating();
    SendFailure.clear();
    if (!simulate && !scl.P1().portOpen()) {
        DebugTrace("KTL6CommSend attempted to send " + ShowCtrlChars(packet) + " Port is closed");
        // Reopening may run a whole connection with transactions of its own;
        // the caller's packet and reply state are set up only afterwards.
        ReopenComPort();
        if (plat::ProgramEnding()) return;
        LastSentPacket = packet;
    }
    AttachLinkEvents();
    scl.T1.SetEnabled(false);
    scl.T1.SetInterval(ReplyTimeoutMs());
    scl.T1.SetEnabled(true);

    ArmReply(DeviceLink);
    CommError = false;
    const QString sent = ShowCtrlChars(packet) + " on " + scl.txtPort.Text() + " @ " + scl.txtCrntSpeed.Text();

    if (simulate) {
        DebugTrace("Sent: " + sent);
        scl.T1.SetEnabled(false);
        SimulateReply(packet);
        AwaitingReply = false;
        return;
    }
    // A reply that is later still than twice the time-out is no longer waited for.
    SendFailure = WritePacket(scl.P1(), DeviceLink, packet, 2 * qint64(plat::ScaledMs(ReplyTimeoutMs())));
    if (!SendFailure.isEmpty()) {
        scl.T1.SetEnabled(false);
        DebugTrace("Not sent: " + sent + ", " + SendFailure);
        NoteLineLost();
        return;
    }
    DebugTrace("Sent: " + sent);
}

int RepliesDueHere() { return RepliesDueHere(SCL().P1(), DeviceLink); }

void FlushInput() {
    const QByteArray dropped = DropInput(SCL().P1(), DeviceLink);
    if (!dropped.isEmpty()) DebugTrace("Input flushed: " + ShowCtrlChars(QString::fromLatin1(dropped)));
}

void AttachLinkEvents() { InstallLinkHandlers(SCL()); }

void T1_Timer() {
    SCL().T1.SetEnabled(false);
    ReplyTimedOut = true;
    AwaitingReply = false;
}

void ReceiveChars(const QString& chars) {
    const ReceiveMode mode{TerminalMode(), DebuggerActive};
    // Terminal text goes to both windows' boxes, hidden or not; outside
    // terminal mode only an existing loader box is searched. The windows are
    // created on first use.
    TerminalBox ldr(mode.terminal || LdrLoaded() ? &LDR().Text1 : nullptr);
    TerminalBox dbg(mode.terminal ? &DebuggerTerminalBox() : nullptr);
    WindowHooks hooks(dbg);
    ReceiveChars(chars, DeviceLink, mode, ldr.text, dbg.text, hooks);
    ldr.store();
    dbg.store();
}

void P1_OnComm(int event) {
    SclWindow& scl = SCL();
    plat::SerialPort& port = scl.P1();
    if (event == plat::comm::EvReceive) {
        const QString chars = port.inputText();
        if (!chars.isEmpty()) ReceiveChars(chars);
        return;
    }
    if (event == plat::comm::EventDeviceLost) {
        NoteLineLost();
        // A lost port reports no CTS any more.
        ShowLoaderLine();
        return;
    }
    if (event != plat::comm::EvCTS) return;
    const bool cts = port.ctsHolding();
    ShowLoaderCts(cts);
    const int waiting = port.outBufferCount();
    if (waiting == 100 && XfrPosition == 100) return;
    if (!cts && waiting > 0) {
        const QString text = "CTS Dropped, Fileposition= " + QString::number(XfrPosition) +
                             ", Bytes sent =" + QString::number(100 - waiting);
        if (text != LastCtsMessage) {
            LastCtsMessage = text;
            DebugTrace(text);
        }
    }
}
