// Program start-up: command line, configuration check, defaults, layout and
// the choice between the IR-only and the device mode.
#pragma once

#include <QString>

// Runs once at program start; afterwards the program lives in event handlers.
void Main();
bool CheckINIFile();
void ArrangeMainForm();
void InitDefaults();

// Provided by the configuration reader and the main-window layout.
void ReadIniFile(int pass);
void ArrangeForUserLevel(int level);
