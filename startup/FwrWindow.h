// The firmware prompt "Firmware Request": the user types the firmware version
// the processor did not report.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class FwrWindow : public plat::Form {
public:
    FwrWindow();

    plat::TextBox Text1;
    plat::CommandButton Command1;
    plat::Label Label1;

    void Command1_Click();
    void Text1_KeyPress(int& keyAscii);
};

FwrWindow& FWR();
bool FwrLoaded();
void UnloadFWR();

// Loads the window (empty box), shows it and waits until it is answered or
// closed.
void RunFirmwarePrompt();
