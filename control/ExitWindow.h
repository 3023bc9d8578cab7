// Leaving the program by the main window's Exit button, with an optional
// final serial speed for the processor, and the window "Final Speed
// Selection" that a modifier key on Exit opens.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class ExWindow : public plat::Form {
public:
    ExWindow();

    plat::Label Label1;
    plat::ControlArray<plat::CheckBox> Check1;
    plat::CommandButton cmdSetandExit;
    plat::CommandButton cmdExit;
    plat::CommandButton cmdCancel;

    // Ticks the box of the speed the PC port runs at now.
    void Form_Activate();
    void cmdSetandExit_Click();
    void cmdExit_Click();
    void cmdCancel_Click();
    // Shows the window and runs Form_Activate.
    void ShowAndActivate();
};

// The window, created (hidden) on first use.
ExWindow& EX();
bool ExLoaded();

// The Exit button pressed (any mouse button). shift: 1 Shift, 2 Ctrl, 4 Alt.
void cmdEnd_MouseDown(int button, int shift, double x, double y);

// Ends the program: at once when no work runs; while work runs only when the
// user agrees (the running work's own question says what Yes does), through
// StopWorkAndEndProgram. Exit, the main window's close box and the IR
// window's Quit come here.
void EndProgramWhenWorkStopped();

// The one way to end while work runs, for Exit answered Yes, a signal and
// the desktop's session end: the work stops as its own Cancel or Abort stops
// it (a load gets the abort string, Gen ALL's converter is ended, a save or
// restore sends no further command), the processor's selections are put
// back, and the program ends with exitCode from the event loop once the work
// has ended. Asked again while the stop runs, or when the stop takes longer
// than kStopBoundMs, the program ends at once.
void StopWorkAndEndProgram(int exitCode);
constexpr int kStopBoundMs = 30000;
