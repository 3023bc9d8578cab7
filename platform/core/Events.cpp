#include "platform/core/Events.h"

#include "platform/core/Program.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace plat {
namespace {
// Whether the innermost wait polls. A nested wait (a prompt inside a load)
// stands for the one around it while it runs: only its own kind counts.
bool g_polling = false;
int g_waitDepth = 0;
// A wait held the user's input back. It stays in the window system's queue,
// and (measured on Qt 6.4 with the GLib event loop) is handed over only when
// some other event wakes the loop: a click would wait for the next mouse move.
bool g_inputHeldBack = false;

void HandOverHeldInput() {
    g_inputHeldBack = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct DepthCount {
    DepthCount() { ++g_waitDepth; }
    ~DepthCount() { --g_waitDepth; }
};

// Wakes a polling wait, so that a condition without an event of its own is
// seen promptly. Runs only while the innermost wait polls.
QTimer& Heartbeat() {
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(2);
        QObject::connect(t, &QTimer::timeout, [] {});
        return t;
    }();
    return *timer;
}

void SetPolling(bool polling) {
    g_polling = polling;
    QTimer& heartbeat = Heartbeat();
    if (polling && !heartbeat.isActive()) heartbeat.start();
    if (!polling && heartbeat.isActive()) heartbeat.stop();
}

QEventLoop::ProcessEventsFlags FlagsFor(Input input) {
    return input == Input::HeldBack ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents;
}

void DispatchPending(QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(flags);
}

// Dispatches events while keepWaiting() holds and the deadline has not
// passed. At the deadline the events already waiting get one more turn.
void Pump(const std::function<bool()>& keepWaiting, QDeadlineTimer deadline, Wake wake, Input input) {
    if (!QCoreApplication::instance()) return;
    const DepthCount depth;
    const QEventLoop::ProcessEventsFlags flags = FlagsFor(input);
    if (input == Input::HeldBack) {
        g_inputHeldBack = true;
    } else if (g_inputHeldBack) {
        HandOverHeldInput();
    }
    const bool outerPolling = g_polling;
    SetPolling(wake == Wake::Polling);
    // A wait with a time limit is woken at its end by a timer of its own.
    QTimer deadlineWake;
    if (!deadline.isForever()) {
        deadlineWake.setSingleShot(true);
        deadlineWake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadlineWake, &QTimer::timeout, [] {});
        deadlineWake.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
    }
    bool waiting = true;
    while (!ProgramEnding() && (waiting = keepWaiting()) && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
        // A nested wait may have changed the heartbeat while it ran.
        if (g_polling != (wake == Wake::Polling)) SetPolling(wake == Wake::Polling);
    }
    if (waiting && !ProgramEnding() && deadline.hasExpired()) DispatchPending(flags);
    SetPolling(outerPolling);
}
}  // namespace

void DoEvents() {
    if (!QCoreApplication::instance()) return;
    const DepthCount depth;
    if (g_inputHeldBack) HandOverHeldInput();
    DispatchPending(QEventLoop::AllEvents);
}

int WaitDepth() { return g_waitDepth; }

void WaitWhile(const std::function<bool()>& condition, Wake wake, Input input) {
    Pump(condition, QDeadlineTimer(QDeadlineTimer::Forever), wake, input);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs, Wake wake, Input input) {
    const QDeadlineTimer deadline(std::max(0, timeoutMs), Qt::PreciseTimer);
    Pump([&] { return !condition(); }, deadline, wake, input);
    return condition();
}

}  // namespace plat
