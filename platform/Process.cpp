#include "platform/Process.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {
constexpr qint64 kErrorOutputKept = 4096;

QByteArray ReadTail(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0) return {};
    const off_t from = size > kErrorOutputKept ? size - kErrorOutputKept : 0;
    QByteArray tail(static_cast<int>(size - from), '\0');
    qint64 got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(fd, tail.data() + got, size_t(tail.size() - got), from + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    tail.truncate(static_cast<int>(got));
    return tail;
}

// A file for the error stream that no name leads to: it goes when its last
// descriptor closes.
int AnonymousFile() {
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/zivo-errors-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.constData());
    return fd;
}
}  // namespace

StartedProcess::StartedProcess(qint64 pid, int errorFile) : state_(std::make_shared<State>()) {
    state_->pid = pid;
    state_->errorFile = errorFile;
}

StartedProcess::State::~State() {
    if (errorFile >= 0) ::close(errorFile);
}

bool StartedProcess::Running() {
    if (!state_ || state_->pid <= 0 || state_->ended) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(state_->pid), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    state_->ended = true;
    if (r > 0 && WIFEXITED(status)) state_->exitCode = WEXITSTATUS(status);
    if (r > 0 && WIFSIGNALED(status)) state_->endSignal = WTERMSIG(status);
    if (state_->errorFile >= 0) {
        state_->errorOutput = ReadTail(state_->errorFile);
        ::close(state_->errorFile);
        state_->errorFile = -1;
    }
    return false;
}

StartedProcess StartProcess(const ProcessStart& start, QString* error) {
    // Everything the child needs is prepared here: after fork it may only
    // make async-signal-safe calls.
    const QByteArray program = QFile::encodeName(start.program);
    const QByteArray dir = QFile::encodeName(start.workingDirectory);
    std::vector<QByteArray> args;
    args.push_back(program);
    for (const QString& a : start.arguments) args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Without a temporary folder to keep it in, the error stream goes where
    // a hidden program's goes; the exit status still tells how it ended.
    const int errorFile = start.keepErrorOutput ? AnonymousFile() : -1;
    // The child reports a failed exec through this pipe; a successful exec
    // closes it (close-on-exec), so the parent reads nothing.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        if (errorFile >= 0) ::close(errorFile);
        return {};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        if (errorFile >= 0) ::close(errorFile);
        if (error) *error = QString::fromLocal8Bit(std::strerror(e));
        return {};
    }
    if (pid == 0) {
        ::close(report[0]);
        int failure = 0;
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) failure = errno;
        if (!failure && start.hidden) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
                if (null > 2) ::close(null);
            }
        }
        if (!failure && errorFile >= 0) ::dup2(errorFile, 2);
        // A session of its own: the program outlives this one and no
        // terminal signal of ours reaches it.
        if (!failure) {
            ::setsid();
            ::execv(program.constData(), argv.data());
            failure = errno;
        }
        ssize_t ignored = ::write(report[1], &failure, sizeof failure);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int failure = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (errorFile >= 0) ::close(errorFile);
        if (error) *error = QString::fromLocal8Bit(std::strerror(failure));
        return {};
    }
    if (error) error->clear();
    return StartedProcess(pid, errorFile);
}

}  // namespace plat
