// Stand-ins for start-up services whose real implementation is not in this
// build yet (see platform/Placeholder.h).
#include "platform/Placeholder.h"
#include "startup/Startup.h"

ZIVO_PLACEHOLDER void ReadIniFile(int) {}
ZIVO_PLACEHOLDER void ArrangeForUserLevel(int) {}
