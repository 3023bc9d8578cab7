// The one event pump: every wait of the program dispatches pending events,
// so timers, serial bytes and clicks are handled while an operation waits.
#pragma once

#include <QtGlobal>
#include <functional>

namespace plat {

// Dispatches the events that are pending now and returns.
void DoEvents();

// Dispatches events for as long as condition() holds. Returns early when the
// program is ending. A short heartbeat wakes the wait while it runs, so a
// condition that changes without an event of its own (a deadline) is seen.
void WaitWhile(const std::function<bool()>& condition);

// As WaitWhile, but clicks and keys are held back until the wait ends:
// windows keep painting and timers run, while the operation that waits
// cannot be started a second time from its own window.
void WaitWhileHoldingInput(const std::function<bool()>& condition);

// Waits until condition() holds or timeoutMs pass on the running clock
// (RunningNs: real milliseconds, less the program's stalls). Returns whether
// the condition holds.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

}  // namespace plat
