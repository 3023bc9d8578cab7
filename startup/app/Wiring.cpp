#include "startup/app/Wiring.h"

#include "control/WindowOpeners.h"
#include "gamma/GmaWindow.h"
#include "irgen/IrgWindow.h"
#include "link/LineOwner.h"
#include "startup/Messages.h"
#include "support/SupWindow.h"

void InstallWindowOpeners() {
    Openers() = {ShowIrWindow, ShowIrOnlyWindow, gma::ShowGammaWindow, ShowSupportWindow};
    InstallLineOwner();
    // Refused input is told where the user looks (once per process).
    static const bool refusalsTold = (InstallWorkRefusalMessages(), true);
    (void)refusalsTold;
}
