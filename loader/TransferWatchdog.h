// The transfer's watchdog (the main window's timer tmrload): it notices a
// boot loader that has gone quiet while the file goes out, and sets XfrIdle.
//
// Silence is judged on the wall clock, never by bytes written: a driver or a
// pseudo-terminal takes many kilobytes before the far end has read the first
// of them. A sign of the boot loader is owed from the moment a block has left
// the port (or from a look that finds bytes still waiting to leave), and the
// boot loader is quiet when a whole period between two looks passed with a
// sign owed and none came: between one and two periods after the bytes that
// went unanswered.
#pragma once

#include <QtGlobal>

// Starts the looks for a transfer from its first block.
void StartWatchdog();
// Ends them: nothing is owed any more.
void StopWatchdog();
// A block has left the port (it reached the line, or a pseudo-terminal's
// buffer): the boot loader owes a sign from now on, unless it owes one already.
void WatchdogBlockLeft();
// Until untilMs every look owes a sign, whether or not a block left since:
// the line still carries what a pseudo-terminal or an adapter took at once,
// or the sign after the file's last byte is still to come.
void WatchdogOweUntil(qint64 untilMs);

// The look itself (tmrload's tick).
void tmrload_Timer();
