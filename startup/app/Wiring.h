// The windowed program put together: what its parts cannot wire themselves
// because the wiring would run against their layers.
#pragma once

// Hands the main window the openers of the windows built on it (IR codes,
// gamma, support): see control/WindowOpeners.h; and has input refused while
// work runs told on the windows' message lines. The program's main calls it
// before the start-up; so do the test programs and the tools that run the
// main window.
void InstallWindowOpeners();
