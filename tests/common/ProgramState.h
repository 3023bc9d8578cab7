// The program-wide state of the windowed program, put back as a fresh
// process has it: a test program runs many tests in one process (run whole,
// or shuffled), and no test may start from what an earlier one left.
#pragma once

namespace testsupport {

// Unloads every window and gives every program-wide value its value at the
// start of the process; the program folder goes back to its default, the
// stored values to an empty file of their own, the scripted dialogs are
// cleared. The test entry calls it before each test.
void ResetProgramState();

}  // namespace testsupport
