// Reporting to the user: message lines, the "Details" trace box, the log
// file, beeps and the Continue/Cancel prompts, for the main window and
// (names starting with Ldr) the loader window.
#pragma once

#include <QString>

void ShowError(const QString& text);
// An error that tells how the work ended (no processor found, none switched
// on, none answering): it flashes as every error does, and then stays on the
// main message line until something else is shown there or the line is
// double-clicked.
void ShowLastingError(const QString& text);
// What the main message line shows once an error's countdown has ended: the
// lasting error when it was the last message shown, else nothing.
QString LineAfterErrorCountdown();
// The lasting error is no longer kept (the line was double-clicked).
void ForgetLastingError();
void ShowStatus(const QString& text, bool blankLogLine = false);
// A status that holds only while work runs (a step of it): the main message
// line is emptied once the work has ended, unless something else was shown
// there meanwhile; so are the words of input refused meanwhile.
void ShowWorkStatus(const QString& text);
// Empties the lines that still show such words now.
void EndWorkStatus();
void DebugTrace(const QString& text);
void Beeps(int count);
void WriteLog(const QString& text);
bool ConfirmOperation(const QString& text, bool blankLogLine = false, bool force = false);
void Breakpoint(const QString& text);

void LdrShowError(const QString& text);
void LdrShowStatus(const QString& text, bool blankLogLine = false);
bool LdrConfirmOperation(const QString& text, bool blankLogLine = false, bool force = false);
void LdrBreakpoint(const QString& text);

// The time stamp of a trace line: "nn:ss.s" as described for the trace box.
QString TraceTimeStamp();

// Input refused while work runs (platform/widgets/WorkGate.h) is told on the
// message line of the window clicked, or the main window's when it has none;
// a prompt waiting there keeps its text. The words go when the work ends.
// The program's wiring installs this once.
void InstallWorkRefusalMessages();
// The prompts of the main and loader windows that wait now are answered
// Cancel (the program ends after the work: see link/LineOwner.h).
void AnswerWaitingPromptsCancel();
