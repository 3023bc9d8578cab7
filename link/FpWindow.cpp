#include "link/FpWindow.h"

#include "startup/Helpers.h"

namespace {
FpWindow*& Holder() {
    static FpWindow* window = nullptr;
    return window;
}
}  // namespace

FpWindow& FP() {
    if (!Holder()) Holder() = new FpWindow;
    return *Holder();
}

bool FpLoaded() { return Holder() != nullptr; }

void UnloadFP() {
    FpWindow* window = Holder();
    Holder() = nullptr;
    delete window;
}

FpWindow::FpWindow() : plat::Form("FP", "Checking For Valid COM Ports", 4800, 1320), Label1(Client(), "Label1") {
    Label1.Move(120, 240, 4455, 495);
    Label1.SetAlignment(2);
    CenterForm(*this);
}
