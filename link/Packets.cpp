#include "link/Packets.h"

#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/PortServices.h"
#include "loader/LdrWindow.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <limits>

namespace {
constexpr QChar kStx(2), kEtx(3), kCr(13), kLf(10), kBackspace(8);

bool TerminalMode() {
    return DebuggerActive || DeviceState.compare("RESETTING", Qt::CaseInsensitive) == 0 ||
           DeviceState.compare("WAITING", Qt::CaseInsensitive) == 0 ||
           DeviceState.compare("OC LOADING", Qt::CaseInsensitive) == 0;
}

// Activity counts are only ever compared with small numbers; stop at the top
// instead of wrapping to a negative count.
void CountLoaderActivity() {
    if (LoaderRxCount < std::numeric_limits<qint16>::max()) ++LoaderRxCount;
    ++LoaderActivityTotal;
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

// One terminal box, edited in a local copy while a burst of characters is
// handled; the box then gets only the change at its end.
struct Terminal {
    plat::TextBox* box = nullptr;
    QString text;
    int removed = 0;  // characters taken off the end of the box's text
    QString added;    // characters put after what is kept
    void load(plat::TextBox* b) {
        box = b;
        if (box) text = box->Text();
    }
    void append(QChar c) {
        if (!box) return;
        text += c;
        added += c;
    }
    void chop() {
        if (!box || text.isEmpty()) return;
        text.chop(1);
        if (added.isEmpty()) ++removed;
        else added.chop(1);
    }
    void store() {
        if (!box || (removed == 0 && added.isEmpty())) return;
        box->EditEnd(removed, added, kTerminalChars);
        removed = 0;
        added.clear();
        text = box->Text();
    }
};
// Whether the loader box's text holds the boot loader's words. After one
// character was put at the end, only a word that ends with it can be new:
// the look is then at the end alone, not through the whole box.
class BootLoaderWords {
public:
    // The box's text changed in some other way than by one character at its end.
    void changed() { known_ = Known::No; }
    void appended() { known_ = known_ == Known::Yes ? Known::ButTheEnd : Known::No; }
    void lookAt(const QString& text) {
        if (known_ == Known::No) {
            failure_ = text.contains(kFailure, Qt::CaseInsensitive);
            restart_ = text.contains(kRestart, Qt::CaseInsensitive);
            ready_ = text.contains(kReady, Qt::CaseInsensitive);
        } else if (known_ == Known::ButTheEnd) {
            failure_ = failure_ || text.endsWith(kFailure, Qt::CaseInsensitive);
            restart_ = restart_ || text.endsWith(kRestart, Qt::CaseInsensitive);
            ready_ = ready_ || text.endsWith(kReady, Qt::CaseInsensitive);
        }
        known_ = Known::Yes;
    }
    bool failure() const { return failure_ && restart_; }
    bool ready() const { return ready_; }

private:
    static constexpr QLatin1StringView kFailure{"Failure"}, kRestart{"restart."}, kReady{"yrt file now"};
    enum class Known { No, ButTheEnd, Yes } known_ = Known::No;
    bool failure_ = false, restart_ = false, ready_ = false;
};

// A complete packet from the processor: an echo of the own packet, the
// answer to the command now waiting, or a reply that belongs to no command
// waiting now, which is dropped.
void TakeReply(const QString& reply, bool framed) {
    if (reply.compare(LastSentPacket, Qt::CaseInsensitive) == 0) {
        DebugTrace("Echo: " + ShowCtrlChars(reply));
        if (AwaitingReply) ReplyPacket.clear();
        return;
    }
    if (framed) ++PacketsReceivedTotal;
    FirmwareValid = true;
    if (RepliesDue > 0) --RepliesDue;
    const QString mismatch = ReplyMismatch(reply);
    if (!mismatch.isEmpty()) {
        DebugTrace(mismatch + ShowCtrlChars(reply));
        return;
    }
    ReplyPacket = reply;
    SCL().T1.SetEnabled(false);
    ReplyTimedOut = false;
    AwaitingReply = false;
}

// The port and speed the replies due were asked on (a port closed and opened
// again on the same line still hears them).
struct LineId {
    int port = 0;
    int baud = 0;
    bool operator==(const LineId&) const = default;
};
LineId g_repliesDueLine;

bool SameLineAsRepliesDue() {
    plat::SerialPort& port = SCL().P1();
    return port.portOpen() && LineId{port.commPort(), port.baudRate()} == g_repliesDueLine;
}
}  // namespace

QString BuildPacket(const QString& packetType, const QString& data) {
    return StxChar + packetType + Int2Hex(data.size(), 2) + data + EtxChar;
}

bool HasFramingChar(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c == QChar(0) || c == kStx || c == kEtx; });
}

int ReplyTimeoutMs() {
    // The timer takes 1 to 65535 ms; a zero or unreadable TIMEOUT would leave
    // the wait without an end, so it falls back to the built-in 250 ms.
    const double value = LeadingNumber(SCL().txtTO.Text());
    if (!(value >= 1)) return 250;
    if (value > 65535) return 65535;
    return static_cast<int>(RoundHalfEven(value));
}

