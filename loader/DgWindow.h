// The warning about USB-to-serial converters shown before the loader opens.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class DgWindow : public plat::Form {
public:
    DgWindow();
    plat::Label Label1;
    plat::Label Label2;
    plat::CheckBox Check1;
    plat::CommandButton Command1;
    plat::CommandButton Command2;

    void Check1_Click();
    void Command1_Click();
    void Command2_Click();
    // The close box answers as Cancel does.
    void Form_QueryUnload(bool& cancel) override;
};

DgWindow& DG();
bool DgLoaded();

// The Loader button: the USB-to-serial warning first (unless switched off),
// then the loader window.
void OpenLoaderWithWarning();
