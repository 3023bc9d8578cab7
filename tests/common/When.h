// Actions a test starts now and the event loop runs later, each owned by an
// object of the scope that starts it: the object stops its timer when it
// goes, so that an action never runs after what it captures has died, nor
// inside a later test of a whole run. A lambda's captures are declared
// before it, so an object made with the lambda goes before them.
//
// QTimer::singleShot without a context object, or a timer that nothing
// owns, gives none of this: a test that ends before its timer fires leaves
// the action to a later test, with its captures gone.
#pragma once

#include <QTimer>
#include <functional>
#include <utility>

namespace testsupport {

// Runs action once, from the event loop, as soon as condition holds (it is
// looked at every millisecond).
class When {
public:
    When(std::function<bool()> condition, std::function<void()> action)
        : condition_(std::move(condition)), action_(std::move(action)) {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done || !condition_()) return;
            done = true;
            timer_.stop();
            action_();
        });
        timer_.start();
    }
    When(const When&) = delete;
    When& operator=(const When&) = delete;
    // The action has run (or is running).
    bool done = false;

private:
    std::function<bool()> condition_;
    std::function<void()> action_;
    QTimer timer_;
};

// Runs action once, from the event loop, ms milliseconds after it is made.
class After {
public:
    After(int ms, std::function<void()> action) : action_(std::move(action)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);  // as QTimer::singleShot chooses
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            done = true;
            action_();
        });
        timer_.start(ms);
    }
    After(const After&) = delete;
    After& operator=(const After&) = delete;
    // The action has run (or is running).
    bool done = false;

private:
    std::function<void()> action_;
    QTimer timer_;
};

}  // namespace testsupport
