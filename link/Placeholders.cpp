// Stand-ins for device-link services whose real implementation is not in this
// build yet (see platform/Placeholder.h).
#include "link/Packets.h"
#include "platform/Placeholder.h"
