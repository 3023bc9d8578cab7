/*
 * Prints the expected argument form to the error stream when arguments are missing.
 */
#include "ccf.h"

void usage() { std::fputs("Usage: irloom file.hex file.ccf\n", irloom_err); }
