#include "link/CommandExchange.h"

#include "control/SclWindow.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <limits>

namespace {
enum class Exchange { Ordinary, RateChange, RateQuery };

// The waits of an exchange take the user's clicks and keys as every wait of
// the program does: Cancel stops a restore, the loader's Start stops a
// settings read, at once. Other input is refused while the exchange owns the
// line (LineOwner.h), and nothing begun inside this wait is sent into it.
void WaitForReply() { plat::WaitWhile([] { return AwaitingReply; }); }

constexpr int kPauseMs = 100;

void Pause(int ms) { plat::WaitFor([] { return false; }, plat::ScaledMs(ms)); }

// The pause after a time-out. The command's time still runs: a reply that
// comes in it answers the command (a processor that answers a little after
// the time-out), and ends the pause.
bool AnsweredInPause() {
    return plat::WaitFor([] { return !ReplyPacket.isEmpty(); }, plat::ScaledMs(kPauseMs)) && !plat::ProgramEnding();
}

// One command at a time on the line: a command starts when the exchange
// before it has ended, and the replies still due to earlier packets have
// come (or have been waited for long enough), so that none of them is taken
// for its own. A command can only start inside another's exchange through
// the reconnection that a write to a closed port runs; the outer command's
// packet is then its own again for the replies that follow.
class LineTurn {
public:
    LineTurn() : nested_(ExchangeOpen), outerPacket_(LastSentPacket) {
        if (AwaitingReply) plat::WaitFor([] { return !AwaitingReply; }, plat::ScaledMs(ReplyTimeoutMs() + kPauseMs));
        if (RepliesDueHere() > 0) {
            const qint64 left = RepliesDueUntilMs - plat::NowMs();
            if (left > 0) plat::WaitFor([] { return RepliesDueHere() == 0; }, static_cast<int>(left));
            if (RepliesDue > 0) DebugTrace("No longer waiting for " + QString::number(RepliesDue) + " late reply(s)");
            RepliesDue = 0;
        }
        ExchangeOpen = true;
    }
    ~LineTurn() {
        if (nested_) LastSentPacket = outerPacket_;
        else ExchangeOpen = false;
    }
    LineTurn(const LineTurn&) = delete;
    LineTurn& operator=(const LineTurn&) = delete;

private:
    bool nested_;
    QString outerPacket_;
    // A command alone owns the line for its exchange.
    const LineWork onLine_{"a command"};
};

// A command begun inside a wait of other work on the line (nothing the
// user's input can reach any more) is not sent.
using Kind = CommandOutcome::Kind;

CommandOutcome Outcome(Kind kind, const QString& reply = QString()) {
    CommandOutcome outcome;
    outcome.kind = kind;
    outcome.reply = reply;
    return outcome;
}

// The outcome of a packet the line's owner keeps off, with the owner's
// reason; none when the packet may go out.
std::optional<CommandOutcome> KeptOffTheLine(const QString& packet) {
    const QString why = LineUseRefusal(ShowCtrlChars(packet));
    if (why.isEmpty()) return std::nullopt;
    CommandOutcome outcome = Outcome(Kind::KeptOff);
    outcome.why = why;
    return outcome;
}

// The names callers read follow from the outcome.
CommandOutcome Published(const CommandOutcome& outcome) {
    ReplyPacket = outcome.reply;
    ReplyTimedOut = outcome.kind != Kind::Reply && outcome.kind != Kind::Refused;
    CommError = outcome.badCommand;
    SendFailure = outcome.why;
    CommandKeptOff = outcome.kind == Kind::KeptOff;
    return outcome;
}

QString ReplyType() { return ReplyPacket.mid(1, 2); }

// Error reply: as many code digits as the last digit of the length field says.
int ErrorCodeOf(const QString& reply) {
    const int digits = BoundedInt(LeadingNumber(reply.mid(4, 1)), 0, 9);
    return BoundedInt(LeadingNumber(reply.mid(5, digits)), std::numeric_limits<int>::min(),
                      std::numeric_limits<int>::max());
}

void TraceErrorReply() {
    DebugTrace("Err:  " + ShowCtrlChars(ReplyPacket));
    DebugTrace(CommErrorText(ErrorCodeOf(ReplyPacket)));
}

void NotePowerReply() {
    if (ReplyPacket.mid(1, 6) != QLatin1String("2105A1")) return;
    PowerState = ReplyPacket.mid(8, 1) == QLatin1String("1") ? "ON" : "STANDBY";
    PowerAskDue = false;
}

// The processor went silent after a rate command: follow it to the new rate.
// A port that does not open again is told; the next send tries once more.
void MovePortToCode(const QString& code) {
    SclWindow& scl = SCL();
    plat::SerialPort& port = scl.P1();
    const QString rate = SpeedCodeToBaud(code);
    port.close();
    scl.txtCrntSpeed.SetText(rate);
    if (port.setSettings(rate + ",n,8,1") && port.open()) {
        DebugTrace("Application Port settings changed to " + rate);
        return;
    }
    DebugTrace("Application Port could not be opened at " + rate + ": " + port.lastErrorText());
    ShowPortFailure("Port " + scl.txtPort.Text() + " " + port.lastErrorText());
}
}  // namespace

