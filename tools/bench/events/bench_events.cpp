// The waits of the event pump on this machine as it is now: how often a
// polling wait looks at its condition (it aims at every 2 ms), how often a
// wait for events and a timed wait look (a few times), and how late a timed
// wait ends after its deadline. On a busy machine the looks thin out; the tests
// only check that a polling wait sees a change without an event.
// Usage: bench_events [wait ms]   (default 1000)
#include "platform/core/Events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// How often a wait of waitMs looks at its condition: a wait for events
// once per event, a polling wait every 2 ms as well.
int Looks(int waitMs, plat::Wake wake) {
    bool done = false;
    const QObject scope;  // the timer goes with done
    QTimer::singleShot(waitMs, &scope, [&done] { done = true; });
    int looks = 0;
    plat::WaitWhile(
        [&] {
            ++looks;
            return !done;
        },
        wake);
    return looks;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int waitMs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int polled = Looks(waitMs, plat::Wake::Polling);
    const int slept = Looks(waitMs, plat::Wake::Events);
    int timedLooks = 0;
    QElapsedTimer clock;
    clock.start();
    plat::WaitFor(
        [&timedLooks] {
            ++timedLooks;
            return false;
        },
        waitMs);
    const double lateMs = clock.nsecsElapsed() / 1e6 - waitMs;
    const double aim = waitMs / 2.0;
    std::printf("wait of %d ms\n", waitMs);
    std::printf("polling wait, looks:         %6d  (aims at %.0f, %.0f %%)\n", polled, aim, 100.0 * polled / aim);
    std::printf("wait for events, looks:      %6d\n", slept);
    std::printf("timed wait, looks:           %6d\n", timedLooks);
    std::printf("timed wait, ended late by:   %8.1f ms\n", lateMs);
    return 0;
}
