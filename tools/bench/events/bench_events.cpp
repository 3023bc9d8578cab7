// The waits of the event pump on this machine as it is now: how often a
// polling wait looks at its condition (it aims at every 2 ms), how often a
// wait for events and a timed wait wake up (once), and how late a timed wait
// ends after its deadline. On a busy machine the looks thin out; the tests
// only check that a polling wait sees a change without an event.
// Usage: bench_events [wait ms]   (default 1000)
#include "platform/core/Events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Counts the timer events the program's thread gets.
class TimerEventCounter : public QObject {
public:
    TimerEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++count;
        return false;
    }
};

// Waits waitMs for a timer that ends the wait; returns the timer events seen.
int WakeUps(int waitMs, plat::Wake wake) {
    TimerEventCounter timers;
    bool done = false;
    QTimer::singleShot(waitMs, [&done] { done = true; });
    plat::WaitWhile([&done] { return !done; }, wake);
    return timers.count;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int waitMs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int polled = WakeUps(waitMs, plat::Wake::Polling);
    const int slept = WakeUps(waitMs, plat::Wake::Events);
    TimerEventCounter timers;
    QElapsedTimer clock;
    clock.start();
    plat::WaitFor([] { return false; }, waitMs);
    const double lateMs = clock.nsecsElapsed() / 1e6 - waitMs;
    const double aim = waitMs / 2.0;
    std::printf("wait of %d ms\n", waitMs);
    std::printf("polling wait, looks:         %6d  (aims at %.0f, %.0f %%)\n", polled, aim, 100.0 * polled / aim);
    std::printf("wait for events, wake-ups:   %6d\n", slept);
    std::printf("timed wait, wake-ups:        %6d\n", timers.count);
    std::printf("timed wait, ended late by:   %8.1f ms\n", lateMs);
    return 0;
}
