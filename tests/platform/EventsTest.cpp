// The waits of the event pump: they end on the wall clock however long the
// program's own event handlers take, and only a wait that polls wakes up
// without an event.
#include "common/TestSupport.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>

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

}  // namespace

TEST(Events, ATimedWaitEndsOnTimeBesideSlowEventHandlers) {
    // Every event the program handles meanwhile takes 50 ms: the wait still
    // ends about a second after it began, never before.
    plat::SetTimeScale(1);
    QTimer slowEvents;
    slowEvents.setInterval(1);
    QObject::connect(&slowEvents, &QTimer::timeout, [] { QThread::msleep(50); });
    slowEvents.start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(plat::WaitFor([] { return false; }, 1000));
    const qint64 tookMs = clock.elapsed();
    std::cout << "a 1000 ms wait beside 50 ms handlers took " << tookMs << " ms\n";
    EXPECT_GE(tookMs, 1000);
    // The last handler may run past the deadline, and a loaded machine may
    // keep the program waiting a little more: far below what a clock that
    // forgives slow handlers would give (over 5 s).
    EXPECT_LT(tookMs, 1500);
}

TEST(Events, AWaitForEventsSleepsBetweenThemAndAPollingWaitDoesNot) {
    TimerEventCounter timers;
    bool done = false;
    QTimer::singleShot(300, [&done] { done = true; });
    plat::WaitWhile([&done] { return !done; });
    // A prompt's wait: woken by the one timer that ends it, nothing else.
    EXPECT_LE(timers.count, 3);

    timers.count = 0;
    done = false;
    QTimer::singleShot(300, [&done] { done = true; });
    plat::WaitWhile([&done] { return !done; }, plat::Wake::Polling);
    // Polled every 2 ms: many looks in 300 ms, however busy the machine.
    EXPECT_GE(timers.count, 20);

    // A timed wait is woken by its deadline alone.
    timers.count = 0;
    plat::WaitFor([] { return false; }, 300);
    EXPECT_LE(timers.count, 3);
}

TEST(Events, APollingWaitInsideAPromptDoesNotWakeThePrompt) {
    // The heartbeat runs while the innermost wait polls, and stops when a
    // prompt opens inside it.
    TimerEventCounter timers;
    bool promptDone = false, outerDone = false;
    int promptTimers = -1;
    QTimer::singleShot(20, [&] {
        timers.count = 0;
        QTimer::singleShot(300, [&promptDone] { promptDone = true; });
        plat::WaitWhile([&promptDone] { return !promptDone; });
        promptTimers = timers.count;
        outerDone = true;
    });
    plat::WaitWhile([&outerDone] { return !outerDone; }, plat::Wake::Polling);
    EXPECT_LE(promptTimers, 3);
}
