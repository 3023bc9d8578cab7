#include "platform/core/Process.h"

#include "platform/core/Work.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>

#include <QDir>
#include <QElapsedTimer>

#include <csignal>
#include <set>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {
constexpr qsizetype kErrorOutputKept = 4096;

// Whether a process of the group still runs. One that has ended but is not
// yet collected by its parent (a child the started program left behind is
// collected by the system's first process, which may never do it) counts
// as ended.
bool GroupAlive(pid_t group) {
    if (::kill(-group, 0) != 0) return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool sawAny = false;
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        sawAny = true;
        // pid (name) state ppid pgrp ...: the name may hold blanks and parentheses.
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> rest = fields.mid(close + 2).split(' ');
        if (rest.size() > 2 && rest[2].toLongLong() == group && rest[0] != "Z" && rest[0] != "X") return true;
    }
    return !sawAny;  // without /proc, the signal's word stands
}
}  // namespace

struct StartedProcess::State {
    // A child of the application object: it never outlives it, and it is
    // deleted later, never from inside one of its own signals.
    QPointer<QProcess> process;
    qint64 pid = 0;
    bool keepErrors = false;
    bool ended = false;
    int exitCode = -1;
    int endSignal = 0;
    QByteArray errorOutput;
    std::vector<std::function<void()>> onEnded;

    State();
    ~State();
    void TakeErrors() {
        if (!keepErrors || !process) return;
        errorOutput += process->readAllStandardError();
        if (errorOutput.size() > kErrorOutputKept) errorOutput = errorOutput.right(kErrorOutputKept);
    }
    void Finished(int code, QProcess::ExitStatus status) {
        if (ended) return;
        TakeErrors();
        ended = true;
        if (status == QProcess::NormalExit) {
            exitCode = code;
        } else {
            // For a program ended by a signal, Qt gives the signal's number
            // as the exit code.
            exitCode = -1;
            endSignal = code;
        }
        const std::vector<std::function<void()>> handlers = std::move(onEnded);
        onEnded.clear();
        for (const auto& handler : handlers) RunHandler(DuringWork::Later, nullptr, handler);
    }
    bool LeaderRuns() const { return process && process->state() != QProcess::NotRunning; }
    // The program runs in a process group of its own, with every program it
    // started in turn (a wrapper script's converter, or a child it left
    // running when it ended): the group is asked to end, and what still runs
    // after the grace period is killed.
    bool End(int graceMs) {
        if (pid <= 0) return false;
        const pid_t group = static_cast<pid_t>(pid);
        if (!LeaderRuns() && !GroupAlive(group)) return false;
        if (::kill(-group, SIGTERM) != 0 && process) process->terminate();
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const bool leaderRuns = LeaderRuns();
            if (!leaderRuns && !GroupAlive(group)) return true;
            if (waited.elapsed() >= graceMs) break;
            if (leaderRuns) process->waitForFinished(20);
            else ::usleep(10000);
        }
        if (::kill(-group, SIGKILL) != 0 && process) process->kill();
        if (LeaderRuns()) process->waitForFinished(-1);
        // A killed process ends at once, but not within the call: a moment
        // more lets the rest of the group go before this returns.
        waited.restart();
        while (GroupAlive(group) && waited.elapsed() < graceMs) ::usleep(10000);
        return true;
    }
};

namespace {

// Every started program that may still run, for the program's end.
std::set<StartedProcess::State*>& Live() {
    static auto* live = new std::set<StartedProcess::State*>;  // outlives every static that may end one
    return *live;
}

// A program that ends by std::exit destroys statics but not the
// application object; one that returns from main destroys the application
// object first, which runs the post routine.
struct EndAtExit {
    ~EndAtExit() { EndStartedProcesses(); }
};

void RegisterEndOfProgram() {
    static EndAtExit atExit;
    static bool postRoutine = false;
    if (!postRoutine && QCoreApplication::instance()) {
        qAddPostRoutine(EndStartedProcesses);
        postRoutine = true;
    }
}

}  // namespace

StartedProcess::State::State() { Live().insert(this); }

StartedProcess::State::~State() {
    Live().erase(this);
    End(2000);
    if (process) process->deleteLater();
}

bool StartedProcess::Valid() const { return state_ != nullptr; }
bool StartedProcess::Running() const { return state_ && !state_->ended; }
int StartedProcess::ExitCode() const { return state_ ? state_->exitCode : -1; }
int StartedProcess::EndSignal() const { return state_ ? state_->endSignal : 0; }
QByteArray StartedProcess::ErrorOutput() const { return state_ ? state_->errorOutput : QByteArray(); }
qint64 StartedProcess::Pid() const { return state_ ? state_->pid : 0; }

void StartedProcess::OnEnded(std::function<void()> handler) {
    if (!state_) return;
    if (state_->ended) {
        handler();
        return;
    }
    state_->onEnded.push_back(std::move(handler));
}

bool StartedProcess::GroupRuns() const {
    return state_ && state_->pid > 0 && (state_->LeaderRuns() || GroupAlive(static_cast<pid_t>(state_->pid)));
}

bool StartedProcess::End(int graceMs) { return state_ && state_->End(graceMs); }

StartedProcess StartProcess(const ProcessStart& start, QString* error) {
    RegisterEndOfProgram();
    auto state = std::make_shared<StartedProcess::State>();
    auto* process = new QProcess(QCoreApplication::instance());
    state->process = process;
    state->keepErrors = start.keepErrorOutput;
    process->setProgram(start.program);
    process->setArguments(start.arguments);
    if (!start.workingDirectory.isEmpty()) process->setWorkingDirectory(start.workingDirectory);
    if (start.hidden) {
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        if (!start.keepErrorOutput) process->setStandardErrorFile(QProcess::nullDevice());
    }
    StartedProcess::State* raw = state.get();
    if (start.keepErrorOutput)
        QObject::connect(process, &QProcess::readyReadStandardError, process, [raw] { raw->TakeErrors(); });
    QObject::connect(process, &QProcess::finished, process,
                     [raw](int code, QProcess::ExitStatus status) { raw->Finished(code, status); });
    // Should this program die without ending it, the system ends it (the
    // check covers a death between the start and the request).
    // Its own process group holds it and whatever it starts, so that they
    // end together.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
    });
    process->start();
    if (!process->waitForStarted(-1)) {
        if (error) *error = process->errorString();
        return {};
    }
    if (error) error->clear();
    state->pid = process->processId();
    StartedProcess started;
    started.state_ = std::move(state);
    return started;
}

void EndStartedProcesses() {
    const std::set<StartedProcess::State*> live = Live();
    for (StartedProcess::State* state : live) {
        // The program is ending: those who waited for the end are going too.
        state->onEnded.clear();
        state->End(2000);
    }
}

}  // namespace plat
