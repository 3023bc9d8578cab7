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

#include "platform/core/Work.h"

#include <QString>
#include <functional>

class QWidget;

namespace plat {

class Control;
class CommandButton;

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

// The control greys out while work runs (its own Enabled flag stays as the
// program sets it): for the controls whose look can tell the user that they
// wait, such as Save, Connect and the port lists.
void SetGreyedDuringWork(Control& control);

// The program-wide gate as a fresh process has it; for test programs that
// run many tests in one process. Work still running, and the handlers it
// held, are forgotten.
void ResetWorkGate();

// Who a control's handlers belong to while work runs (see Work.h): the
// user's part of the work when the control is marked usable during work,
// else nobody's (they wait for the work's end).
DuringWork HandlerOwner(const QWidget* widget);

namespace detail {
// Controls.cpp keeps the greyed controls; the gate tells it when work
// begins and ends.
void RefreshGreyedControls();
// Installs the gate and the greying for the work that begins from now on;
// every control's constructor calls it.
void FollowWork();
}  // namespace detail

}  // namespace plat
