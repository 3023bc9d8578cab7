// Reporting to the user: message lines, the "Details" trace box, the log
// file, beeps and the Continue/Cancel prompts, for the main window and
// (names starting with Ldr) the loader window.
#pragma once

#include <QString>

void ShowError(const QString& text);
void ShowStatus(const QString& text, bool blankLogLine = false);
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
