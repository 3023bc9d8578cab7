/*
 * FP hands out the one window of the form holder, FpLoaded tells whether it is loaded, and
 * UnloadFP unloads it.
 */
#include "link/FpWindow.h"

#include "startup/helpers/Helpers.h"

namespace {
plat::FormHolder<FpWindow> g_holder;
}  // namespace

FpWindow& FP() { return g_holder.Get(); }

bool FpLoaded() { return g_holder.Loaded(); }

void UnloadFP() { g_holder.Unload(); }

FpWindow::FpWindow() : plat::Form("FP", "Checking For Valid COM Ports", 4800, 1320), Label1(Client(), "Label1") {
    Label1.Move(120, 240, 4455, 495);
    Label1.SetAlignment(2);
    CenterForm(*this);
}
