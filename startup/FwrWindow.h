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

private:
    // Tells the user when a typed version is not digits and dots; true then,
    // and nothing is taken.
    static bool VersionRefused(const QString& version);
};

FwrWindow& FWR();
bool FwrLoaded();
void UnloadFWR();

// Loads the window (empty box), shows it and waits until it is answered or
// closed. Where nobody can answer it, the program ends instead, saying why.
void RunFirmwarePrompt();
