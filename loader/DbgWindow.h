// The debugger terminal: switches the processor's debugger on and off and
// sends typed lines to it; the receive event fills the terminal box.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class DbgWindow : public plat::Form {
public:
    DbgWindow();

    plat::CommandButton cmdDbgr;
    plat::TextBox txtSend;
    plat::CommandButton cmdsend;
    plat::CommandButton cmdExit;
    plat::TextBox Text1;

    void Form_Load();
    void cmdDbgr_Click();
    void cmdsend_Click();
    void txtSend_KeyPress(int& keyAscii);
    void cmdExit_Click();
    void Text1_DblClick();
};

DbgWindow& DBG();
bool DbgLoaded();

void ShowDebuggerWindow();
