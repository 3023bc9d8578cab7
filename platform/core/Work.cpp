#include "platform/core/Work.h"

#include "platform/core/Events.h"
#include "platform/core/Program.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace plat {
namespace {

struct HeldHandler {
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> handler;
    const void* key = nullptr;
};

struct WorkState {
    std::vector<const BusyWork*> running;  // oldest first
    std::vector<HeldHandler> held;
    // The handler of the work's that runs now inside one of its waits, and
    // the depth it runs at: what it calls directly is the work's too.
    int actingDepth = -1;
    DuringWork actingFor = DuringWork::Later;
    bool stopRequested = false;
};

WorkState& State() {
    static WorkState state;
    return state;
}

// How often the work state was reset: what RunAfter was asked before a reset
// does not run after it.
int& Resets() {
    static int resets = 0;
    return resets;
}

std::vector<std::function<void()>>& EndedHandlers() {
    static std::vector<std::function<void()>> handlers;
    return handlers;
}

std::vector<std::function<void()>>& BeginsOrEndsHandlers() {
    static std::vector<std::function<void()>> handlers;
    return handlers;
}

void NotifyBeginsOrEnds() {
    for (const auto& handler : BeginsOrEndsHandlers()) handler();
}

class ActingScope {
public:
    ActingScope(int depth, DuringWork who) : depth_(State().actingDepth), who_(State().actingFor) {
        State().actingDepth = depth;
        State().actingFor = who;
    }
    ~ActingScope() {
        State().actingDepth = depth_;
        State().actingFor = who_;
    }
    ActingScope(const ActingScope&) = delete;
    ActingScope& operator=(const ActingScope&) = delete;

private:
    int depth_;
    DuringWork who_;
};

void Hold(const QObject* context, const std::function<void()>& handler, const void* key) {
    std::vector<HeldHandler>& held = State().held;
    if (key && std::any_of(held.begin(), held.end(), [key](const HeldHandler& h) { return h.key == key; })) return;
    held.push_back({QPointer<QObject>(const_cast<QObject*>(context)), context != nullptr, handler, key});
}

// The handlers held while the work ran, in the order they came. One that
// starts work of its own holds those after it again.
void RunHeldHandlers() {
    while (!State().held.empty() && !WorkRunning() && !ProgramEnding()) {
        const HeldHandler next = State().held.front();
        State().held.erase(State().held.begin());
        if (next.hasContext && !next.context) continue;
        next.handler();
    }
}

void RunEndedHandlersWhenIdle() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // From the event loop, so that no handler runs inside the last lines of
    // the work that ended; work begun meanwhile (also by a handler here: a
    // start that waited for the line) waits for its own end.
    QTimer::singleShot(0, app, [] {
        const std::vector<std::function<void()>> handlers = EndedHandlers();
        for (const auto& handler : handlers) {
            if (WorkRunning()) return;
            handler();
        }
        RunHeldHandlers();
    });
}
}  // namespace

BusyWork::BusyWork(QString runs, QString stopQuestion)
    : runs_(std::move(runs)), stopQuestion_(std::move(stopQuestion)), depth_(WaitDepth()) {
    WorkState& s = State();
    s.running.push_back(this);
    if (s.running.size() == 1) NotifyBeginsOrEnds();
}

BusyWork::~BusyWork() {
    WorkState& s = State();
    s.running.erase(std::remove(s.running.begin(), s.running.end(), this), s.running.end());
    if (!s.running.empty()) return;
    s.stopRequested = false;  // it has stopped
    NotifyBeginsOrEnds();
    RunEndedHandlersWhenIdle();
}

bool WorkRunning() { return !State().running.empty(); }

QString RunningWork() { return State().running.empty() ? QString() : State().running.front()->Runs(); }

QString RunningWorkStopQuestion() {
    return State().running.empty() ? QString() : State().running.front()->StopQuestion();
}

void RequestWorkStop() { State().stopRequested = true; }

bool WorkStopRequested() { return State().stopRequested; }

bool InsideWorksWait() {
    const WorkState& s = State();
    if (s.running.empty()) return false;
    const int depth = WaitDepth();
    return depth > s.running.front()->Depth() && depth != s.actingDepth;
}

bool ActsForWork(int workDepth) {
    const int depth = WaitDepth();
    if (depth <= workDepth) return true;
    return depth == State().actingDepth && State().actingFor == DuringWork::Works;
}

void RunHandler(DuringWork who, const QObject* context, const std::function<void()>& handler, const void* key) {
    if (!handler) return;
    if (!InsideWorksWait()) {
        handler();
        return;
    }
    switch (who) {
    case DuringWork::Users:
    case DuringWork::Works: {
        const ActingScope acting(WaitDepth(), who);
        handler();
        return;
    }
    case DuringWork::Dropped: return;
    case DuringWork::Later: Hold(context, handler, key); return;
    }
}

void RunAfter(int ms, const QObject* context, DuringWork who, std::function<void()> handler) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    const QPointer<QObject> alive(const_cast<QObject*>(context));
    const bool hasContext = context != nullptr;
    const int setIn = Resets();
    QTimer::singleShot(std::max(0, ms), Qt::PreciseTimer, app, [=, handler = std::move(handler)] {
        if (hasContext && !alive) return;
        if (setIn != Resets()) return;  // set by the program before a reset
        RunHandler(who, alive, handler);
    });
}

void OnWorkEnded(std::function<void()> handler) { EndedHandlers().push_back(std::move(handler)); }

void OnWorkBeginsOrEnds(std::function<void()> handler) { BeginsOrEndsHandlers().push_back(std::move(handler)); }

int HandlersHeld() { return static_cast<int>(State().held.size()); }

void ResetWork() {
    State() = WorkState{};
    ++Resets();
    NotifyBeginsOrEnds();
}

}  // namespace plat
