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
// A refusal while work runs on the line ("Not started: ...", "Not sent:
// ...") is a work status (below).
void ShowStatus(const QString& text, bool blankLogLine = false);
// A status that holds only while the work on the line runs (a step of it, a
// click refused meanwhile): the main message line is emptied once no work is
// on the line any more, unless something else was shown there meanwhile.
void ShowWorkStatus(const QString& text);
// Empties the main message line now when it still shows the last work status.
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
