#include "platform/Process.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plat {

bool StartedProcess::Running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    ended_ = true;
    if (r > 0 && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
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

    // The child reports a failed exec through this pipe; a successful exec
    // closes it (close-on-exec), so the parent reads nothing.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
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
        if (error) *error = QString::fromLocal8Bit(std::strerror(failure));
        return {};
    }
    if (error) error->clear();
    return StartedProcess(pid);
}

}  // namespace plat
