// Stand-ins for device-link services whose real implementation is not in this
// build yet (see platform/Placeholder.h).
#include "link/Connection.h"
#include "link/PortList.h"
#include "platform/Placeholder.h"

ZIVO_PLACEHOLDER bool ConnectDevice() { return false; }
ZIVO_PLACEHOLDER void EnsureModelAndFirmware() {}
ZIVO_PLACEHOLDER void FillPortList() {}
ZIVO_PLACEHOLDER void SelectIniPortAndBaud() {}
ZIVO_PLACEHOLDER void FindComPorts() {}
