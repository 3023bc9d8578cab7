// Stand-ins for device-link services whose real implementation is not in this
// build yet (see platform/Placeholder.h).
#include "link/Packets.h"
#include "platform/Placeholder.h"

// The debugger window provides its terminal box when it is built.
ZIVO_PLACEHOLDER plat::TextBox* DebuggerTerminalBox() { return nullptr; }
