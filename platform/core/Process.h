// Starting another program: directly (no shell, so no quoting of file names
// is ever needed), hidden, in a chosen working directory, without waiting.
// A program started here never outlives this one: it is ended when this
// program ends, and the system ends it should this program die first. It
// runs in a process group of its own, and is ended with the group: the
// programs it started itself end with it, also those that still run after
// it has ended.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace plat {

struct ProcessStart {
    QString program;           // path of the program file
    QStringList arguments;     // passed as they are, one argument each
    QString workingDirectory;  // empty: the current one
    // A hidden program gets no terminal: its input, output and error streams
    // go to the null device, so its messages reach nobody.
    bool hidden = true;
    // The error stream is read instead (all of it, so a talkative program
    // never stalls), and its end kept for ErrorOutput().
    bool keepErrorOutput = false;
};

// A program started by StartProcess. It runs on by itself; its end is
// noticed by the event loop (every wait of the program runs it). Copies
// share one record of the program.
class StartedProcess {
public:
    StartedProcess() = default;

    bool Valid() const;
    // True while the program runs. Once it has ended this stays false and
    // ExitCode() tells how (-1 when it was ended by a signal, which
    // EndSignal() then names; 0 otherwise).
    bool Running() const;
    int ExitCode() const;
    int EndSignal() const;
    // The end of what it wrote on its error stream (at most 4 KiB), once it
    // has ended; empty unless the start asked to keep it.
    QByteArray ErrorOutput() const;
    // Its process number (0 when not Valid()).
    qint64 Pid() const;
    // Runs once, from the event loop, when the program has ended (at once
    // when it already has).
    void OnEnded(std::function<void()> handler);
    // Whether any program of its process group runs (it, or one it started,
    // also after it has ended itself).
    bool GroupRuns() const;
    // Asks the program and its process group to end (SIGTERM), kills the
    // group after graceMs (SIGKILL) where any of it still runs, and returns
    // once the program has ended and is collected and the rest of the group
    // has gone. Also after the program itself has ended, what it started
    // and still runs is ended so. True when anything of the group still ran.
    bool End(int graceMs = 2000);

    struct State;  // one program's record (Process.cpp)

private:
    std::shared_ptr<State> state_;
    friend StartedProcess StartProcess(const ProcessStart& start, QString* error);
};

// Starts the program and returns once it runs. On failure (no such file, not
// executable, bad working directory) the result is not Valid() and error
// tells why.
StartedProcess StartProcess(const ProcessStart& start, QString* error = nullptr);

// Ends every program started here that still runs (the program's own end
// does this too).
void EndStartedProcesses();

}  // namespace plat
