// Marks a stand-in definition for a service whose real implementation is not
// part of this build yet. A real definition elsewhere replaces it at link
// time (the program links its libraries whole).
#pragma once

#define ZIVO_PLACEHOLDER __attribute__((weak))
