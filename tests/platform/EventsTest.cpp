// The waits of the event pump: they end on the wall clock however long the
// program's own event handlers take, and only a wait that polls wakes up
// without an event.
#include "common/TestSupport.h"
#include "common/When.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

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
    EXPECT_LT(tookMs, 3000);
}

TEST(Events, AWaitForEventsSleepsBetweenThemAndAPollingWaitDoesNot) {
    // Should a wait not end by itself, this timer ends it after 20 s and the
    // test says so: far beyond what a busy machine adds to a 300 ms wait.
    constexpr qint64 kBackstopMs = 20000;
    TimerEventCounter timers;

    // A prompt's wait: woken by the one timer that ends it, nothing else.
    bool done = false;
    const testsupport::After end(300, [&done] { done = true; });
    plat::WaitWhile([&done] { return !done; });
    EXPECT_LE(timers.count, 3);

    // A condition that changes without an event (another thread sets it):
    // a polling wait sees it, a wait for events would sleep on.
    std::atomic<bool> changed{false};
    bool backstop = false;
    const testsupport::After backstopEnd(kBackstopMs, [&backstop] { backstop = true; });
    std::thread changer([&changed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        changed = true;
    });
    plat::WaitWhile([&] { return !changed && !backstop; }, plat::Wake::Polling);
    changer.join();
    EXPECT_FALSE(backstop) << "the polling wait did not see the change";

    // A timed wait with nothing else to do is woken by its deadline alone,
    // on time and without polling.
    timers.count = 0;
    QTimer backstopWake;
    backstopWake.setSingleShot(true);
    QObject::connect(&backstopWake, &QTimer::timeout, [] {});
    backstopWake.start(static_cast<int>(kBackstopMs));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(plat::WaitFor([] { return false; }, 300));
    const qint64 tookMs = clock.elapsed();
    EXPECT_GE(tookMs, 300);
    EXPECT_LT(tookMs, kBackstopMs / 2) << "the wait ended only by the backstop";
    EXPECT_LE(timers.count, 3);
}

TEST(Events, APollingWaitInsideAPromptDoesNotWakeThePrompt) {
    // The heartbeat runs while the innermost wait polls, and stops when a
    // prompt opens inside it.
    TimerEventCounter timers;
    bool promptDone = false, outerDone = false;
    int promptTimers = -1;
    const testsupport::After prompt(20, [&] {
        timers.count = 0;
        const testsupport::After answer(300, [&promptDone] { promptDone = true; });
        plat::WaitWhile([&promptDone] { return !promptDone; });
        promptTimers = timers.count;
        outerDone = true;
    });
    plat::WaitWhile([&outerDone] { return !outerDone; }, plat::Wake::Polling);
    EXPECT_LE(promptTimers, 3);
}
