// Program start-up: command line, configuration check, defaults, layout and
// the choice between the IR-only and the device mode.
#pragma once

#include <QString>

// Runs once at program start; afterwards the program lives in event handlers.
void Main();
bool CheckINIFile();
void ArrangeMainForm();
void InitDefaults();

// Says why the program cannot start: in a message box wherever one can be
// seen, and on standard error for a terminal it was started from.
void StartFailed(const QString& text);
// False where nobody can answer a window: on a platform whose windows no one
// sees (offscreen), where message boxes go to standard error.
bool WindowsCanBeAnswered();
// Where nobody can answer, a start that would wait for the user ends: the
// headline, what waits for an answer and the fix go to standard error and
// the program ends with status 1. True when it ended the program.
bool EndWhereNobodyCanAnswer(const QString& headline, const QString& waitsFor, const QString& fix);

// Provided by the configuration reader and the main-window layout.
void ReadIniFile(int pass);
void ArrangeForUserLevel(int level);
