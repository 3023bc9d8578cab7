// Advanced options for developers: process and thread priority, the PC
// port's speed, and saving or deleting firmware file lists. Nothing is stored.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class AdvWindow : public plat::Form {
public:
    AdvWindow();

    plat::Frame fraPriority;
    plat::ControlArray<plat::OptionButton> optProcessPriority;  // index = priority class
    plat::Label lblThreadPriority;
    plat::TextBox txtThreadPriority;
    plat::CommandButton cmdPriUP;
    plat::CommandButton cmdPriDN;
    plat::Frame fraSpeed;
    plat::ControlArray<plat::OptionButton> optSpeed;  // 0 to 5
    plat::CommandButton cmdSaveFileList;
    plat::CommandButton cmdDelFileList;
    plat::CommandButton cmdDone;

    // True while the window itself selects a speed option.
    bool UpdatingSpeedOption = false;

    void Form_Load();
    void Form_Activate();
    void optProcessPriority_Click(int index);
    void cmdPriUP_Click();
    void cmdPriDN_Click();
    void optSpeed_Click(int index);
    void cmdSaveFileList_Click();
    void cmdDelFileList_Click();
    void cmdDone_Click();

private:
    void StepThreadPriority(int step);
};

AdvWindow& ADV();

void ShowAdvancedWindow();
