// The windows that build on the main window (IR codes, gamma, support) call
// into it and the device link, so the main window cannot call into them in
// turn: it opens them through these, which InstallWindowOpeners
// (startup/app/Wiring.cpp) hands over as the program starts. A new window of
// that kind takes a member here, its opener there, and the control that
// opens it calls Open().
#pragma once

#include <functional>

struct WindowOpeners {
    std::function<void()> ir;      // the IR button
    std::function<void()> irOnly;  // the IR-only installation's start
    std::function<void()> gamma;   // the Gamma button
    std::function<void()> support; // the Support button
};

WindowOpeners& Openers();
// Runs an opener; one the program did not hand over does nothing.
void Open(const std::function<void()>& opener);
