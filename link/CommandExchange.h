// One command transaction with the processor: write, wait for the reply or
// the time-out, retry, and leave the reply in ReplyPacket. Also the small
// model of power and rate that answers in simulation mode.
#pragma once

#include "link/LineSession.h"

#include <QString>
#include <optional>

inline QString& RequestedSpeedCode = TheLine.requestedSpeedCode;  // rate code of the last A3 set command
inline QString& DeviceSpeedCode = TheLine.deviceSpeedCode;        // rate code the processor last reported
inline QString& PowerState = TheLine.powerState;                  // "ON", "STANDBY" or empty
// The line was lost since the processor last told its power state: one that
// comes back may have been switched off and on meanwhile, and so be in
// standby. The first exchange that reaches it asks for its power state
// before its own command, and Device State then shows the answer.
inline bool& PowerAskDue = TheLine.powerAskDue;
inline QString& SimPowerState = TheLine.simPowerState;
inline QString& SimSpeedCode = TheLine.simSpeedCode;

// How a command's exchange ended.
struct CommandOutcome {
    enum class Kind {
        Reply,     // the processor answered: a result or an acknowledgement
                   // (a reply of no known type is discarded: no reply text)
        TimedOut,  // no usable reply within the attempts
        Refused,   // an error reply ("02") to the last attempt
        NotSent,   // the packet did not go out: the port is gone (why says so)
        KeptOff,   // not sent: other work keeps the line
    };
    Kind kind = Kind::TimedOut;
    QString reply;            // Reply and Refused: the reply packet
    QString why;              // NotSent, KeptOff: why the packet did not go out
    bool badCommand = false;  // Refused with 'Bad Command' (error 2)

    bool answered() const { return kind == Kind::Reply; }
    // Nothing reached the line: the caller's values stay as they were.
    bool unsent() const { return kind == Kind::NotSent || kind == Kind::KeptOff; }
};

// One transaction: write, wait, retry; retries 0 means one attempt. The
// outcome is also left where callers have always read it: ReplyPacket (the
// reply, empty without one), ReplyTimedOut, CommError (badCommand),
// SendFailure (why) and CommandKeptOff. A command written without a reply
// wait (AE, AC), and one in simulation, is a Reply with ReplyPacket as it is.
CommandOutcome SendCommand(const QString& packetType, const QString& data, int retries = 0);
CommandOutcome QuerySetting(const QString& id, int retries = 0);
CommandOutcome ChangeSetting(const QString& id, const QString& value, int retries = 0);
// The line was lost (a write found the port gone, or the port saw its device
// go): PowerAskDue.
void NoteLineLost();
// Asks for the power state now when PowerAskDue (not again while the
// processor has sent nothing since an ask it left unanswered); the outcome of
// that question, or nothing when none was due.
std::optional<CommandOutcome> AskPowerWhenDue();
// The power query of the search: true when a result or acknowledgement came.
bool SendCommandRetry(const QString& packetType, const QString& data);
QString CommErrorText(int code);
void SimulateCommand(const QString& packetType, const QString& data);
void SimulateReply(const QString& packet);