QString CommErrorText(int code) {
    static const char* const texts[] = {
        "Invalid Checksum",
        "Invalid Packet ID (Query Command etc.)",
        "Invalid Setting ID (Brightness, Contrast etc.)",
        "Range Error. Attempt to modify a device setting with vlaue out of range",
        "Bad Packet Character. Not STX, ETX, or legal Alphanumeric or punctiation",
        "Timing Error Message Exceed 100 ms in transmit time (No ETX?)",
        "Unterminated Value Data. Last data byte was not a NUL",
        "Bad Data. Data values passed were not correctly formated for the setting",
        "Too many or Too few data values were passed",
        "The setting indicated in a command packet is not a writeable setting.",
        "The packet is larger than the maximum packet size",
        "",
        "Transmission Timed out",
    };
    if (code >= 1 && code <= 13) return QString::fromLatin1(texts[code - 1]);
    if (code > 13) return "Error code " + QString::number(code) + ", ";
    return QString();
}

namespace {
// TheLine.powerUnansweredAt: PacketsReceivedTotal when a power question
// after a lost line got no answer; -1 when none is pending. A processor that
// is still silent is not asked before every command.
bool PowerAskWanted() {
    return PowerAskDue && !Simulating() && !LoadOwnsLine() &&
           static_cast<qint64>(PacketsReceivedTotal) != TheLine.powerUnansweredAt;
}

CommandOutcome RunExchange(const QString& packetType, const QString& data, int retries);

// The power question after a lost line, in the turn of the command it goes
// before (or on its own). Device State shows what the processor answered.
CommandOutcome AskPower() {
    const CommandOutcome power = RunExchange("20", "A1" + NulChar, 1);
    if (!PowerAskDue) {
        TheLine.powerUnansweredAt = -1;
        SetDeviceState(PowerState == QLatin1String("ON") ? "Powered" : "Standby");
    } else if (!power.unsent()) {
        TheLine.powerUnansweredAt = PacketsReceivedTotal;
        // No answer: the state shown before the line was lost is not kept.
        if (power.kind == Kind::TimedOut) ShowProcessorSilent();
    }
    return power;
}

CommandOutcome RunExchange(const QString& packetType, const QString& data, int retries) {
    int attempts = retries > 0 ? retries : 1;
    const QString packet = BuildPacket(packetType, data);
    if (const auto keptOff = KeptOffTheLine(packet)) return *keptOff;
    if (Simulating()) {
        SimulatedCommandText = ShowCtrlChars(packetType + data);
        SimulateCommand(packetType, data);
        return Outcome(Kind::Reply, ReplyPacket);
    }
    const LineTurn turn;
    const QString code = data.left(2).toUpper();
    if (code != QLatin1String("A1") && PowerAskWanted()) {
        // A line that is still gone takes this command no more than the question.
        const CommandOutcome power = AskPower();
        if (power.kind == Kind::NotSent) return power;
    }
    LastSentPacket = packet;
    // Nothing went out: there is no reply to wait for and nothing to retry.
    const auto notSent = [] {
        CommandOutcome outcome = Outcome(Kind::NotSent);
        outcome.why = SendFailure;
        return outcome;
    };
    Exchange kind = Exchange::Ordinary;
    if (packetType == QLatin1String("30") && code == QLatin1String("A3")) {
        attempts = 3;
        RequestedSpeedCode = data.mid(3, 1);
        kind = Exchange::RateChange;
    } else if (packetType == QLatin1String("20") && code == QLatin1String("A3")) {
        attempts = 3;
        kind = Exchange::RateQuery;
    } else if (code == QLatin1String("AE") || code == QLatin1String("AC")) {
        KTL6CommSend(LastSentPacket);
        return SendFailure.isEmpty() ? Outcome(Kind::Reply) : notSent();
    } else if (code == QLatin1String("AD")) {
        // Whatever came before (text, a reply from before) is not taken for
        // the answer, nor shown as the boot loader's.
        FlushInput();
        KTL6CommSend(LastSentPacket);
        if (!SendFailure.isEmpty()) return notSent();
        WaitForReply();
        return ReplyTimedOut ? Outcome(Kind::TimedOut) : Outcome(Kind::Reply, ReplyPacket);
    }

    int made = 0;
    while (made < attempts) {
        KTL6CommSend(LastSentPacket);
        if (!SendFailure.isEmpty()) return notSent();
        WaitForReply();
        ++made;
        if (plat::ProgramEnding()) return Outcome(Kind::TimedOut);
        if (ReplyTimedOut) {
            if (kind != Exchange::Ordinary) {
                DebugTrace(QString(kind == Exchange::RateChange ? "Timeout on Speed change command, retry count= "
                                                                : "Timeout on Speed query command, retry count= ") +
                           QString::number(made));
                if (made < attempts) continue;
                MovePortToCode(kind == Exchange::RateChange ? data.mid(3, 1) : RequestedSpeedCode);
                attempts = 1;
                made = 0;
                kind = Exchange::Ordinary;
                continue;
            }
            if (!AnsweredInPause()) {
                if (plat::ProgramEnding()) return Outcome(Kind::TimedOut);
                if (made < attempts) {
                    DebugTrace("Transmission Timed Out (" + QString::number(made) + "), Resending Command. " +
                               CommErrorText(13));
                    continue;
                }
                DebugTrace("Transmission Timed Out.  " + CommErrorText(13));
                return Outcome(Kind::TimedOut);
            }
        }
        if (ReplyType() == ReplyTypeError) {
            if (made >= attempts && ReplyPacket.mid(5, 1) == QLatin1String("2")) {
                DebugTrace("System Returned 'Bad Command' Response (error), Received: " + ShowCtrlChars(ReplyPacket));
                CommandOutcome refused = Outcome(Kind::Refused, ReplyPacket);
                refused.badCommand = true;
                Pause(kPauseMs);
                return refused;
            }
            DebugTrace("System Returned Error (" + QString::number(made) + "), Retrying Command");
            if (made < attempts) {
                Pause(kPauseMs);
                continue;
            }
            // The last attempt: its error reply is the outcome (a reply that
            // came in the pause does not replace it).
            const QString error = ReplyPacket;
            Pause(kPauseMs);
            ReplyPacket = error;
            break;
        }
        break;
    }

    const QString type = ReplyType();
    if (type == ReplyTypeError) {
        TraceErrorReply();
        return Outcome(Kind::Refused, ReplyPacket);
    }
    if (type == ReplyTypeResult) {
        DebugTrace("Rply: " + ShowCtrlChars(ReplyPacket));
        NotePowerReply();
        if (ReplyPacket.mid(1, 6) == QLatin1String("2105A3")) DeviceSpeedCode = ReplyPacket.mid(8, 1);
        return Outcome(Kind::Reply, ReplyPacket);
    }
    if (type == ReplyTypeAck) {
        DebugTrace("Resp: " + ShowCtrlChars(ReplyPacket));
        return Outcome(Kind::Reply, ReplyPacket);
    }
    // A reply of no known type is discarded: an answer that says nothing.
    DebugTrace("Unkn: " + ShowCtrlChars(ReplyPacket));
    return Outcome(Kind::Reply);
}
}  // namespace

