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
// user agrees, after the work has stopped as its own Cancel or Abort stops it
// (never in the middle of a load or a save). Exit and the main window's close
// box both come here.
void EndProgramWhenWorkStopped();
