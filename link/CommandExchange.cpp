#include "link/CommandExchange.h"

#include "control/SclWindow.h"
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

// MAXRETRY is a 16-bit count.
constexpr int kMaxAttempts = 32767;

bool Simulating() { return SCL().chkSim.Value() == 1; }

void WaitForReply() {
    plat::WaitWhile([] { return AwaitingReply; });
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
    if (ReplyPacket.mid(1, 6) == QLatin1String("2105A1"))
        PowerState = ReplyPacket.mid(8, 1) == QLatin1String("1") ? "ON" : "STANDBY";
}

// The processor went silent after a rate command: follow it to the new rate.
void MovePortToCode(const QString& code) {
    SclWindow& scl = SCL();
    plat::SerialPort& port = scl.P1();
    const QString rate = SpeedCodeToBaud(code);
    port.close();
    scl.txtCrntSpeed.SetText(rate);
    port.setSettings(rate + ",n,8,1");
    port.open();
    DebugTrace("Application Port settings changed to " + rate);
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

void SendCommand(const QString& packetType, const QString& data, int retries) {
    int attempts = retries > 0 ? retries : 1;
    if (Simulating()) {
        SimulatedCommandText = ShowCtrlChars(packetType + data);
        SimulateCommand(packetType, data);
        return;
    }
    LastSentPacket = BuildPacket(packetType, data);
    const QString code = data.left(2).toUpper();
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
        return;
    } else if (code == QLatin1String("AD")) {
        KTL6CommSend(LastSentPacket);
        WaitForReply();
        return;
    }

    int made = 0;
    while (made < attempts) {
        KTL6CommSend(LastSentPacket);
        if (!SendFailure.isEmpty()) return;  // nothing went out: no reply to wait for, nothing to retry
        WaitForReply();
        ++made;
        if (plat::ProgramEnding()) return;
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
            if (made < attempts) {
                DebugTrace("Transmission Timed Out (" + QString::number(made) + "), Resending Command. " +
                           CommErrorText(13));
                Delay(100);
                continue;
            }
            DebugTrace("Transmission Timed Out.  " + CommErrorText(13));
            Delay(100);
            return;
        }
        if (ReplyType() == ReplyTypeError) {
            if (made >= attempts && ReplyPacket.mid(5, 1) == QLatin1String("2")) {
                DebugTrace("System Returned 'Bad Command' Response (error), Received: " + ShowCtrlChars(ReplyPacket));
                CommError = true;
                Delay(100);
                return;
            }
            DebugTrace("System Returned Error (" + QString::number(made) + "), Retrying Command");
            Delay(100);
            continue;
        }
        break;
    }

    const QString type = ReplyType();
    if (type == ReplyTypeError) {
        TraceErrorReply();
    } else if (type == ReplyTypeResult) {
        DebugTrace("Rply: " + ShowCtrlChars(ReplyPacket));
        NotePowerReply();
        if (ReplyPacket.mid(1, 6) == QLatin1String("2105A3")) DeviceSpeedCode = ReplyPacket.mid(8, 1);
    } else if (type == ReplyTypeAck) {
        DebugTrace("Resp: " + ShowCtrlChars(ReplyPacket));
    } else {
        DebugTrace("Unkn: " + ShowCtrlChars(ReplyPacket));
        ReplyPacket.clear();
    }
}

void QuerySetting(const QString& id, int retries) { SendCommand("20", id + NulChar, retries); }

void ChangeSetting(const QString& id, const QString& value, int retries) {
    SendCommand("30", id + NulChar + value + NulChar, retries);
}

bool SendCommandRetry(const QString& packetType, const QString& data) {
    if (Simulating()) {
        SimPowerState = "STANDBY";
        PowerState = "STANDBY";
        return true;
    }
    LastSentPacket = BuildPacket(packetType, data);
    const int attempts = BoundedInt(LeadingNumber(SCL().txtretry.Text()), 0, kMaxAttempts);
    int made = 0;
    while (made < attempts) {
        KTL6CommSend(LastSentPacket);
        if (!SendFailure.isEmpty()) return false;
        WaitForReply();
        if (plat::ProgramEnding()) return false;
        if (ReplyTimedOut) {
            ++made;
            DebugTrace("Transmission Timed Out (" + QString::number(made) + "), Resending Command");
            continue;
        }
        if (ReplyType() == ReplyTypeError) {
            ++made;
            DebugTrace("System Returned Error (" + QString::number(made) + "), Retrying Command");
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
