// What the program knows of its serial line and of the processor on it, in
// one object for the process: the reply slot and counters, how the last
// command ended, the power and speed the processor told, what the search
// found, and which work owns the line now (LineOwner.h). A fresh object
// (`TheLine = LineSession{}`) is the line as a new process has it.
#pragma once

#include "link/protocol/LinkState.h"
#include "platform/serial/SerialPort.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class LineWork;

// The terms a run on the line keeps from its start to its end: what the
// user may change in the window meanwhile does not change a run half way.
struct LineTerms {
    bool simulate = false;    // the Simulate box
    int replyTimeoutMs = 250;  // the reply time-out box, bounded
    int searchAttempts = 1;    // attempts of the search's power query
};

struct LineSession {
    // ---- the reply slot, the boot loader's signs and the counters ----
    LinkState link;

    // ---- how the last command ended ----
    bool commError = false;     // the last attempt got 'Bad Command'
    QString sendFailure;        // why the last packet did not go out; empty when written
    bool commandKeptOff = false;  // the last command was not sent: other work keeps the line

    // ---- the processor's power and speed ----
    QString requestedSpeedCode;  // rate code of the last A3 set command
    QString deviceSpeedCode;     // rate code the processor last reported
    QString powerState;          // "ON", "STANDBY" or empty
    // The line was lost since the processor last told its power state (see
    // CommandExchange.h), and the packet count when such a question went
    // unanswered (-1: none is pending).
    bool powerAskDue = false;
    qint64 powerUnansweredAt = -1;
    QString simPowerState = QStringLiteral("STANDBY");
    QString simSpeedCode;

    // ---- identification and the search ----
    qint16 probeMode = 0;     // search plan of the last connection, -1 cancelled
    QString firmwareVersion;  // as the processor reported it
    bool deviceNotFound = false;
    QStringList portsNotOpened;  // "COMn: why" of the last search
    QString lastSkipNote;        // the last "skipped" trace line of a search
    QString portFailureCaption;  // what the port layer put on the message line

    // ---- the port's settings for the firmware transfer ----
    plat::CommTimeouts savedCommTimeouts;
    plat::CommTimeouts xfrCommTimeouts;
    QString lastCtsMessage;
    qint32 xfrPosition = 0;  // position of the firmware transfer in its file

    // ---- the work that owns the line (LineOwner.h) ----
    std::vector<LineWork*> owners;  // outermost first
    LineTerms terms;                // the outermost's
    std::function<void()> whenFree;  // a start that waits for the line
    bool quitAfterWork = false;      // the user ended the program during work
    int quitExitCode = 0;            // and the program's exit code then
    // The selections (input 4C, output 60, preset E1, profile E0) the
    // processor had when the outermost work began, as far as the window
    // knew them, and the last value the work sent for each since: what a
    // stopped work's put-back sends back (LineOwner.h).
    std::map<QString, QString> selectionBefore;
    std::map<QString, QString> selectionSent;
};

inline LineSession TheLine;