void KTL6CommSend(const QString& packetText) {
    // A copy: callers pass LastSentPacket itself, which a reconnection below
    // overwrites.
    const QString packet = packetText;
    SclWindow& scl = SCL();
    const bool simulate = scl.chkSim.Value() == 1;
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

    ReplyPacket.clear();
    AwaitingReply = true;
    ReplyTimedOut = false;
    CommError = false;
    const QString sent = ShowCtrlChars(packet) + " on " + scl.txtPort.Text() + " @ " + scl.txtCrntSpeed.Text();

    if (simulate) {
        DebugTrace("Sent: " + sent);
        scl.T1.SetEnabled(false);
        SimulateReply(packet);
        AwaitingReply = false;
        return;
    }
    plat::SerialPort& port = scl.P1();
    // A write into a vanished device closes the port at once.
    if (!port.portOpen() || !port.outputText(packet) || !port.portOpen()) {
        SendFailure = port.lastErrorText().isEmpty() ? QStringLiteral("the port is not open") : port.lastErrorText();
        scl.T1.SetEnabled(false);
        AwaitingReply = false;
        ReplyTimedOut = true;
        DebugTrace("Not sent: " + sent + ", " + SendFailure);
        return;
    }
    DebugTrace("Sent: " + sent);
    if (!SameLineAsRepliesDue()) RepliesDue = 0;
    g_repliesDueLine = {port.commPort(), port.baudRate()};
    ++RepliesDue;
    // A reply that is later still than twice the time-out is no longer waited for.
    RepliesDueUntilMs = plat::NowMs() + 2 * qint64(plat::ScaledMs(ReplyTimeoutMs()));
}

int RepliesDueHere() {
    if (!SameLineAsRepliesDue()) RepliesDue = 0;
    return RepliesDue;
}

QString CommandCodeOf(const QString& packet) {
    // STX, type, a length field of two or three hexadecimal digits, the data
    // (code first), ETX.
    for (const int digits : {2, 3}) {
        bool ok = false;
        const int length = packet.mid(3, digits).toInt(&ok, 16);
        if (ok && length >= 2 && 3 + digits + length + 1 == packet.size()) return packet.mid(3 + digits, 2).toUpper();
    }
    return QString();
}

QString ReplyMismatch(const QString& reply) {
    if (!AwaitingReply && !ExchangeOpen) return QStringLiteral("Late reply dropped, no command waits: ");
    if (reply.mid(1, 2) != ReplyTypeResult) return QString();
    const QString sent = CommandCodeOf(LastSentPacket);
    if (!sent.isEmpty() && reply.mid(5, 2).compare(sent, Qt::CaseInsensitive) != 0)
        return "Reply to another command dropped, " + sent + " waits: ";
    return QString();
}

void FlushInput() {
    plat::SerialPort& port = SCL().P1();
    const QByteArray dropped = port.discardInput();
    if (!dropped.isEmpty()) DebugTrace("Input flushed: " + ShowCtrlChars(QString::fromLatin1(dropped)));
    InPacket = false;
    RxPacket.clear();
}

void AttachLinkEvents() { InstallLinkHandlers(SCL()); }

void T1_Timer() {
    SCL().T1.SetEnabled(false);
    ReplyTimedOut = true;
    AwaitingReply = false;
}

void ReceiveChars(const QString& chars) {
    const bool terminal = TerminalMode();
    Terminal ldr, dbg;
    // Terminal text goes to both windows' boxes, hidden or not; outside
    // terminal mode only an existing loader box is searched. The windows are
    // created on first use.
    ldr.load(terminal || LdrLoaded() ? &LDR().Text1 : nullptr);
    dbg.load(terminal ? &DebuggerTerminalBox() : nullptr);
    BootLoaderWords words;

    for (const QChar c : chars) {
        if (c == kCr || c == kLf) {
            if (terminal) {
                if (!ldr.text.isEmpty()) ldr.append(c), words.appended();
                if (!dbg.text.isEmpty()) dbg.append(c);
            }
        } else if (c == kBackspace && !InPacket) {
            if (terminal) {
                ldr.chop(), words.changed();
                dbg.chop();
            }
            CountLoaderActivity();
            FirmwareValid = false;
        } else if (c == kBackspace) {
            // Inside a packet it is neither kept nor a sign of the boot loader.
            FirmwareValid = true;
        } else if (c == kStx) {
            InPacket = true;
            RxPacket = StxChar;
            FirmwareValid = true;
        } else if (c == kEtx) {
            const bool framed = InPacket;
            InPacket = false;
            TakeReply(RxPacket + EtxChar, framed);
            RxPacket.clear();
        } else if (InPacket) {
            if (RxPacket.size() >= kMaxRxPacket) {
                // A line that never ends its packet: forget it rather than grow.
                DebugTrace("Packet dropped, no ETX after " + QString::number(RxPacket.size()) + " characters");
                InPacket = false;
                RxPacket.clear();
            } else {
                RxPacket += c;
            }
            FirmwareValid = true;
        } else if (terminal) {
            // The boot loader's spinner stands alone: at the start of a line,
            // or where its backspace took the one before. The same character
            // inside a line of text ("Input 1 - 720p") is no sign of it.
            const bool lineStart = ldr.text.isEmpty() || ldr.text.endsWith(kCr) || ldr.text.endsWith(kLf);
            ldr.append(c), words.appended();
            dbg.append(c);
            if ((c == '\\' || c == '/' || c == '|' || c == '-') && lineStart) {
                CountLoaderActivity();
                FirmwareValid = false;
            }
        }

        if (DebuggerActive) {
            if (c == '>') {
                FirmwareValid = true;
                dbg.store();
                if (dbg.box) MoveCaretToEnd(*dbg.box);
            }
        } else {
            words.lookAt(ldr.text);
            if (words.failure()) {
                LoaderFailed = true;
                FirmwareValid = false;
            }
            if (words.ready()) {
                BootLoaderReady = true;
                FirmwareValid = false;
            }
        }
    }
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
