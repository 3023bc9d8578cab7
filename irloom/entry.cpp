/*
 * Hands the process's arguments to irloom_main and returns its exit code.
 */
#include "ccf.h"

int main(int argc, char** argv) { return irloom_main(argc, argv); }
