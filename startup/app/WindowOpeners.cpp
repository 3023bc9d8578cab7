// Hands the main window the openers of the windows built on it. Every
// executable of the windowed program links this file's object itself (not
// through an archive), so the hand-over runs before main.
#include "control/WindowOpeners.h"
#include "gamma/GmaWindow.h"
#include "irgen/IrgWindow.h"
#include "support/SupWindow.h"

namespace {
const bool kOpenersHandedOver = [] {
    Openers() = {ShowIrWindow, ShowIrOnlyWindow, gma::ShowGammaWindow, ShowSupportWindow};
    return true;
}();
}  // namespace
