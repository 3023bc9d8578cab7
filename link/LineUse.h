// Who uses the serial line besides the one command exchange on it: the
// operations that send commands in a row (a connection, a settings read, a
// save), and the firmware load, which keeps the line for its file. A click
// handled inside such an operation's wait runs nested in it; these rules keep
// the line to one user at a time.
#pragma once

#include <functional>

// Marks an operation that sends several commands in a row, for as long as
// the object lives. A settings read can be asked to stop: it then sends
// nothing more.
class LineOperation {
public:
    enum class Kind { Other, SettingsRead };
    explicit LineOperation(Kind kind = Kind::Other);
    ~LineOperation();
    LineOperation(const LineOperation&) = delete;
    LineOperation& operator=(const LineOperation&) = delete;
    bool stopRequested() const { return stopRequested_; }

private:
    friend bool StopSettingsReads();
    Kind kind_;
    bool stopRequested_ = false;
};

// Whether a command's exchange or a marked operation runs now.
bool LineBusy();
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
