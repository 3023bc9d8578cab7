#include "startup/app/Wiring.h"

#include "control/WindowOpeners.h"
#include "gamma/GmaWindow.h"
#include "irgen/IrgWindow.h"
#include "support/SupWindow.h"

void InstallWindowOpeners() {
    Openers() = {ShowIrWindow, ShowIrOnlyWindow, gma::ShowGammaWindow, ShowSupportWindow};
}
