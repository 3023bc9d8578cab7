// While work runs (an operation on the serial line, a firmware load, the
// converter of the IR window), the user's input reaches only the controls
// marked as usable during work: the prompts' own buttons, Cancel, Abort and
// the like. Every other click, key or wheel turn, in every window, is refused
// before any control sees it, and the refusal is told. A control nobody marked
// is refused, so a new one is safe without further thought.
//
// One application-wide event filter keeps the rule; the windows' close boxes
// and their Escape and Return keys ask the same gate, and so does the tests'
// PerformClick.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace plat {

class Control;
class CommandButton;

// Work that owns the program while the object lives. Work started inside
// other work joins it; the oldest still running names what runs ("the
// restore runs on the line"), which the refusals tell.
class BusyWork {
public:
    explicit BusyWork(QString runs);
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;
    const QString& Runs() const { return runs_; }

private:
    QString runs_;
};

// Whether work runs now, and what the outermost says of itself.
bool WorkRunning();
QString RunningWork();

// The control (or a window with everything on it) takes the user's input
// while work runs. Windows that only prompts use (the firmware and model
// questions) are marked whole; the desktop's modal boxes and file dialogs
// count as marked while they are shown.
void SetUsableDuringWork(QWidget* widget, bool usable = true);
void SetUsableDuringWork(Control& control, bool usable = true);

// Whether the user's input may reach the widget now: no work runs, or the
// widget is marked as usable during it.
bool UserMayUse(const QWidget* widget);

// The refusal of input to `widget` while work runs: the handler (set by the
// program) shows `text` where the user looks. Counted, for tests.
void RefuseInput(QWidget* widget);
void SetRefusalHandler(std::function<void(QWidget* widget, const QString& text)> handler);
int InputsRefused();

// Runs when the outermost work has ended (from the event loop, once no work
// runs). Handlers stay for the rest of the process.
void OnWorkEnded(std::function<void()> handler);

// The control greys out while work runs (its own Enabled flag stays as the
// program sets it): for the controls whose look can tell the user that they
// wait, such as Save, Connect and the port lists.
void SetGreyedDuringWork(Control& control);

// The program-wide gate as a fresh process has it; for test programs that
// run many tests in one process. Work still running is forgotten.
void ResetWorkGate();

namespace detail {
// Controls.cpp keeps the greyed controls; the gate tells it when work
// begins and ends.
void RefreshGreyedControls();
}  // namespace detail

}  // namespace plat
