// Starting another program: directly (no shell, so no quoting of file names
// is ever needed), hidden, in a chosen working directory, without waiting.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace plat {

struct ProcessStart {
    QString program;           // path of the program file
    QStringList arguments;     // passed as they are, one argument each
    QString workingDirectory;  // empty: the current one
    // A hidden program gets no terminal: its input, output and error streams
    // go to the null device, so its messages reach nobody.
    bool hidden = true;
    // The error stream is kept instead, in a file of its own (a pipe that
    // nobody reads would stall a talkative program), for ErrorOutput().
    bool keepErrorOutput = false;
};

// A program started by StartProcess. It runs on by itself; the owner may ask
// whether it is still running (which also collects it once it has ended).
// Copies share one record of the program.
class StartedProcess {
public:
    StartedProcess() = default;
    StartedProcess(qint64 pid, int errorFile);

    bool Valid() const { return state_ && state_->pid > 0; }
    // True while the program runs. Once it has ended this stays false and
    // ExitCode() tells how (-1 when it was ended by a signal, which
    // EndSignal() then names; 0 otherwise).
    bool Running();
    int ExitCode() const { return state_ ? state_->exitCode : -1; }
    int EndSignal() const { return state_ ? state_->endSignal : 0; }
    // The end of what it wrote on its error stream (at most 4 KiB), once it
    // has ended; empty unless the start asked to keep it.
    QByteArray ErrorOutput() const { return state_ ? state_->errorOutput : QByteArray(); }

private:
    struct State {
        qint64 pid = 0;
        bool ended = false;
        int exitCode = -1;
        int endSignal = 0;
        int errorFile = -1;
        QByteArray errorOutput;
        ~State();
    };
    std::shared_ptr<State> state_;
};

// Starts the program and returns at once. On failure (no such file, not
// executable, bad working directory) the result is not Valid() and error
// tells why.
StartedProcess StartProcess(const ProcessStart& start, QString* error = nullptr);

}  // namespace plat