CommandOutcome SendCommand(const QString& packetType, const QString& data, int retries) {
    const CommandOutcome outcome = Published(RunExchange(packetType, data, retries));
    // A selection the processor may have taken: what a stopped work puts back.
    if (packetType == QLatin1String("30") && !outcome.unsent() && !Simulating())
        NoteSelectionSent(data.section(NulChar, 0, 0).toUpper(), data.section(NulChar, 1, 1));
    return outcome;
}

void NoteLineLost() {
    PowerAskDue = true;
    TheLine.powerUnansweredAt = -1;
}

std::optional<CommandOutcome> AskPowerWhenDue() {
    if (!PowerAskWanted()) return std::nullopt;
    return Published(AskPower());
}

CommandOutcome QuerySetting(const QString& id, int retries) { return SendCommand("20", id + NulChar, retries); }

CommandOutcome ChangeSetting(const QString& id, const QString& value, int retries) {
    return SendCommand("30", id + NulChar + value + NulChar, retries);
}

bool SendCommandRetry(const QString& packetType, const QString& data) {
    const QString packet = BuildPacket(packetType, data);
    if (const auto keptOff = KeptOffTheLine(packet)) {
        Published(*keptOff);
        return false;
    }
    if (Simulating()) {
        SimPowerState = "STANDBY";
        PowerState = "STANDBY";
        return true;
    }
    CommandKeptOff = false;
    const LineTurn turn;
    LastSentPacket = packet;
    const int attempts = CurrentLineTerms().searchAttempts;
    int made = 0;
    while (made < attempts) {
        KTL6CommSend(LastSentPacket);
        if (!SendFailure.isEmpty()) return false;
        WaitForReply();
        if (plat::ProgramEnding()) return false;
        // The trace tells of a resend only where one follows.
        if (ReplyTimedOut) {
            ++made;
            DebugTrace("Transmission Timed Out (" + QString::number(made) + ")" +
                       (made < attempts ? QStringLiteral(", Resending Command") : QString()));
            continue;
        }
        if (ReplyType() == ReplyTypeError) {
            ++made;
            DebugTrace("System Returned Error (" + QString::number(made) + ")" +
                       (made < attempts ? QStringLiteral(", Retrying Command") : QString()));
            continue;
        }
        break;
    }
    if (ReplyTimedOut) return false;
    const QString type = ReplyType();
    if (type == ReplyTypeError) {
        TraceErrorReply();
        return false;
    }
    if (type == ReplyTypeResult) {
        NotePowerReply();
        DebugTrace("Rply: " + ShowCtrlChars(ReplyPacket));
        return true;
    }
    if (type == ReplyTypeAck) {
        DebugTrace("Resp: " + ShowCtrlChars(ReplyPacket));
        return true;
    }
    return false;
}

void SimulateCommand(const QString& packetType, const QString& data) {
    const QString code = data.left(2).toUpper();
    if (packetType == QLatin1String("30") && code == QLatin1String("A1")) {
        SimPowerState = data.mid(3, 1) == QLatin1String("1") ? "ON" : "STANDBY";
        PowerState = SimPowerState;
    } else if (packetType == QLatin1String("30") && code == QLatin1String("A3")) {
        SimSpeedCode = LeftOfNul(data.mid(3));
        DeviceSpeedCode = SimSpeedCode;
    } else if (packetType == QLatin1String("20") && code == QLatin1String("A1")) {
        PowerState = SimPowerState;
    } else if (packetType == QLatin1String("20") && code == QLatin1String("A3")) {
        DeviceSpeedCode = SimSpeedCode;
    }
}

void SimulateReply(const QString&) {
    ReplyPacket = StxChar + "01051" + NulChar + "30" + NulChar + "5C" + EtxChar;
}
