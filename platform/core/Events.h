// The one event pump: every wait of the program dispatches pending events,
// so timers, serial bytes and clicks are handled while an operation waits.
//
// Every timed wait measures on the wall clock: a wait of ten seconds ends
// ten seconds after it began, however busy the machine was meanwhile.
#pragma once

#include <QtGlobal>
#include <functional>

namespace plat {

// What wakes a wait to look at its condition again.
enum class Wake {
    // The condition changes only through events (a click, a timer, bytes
    // received, a port lost): between them the wait sleeps.
    Events,
    // The condition can change without an event of its own (a driver's
    // queue draining, a child process ending): it is looked at every 2 ms.
    Polling,
};

// Whether clicks and keys reach the windows during the wait. Held back,
// windows keep painting and timers run, while the operation that waits
// cannot be started a second time from its own window.
enum class Input { Handled, HeldBack };

// Dispatches the events that are pending now and returns.
void DoEvents();

// How many waits (WaitWhile, WaitFor, DoEvents) dispatch events around the
// code that runs now: a click handled inside an operation's wait runs one
// level deeper than the operation itself.
int WaitDepth();

// Dispatches events for as long as condition() holds. Returns early when the
// program is ending.
void WaitWhile(const std::function<bool()>& condition, Wake wake = Wake::Events, Input input = Input::Handled);

// Waits until condition() holds or timeoutMs of wall-clock time have passed.
// When the time is up, the events already waiting are dispatched once more
// and the condition looked at again, so an answer that is already in is
// never taken for a time-out. Returns whether the condition holds.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs, Wake wake = Wake::Events,
             Input input = Input::Handled);

}  // namespace plat
