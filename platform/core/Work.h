// Work that owns the program while it runs (an operation on the serial line,
// a firmware load, the IR window's converter), and the one place where the
// platform layer runs the program's handlers.
//
// Work runs on the user-interface thread and waits through the event pump
// (Events.h), so everything the event loop runs meanwhile runs inside one of
// its waits: clicks, keys, timers, a window brought to the front, a socket's
// bytes. Whatever does not belong to the work must not run there: it could
// start a second operation inside the first, or hold the work's wait up
// (a network fetch inside a firmware load's wait). So every handler of the
// program is run through RunHandler, which asks who it belongs to:
// - the work's own (its timers, its port's notifier) runs, and acts for it;
// - the user's part of the work (a prompt's buttons, Cancel, Abort, Exit, a
//   message box it showed) runs, but does not act on the line;
// - everything else waits for the work's end, or is dropped where running
//   it later makes no sense.
// A new window, timer or socket is therefore safe without further thought.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace plat {

// Work that owns the program while the object lives. Work started inside
// other work joins it; the oldest still running names what runs ("the
// restore runs on the line").
class BusyWork {
public:
    // `stopQuestion` asks the user whether to stop this work and end the
    // program, in words that say what stopping it does.
    explicit BusyWork(QString runs, QString stopQuestion = QString());
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;
    const QString& Runs() const { return runs_; }
    const QString& StopQuestion() const { return stopQuestion_; }
    // The wait depth (WaitDepth) the work runs at: deeper code runs inside
    // one of its waits.
    int Depth() const { return depth_; }

private:
    QString runs_;
    QString stopQuestion_;
    int depth_;
};

// Whether work runs now, and what the outermost says of itself.
bool WorkRunning();
QString RunningWork();
QString RunningWorkStopQuestion();

// The program ends: the work that runs is asked to stop as its own Cancel
// or Abort stops it (it looks at WorkStopRequested between its steps and in
// its waits). Asked until that work has ended.
void RequestWorkStop();
bool WorkStopRequested();

// Who a handler belongs to while work runs.
enum class DuringWork {
    // Not the work's: runs once the work has ended (the default).
    Later,
    // Not the work's, and pointless afterwards: dropped (a window's
    // activation that would fetch from the network).
    Dropped,
    // The user's part of the work: its prompts' buttons, Cancel, Abort,
    // Exit, the boxes it shows. Runs inside the work's waits, without acting
    // on the line.
    Users,
    // The work's own: its timers and its port's notifier. Runs inside the
    // work's waits and acts for the work.
    Works,
};

// Runs `handler` now, or later, or never, as `who` decides while work runs.
// The work's own code (at its own depth) and code that a handler run for it
// calls directly are part of the work: their handlers run at once. A handler
// held for later runs from the event loop once no work runs, only while
// `context` still exists; handlers with the same non-null `key` are held
// once (a timer's ticks, a window's activations).
void RunHandler(DuringWork who, const QObject* context, const std::function<void()>& handler,
                const void* key = nullptr);

// Runs `handler` once from the event loop, `ms` milliseconds from now,
// through RunHandler; not while `context` (when given) no longer exists.
void RunAfter(int ms, const QObject* context, DuringWork who, std::function<void()> handler);

// Whether the code running now runs inside a wait of the running work
// without being part of it; false when no work runs.
bool InsideWorksWait();
// Whether the code running now acts for the running work: the work's own
// code, or a handler of its own (DuringWork::Works) that one of its waits
// runs, and what that handler calls directly. `workDepth` is the depth of
// the work asked about (BusyWork::Depth, or a line's owner's).
bool ActsForWork(int workDepth);

// Runs when the outermost work has ended (from the event loop, once no work
// runs). Handlers stay for the rest of the process.
void OnWorkEnded(std::function<void()> handler);
// Runs when the first work begins and when the last one ends, at once: for
// the look of the windows (greyed controls).
void OnWorkBeginsOrEnds(std::function<void()> handler);

// Handlers held for later that are still waiting (tests).
int HandlersHeld();

// The program-wide work state as a fresh process has it; for test programs
// that run many tests in one process. Work still running, handlers held and
// handlers RunAfter still waits with are forgotten.
void ResetWork();

}  // namespace plat
