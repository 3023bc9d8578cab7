// The model prompt "Enter Vidrex Model Number": the user picks the model the
// processor did not name; the choice goes to the model box and ZIVO.ini.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class MdlWindow : public plat::Form {
public:
    MdlWindow();

    plat::ListBox lstModels;
    plat::Label Label1;

    void lstModels_Click();
};

// The loaded window (loading it when needed), whether it is loaded, and
// unloading it.
MdlWindow& MDL();
bool MdlLoaded();
void UnloadMDL();

// Loads the window with the model list, shows it and waits until it is
// answered or closed. Where nobody can answer it, the program ends instead,
// saying why.
void RunModelPrompt();
