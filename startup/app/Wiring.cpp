#include "startup/app/Wiring.h"

#include "control/ExitWindow.h"
#include "control/WindowOpeners.h"
#include "gamma/GmaWindow.h"
#include "irgen/IrgWindow.h"
#include "link/LineOwner.h"
#include "platform/core/Program.h"
#include "startup/Messages.h"
#include "support/SupWindow.h"

void InstallWindowOpeners() {
    Openers() = {ShowIrWindow, ShowIrOnlyWindow, gma::ShowGammaWindow, ShowSupportWindow};
    InstallLineOwner();
    // Signals end the program as Exit does.
    plat::SetEndRequestHandler(StopWorkAndEndProgram);
    // Refused input is told where the user looks (once per process).
    static const bool refusalsTold = (InstallWorkRefusalMessages(), true);
    (void)refusalsTold;
}
