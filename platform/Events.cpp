#include "platform/Events.h"

#include "platform/Program.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace plat {
namespace {
int g_depth = 0;

// While any wait runs, a short heartbeat wakes the dispatcher so that
// conditions that change without an event of their own (polled device
// state, deadlines) are seen promptly.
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

void Pump(const std::function<bool()>& condition, QEventLoop::ProcessEventsFlags flags) {
    if (!QCoreApplication::instance()) return;
    ++g_depth;
    Heartbeat().start();
    while (!ProgramEnding() && condition()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    }
    if (--g_depth == 0) Heartbeat().stop();
}
}  // namespace

void DoEvents() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitWhile(const std::function<bool()>& condition) {
    Pump(condition, QEventLoop::AllEvents);
}

void WaitWhileHoldingInput(const std::function<bool()>& condition) {
    Pump(condition, QEventLoop::ExcludeUserInputEvents);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const qint64 endNs = RunningNs() + qint64(timeoutMs) * 1000000;
    WaitWhile([&] { return !condition() && RunningNs() < endNs; });
    return condition();
}

}  // namespace plat
