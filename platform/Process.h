// Starting another program: directly (no shell, so no quoting of file names
// is ever needed), hidden, in a chosen working directory, without waiting.
#pragma once

#include <QString>
#include <QStringList>

namespace plat {

struct ProcessStart {
    QString program;           // path of the program file
    QStringList arguments;     // passed as they are, one argument each
    QString workingDirectory;  // empty: the current one
    // A hidden program gets no terminal: its input, output and error streams
    // go to the null device, so its messages reach nobody.
    bool hidden = true;
};

// A program started by StartProcess. It runs on by itself; the owner may ask
// whether it is still running (which also collects it once it has ended).
class StartedProcess {
public:
    StartedProcess() = default;
    explicit StartedProcess(qint64 pid) : pid_(pid) {}

    bool Valid() const { return pid_ > 0; }
    // True while the program runs. Once it has ended this stays false and
    // ExitCode() tells how (-1 when it was ended by a signal).
    bool Running();
    int ExitCode() const { return exitCode_; }

private:
    qint64 pid_ = 0;
    bool ended_ = false;
    int exitCode_ = -1;
};

// Starts the program and returns at once. On failure (no such file, not
// executable, bad working directory) the result is not Valid() and error
// tells why.
StartedProcess StartProcess(const ProcessStart& start, QString* error = nullptr);

}  // namespace plat
