// Folders a user may not write, as a user meets them. Permissions do not
// stop root, under whom the tests may run: there the part of a test that
// meets them runs in a child process as the user nobody, everywhere else in
// the test process itself.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

constexpr uid_t kNobody = 65534;

// True when the tests run as root, where the user's part runs as nobody.
inline bool RunningAsRoot() { return ::geteuid() == 0; }

// The user id the body of AsUnprivilegedUser runs with.
inline uid_t UnprivilegedUid() { return RunningAsRoot() ? kNobody : ::geteuid(); }

// Gives a file or folder to the user the body runs as (a no-op when the
// tests do not run as root: it is the user's already).
inline void GiveToUser(const QString& path) {
    if (!RunningAsRoot()) return;
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0) << path.toStdString();
}

inline void SetMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Runs body as a user whom permissions stop. As root it runs in a forked
// child that has become nobody; the child's failures are printed there and
// fail the test here. The child shares nothing with the test afterwards: its
// results are what it checked itself, or files it left.
inline void AsUnprivilegedUser(const std::function<void()>& body) {
    if (!RunningAsRoot()) {
        body();
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(77);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user to drop to (setuid refused)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as nobody failed (its failures are printed above); status " << status;
}

}  // namespace testsupport
