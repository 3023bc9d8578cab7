// Who uses the serial line: a command's exchange, the operations that send
// commands in a row (a connection, a settings read, a save, a restore), and
// the firmware load, which keeps the line for its file. Every wait of theirs
// takes the user's clicks and keys, so that a click on Cancel or on the
// loader's Start is seen at once; a click handled inside such a wait runs
// nested in the work beneath it, and these rules keep the line to one user
// at a time.
#pragma once

#include <QString>
#include <functional>

// Marks work on the line (an exchange, or an operation that sends several
// commands in a row) for as long as the object lives. A settings read can be
// asked to stop: it then sends nothing more. `what` names the work in the
// user's words ("the restore").
class LineOperation {
public:
    enum class Kind { Other, SettingsRead };
    explicit LineOperation(Kind kind = Kind::Other, const char* what = nullptr);
    ~LineOperation();
    LineOperation(const LineOperation&) = delete;
    LineOperation& operator=(const LineOperation&) = delete;
    bool stopRequested() const { return stopRequested_; }

private:
    friend bool StopSettingsReads();
    friend QString LineWorkBeneathName();
    friend bool LineWorkBeneath();
    Kind kind_;
    const char* what_;
    int depth_;  // the wait depth it runs at
    bool stopRequested_ = false;
};

// Whether a command's exchange or a marked operation runs now.
bool LineBusy();
// Whether work on the line runs beneath the code running now: the code is a
// click (a key, a timer) handled inside one of that work's waits.
bool LineWorkBeneath();
// The outermost such work, in the user's words ("the restore").
QString LineWorkBeneathName();
// For the handler of a click that would start work on the line: when other
// work runs beneath it, the status line says so and nothing is started
// (true). The work beneath goes on; the user clicks again once it has ended.
bool RefusedWhileLineBusy();
// Asks every settings read running now to stop before its next command;
// whether one was running.
bool StopSettingsReads();
// Runs `action` from the event loop once the line is free (no exchange and
// no marked operation). False, and nothing changes, while an earlier action
// still waits.
bool WhenLineFree(std::function<void()> action);
bool LineFreeAwaited();

// The firmware load keeps the line for the file while this object lives:
// a command started from inside one of the load's waits (a click on the main
// window during the load) is not sent.
class LineKeptForLoad {
public:
    LineKeptForLoad();
    ~LineKeptForLoad();
    LineKeptForLoad(const LineKeptForLoad&) = delete;
    LineKeptForLoad& operator=(const LineKeptForLoad&) = delete;

private:
    int outerDepth_;
};
// Whether a command about to be sent comes from outside a load that keeps
// the line; the caller then sends nothing.
bool LineKeptFromCommand();
// Whether a firmware load keeps the line now.
bool LoadKeepsLine();
