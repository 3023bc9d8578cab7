// Stand-ins for control-window services whose real implementation is not in
// this build yet (see platform/Placeholder.h).
#include "control/Buttons.h"
#include "control/SettingsFile.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "platform/Placeholder.h"

// Windows of subsystems not in this build: their buttons do nothing.
ZIVO_PLACEHOLDER void ShowGammaWindow() {}
