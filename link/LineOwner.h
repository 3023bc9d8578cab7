// The one owner of the serial line. Every use of the port runs as work on
// the line: a command's exchange, a search, a connection, a speed change, a
// settings read, a save, a restore, the debugger, a whole firmware load from
// its Start to its firmware query. The outermost work owns the line for its
// whole run, prompts, file dialogs and waits included:
// - the user's input reaches only what is usable during work (the prompts,
//   Cancel, Abort, the loader's Start, Exit): platform/widgets/WorkGate.h;
// - work that would begin inside one of its waits (a timer, anything that got
//   past the gate) gets no line: its commands are not sent, its port changes
//   not made (LineUseRefused);
// - the Simulate box, the reply time-out and the search's attempts are read
//   when the work begins and hold until it ends (LineTerms).
#pragma once

#include "link/LineSession.h"

#include <QString>
#include <functional>
#include <memory>

namespace plat { class BusyWork; }

class LineWork {
public:
    enum class Kind { Other, SettingsRead, Load };
    // `what` names the work in the user's words ("the restore").
    explicit LineWork(const char* what, Kind kind = Kind::Other);
    ~LineWork();
    LineWork(const LineWork&) = delete;
    LineWork& operator=(const LineWork&) = delete;

    // False when the work was begun inside a wait of other work that owns the
    // line: nothing of it reaches the line.
    bool granted() const { return granted_; }
    // The work is asked to end: a settings read before a load that waits for
    // the line, anything when the user ends the program, and work that got
    // no line at once.
    bool stopRequested() const;
    Kind kind() const { return kind_; }
    const char* what() const { return what_; }
    int depth() const { return depth_; }

private:
    friend bool StopSettingsReads();
    const char* what_;
    Kind kind_;
    int depth_;
    bool granted_ = true;
    bool stopRequested_ = false;
    std::unique_ptr<plat::BusyWork> busy_;  // the outermost's hold on the program
};

// Whether work owns the line now; whether that work is a firmware load.
bool LineOwned();
bool LoadOwnsLine();
// The terms of the work that owns the line, or those the window shows now.
LineTerms CurrentLineTerms();
bool Simulating();
// The code running now may not use the line: no work owns it, or this code
// runs inside one of the owner's waits without being part of it, or the
// program ends. The caller sends nothing and changes no port setting; the
// trace says what was kept off. LineUseRefusal gives the reason, empty when
// the line may be used.
bool LineUseRefused(const QString& whatWasKeptOff);
QString LineUseRefusal(const QString& whatWasKeptOff);

// Makes every port ask the owner before each use; once, at the start of the
// program (and of a test program).
void InstallLineOwner();
// Whether work on the line, or a command's exchange, runs now.
bool LineBusy();

// Asks every settings read running now to stop before its next command;
// whether one was running.
bool StopSettingsReads();
// Runs `action` from the event loop once no work runs any more. False, and
// nothing changes, while an earlier action still waits.
bool WhenLineFree(std::function<void()> action);
bool LineFreeAwaited();

// The Abort's abort string, written for the load that owns the line from
// the click on its Abort (inside one of the load's waits): the one way past
// LineUseRefused. False when no load owns the line or the port is not open.
bool SendAbortStringForTheLoad();

// The program ends while work runs (Exit or the close box answered Yes, a
// signal): no further command of the work goes out, its prompts are answered
// Cancel, settings reads stop, the work is asked to stop (plat::RequestWorkStop);
// once it has ended, the processor is put back on the selections it had when
// the work began (the selection commands only, each once), and the program
// ends with exitCode. The caller stops a load as its Abort does.
void EndProgramAfterWork(int exitCode = 0);
bool QuitAfterWorkRequested();

// A selection command the work sent (4C input, 60 output type, E1 preset,
// E0 profile) and, where the work changes a selection the window already
// shows (an input switch), the value the processor had before it.
void NoteSelectionSent(const QString& code, const QString& value);
void NoteSelectionBeforeWork(const QString& code, const QString& value);
