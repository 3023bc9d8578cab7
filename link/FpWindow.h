// The small window "Checking For Valid COM Ports" that shows the progress of
// the COM port scan.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class FpWindow : public plat::Form {
public:
    FpWindow();
    plat::Label Label1;
};

FpWindow& FP();
bool FpLoaded();
void UnloadFP();
