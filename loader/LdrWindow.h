// The loader window: firmware load start and abort, boot-loader terminal,
// CTS lamp, and its own message line and prompts.
#pragma once

#include "platform/Controls.h"
#include "platform/Form.h"

class LdrWindow : public plat::Form {
public:
    LdrWindow();

    plat::CommandButton cmdStart;
    plat::CommandButton cmdEnd;
    plat::CommandButton cmdReStart;
    plat::Label lblFile;
    plat::TextBox txtFileName;
    plat::TextBox Text1;
    plat::Label CTSled;
    plat::Label lblCTS;
    plat::Label lblWait;
    plat::CheckBox chkConfirm;
    plat::CheckBox chkNoFWupdate;
    plat::Label lblMessage;
    plat::CommandButton cmdContinue;
    plat::CommandButton cmdCancel;
    plat::Timer tmrmessage;

    void cmdStart_Click();
    void cmdEnd_Click();
    void cmdReStart_Click();
    void Form_Activate();
    void cmdContinue_Click();
    void cmdCancel_Click();
    void lblMessage_DblClick();
    void tmrmessage_Timer();
    void SetStartButton(bool abort);
    // Colours the CTS lamp: green while CTS is high, red while it is low.
    void ShowCts(bool high);
};

LdrWindow& LDR();

// Puts the loader window back into its resting look.
void ResetLoaderForm();
