// The restart window: takes up a firmware load whose processor waits at its
// boot loader's prompt, from the restart file or from a chosen port and file.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class RsWindow : public plat::Form {
public:
    RsWindow();

    plat::Label Label3;
    plat::CheckBox Check1;
    plat::Label Label1;
    plat::CommandButton cmdBrowse;
    plat::TextBox Text1;
    plat::Label Label2;
    plat::ListBox List1;
    plat::CommandButton cmdReStart;
    plat::CommandButton cmdCancel;

    void Form_Load();
    void Form_Activate();
    void Check1_Click();
    void List1_Click();
    void cmdBrowse_Click();
    void cmdReStart_Click();
    void cmdCancel_Click();

private:
    // The file of the file list, in this window's box and the terminals.
    void ShowChosenFile();
};

RsWindow& RS();
bool RsLoaded();

// The restart window at start-up; returns when it and the loader window are
// closed and no restart load runs.
void RunRestartWindowAtStartup();
