// Shared helpers of the test programs.
#pragma once

#include "doubles/ScriptedDialogs.h"
#include "link/LineOwner.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace testsupport {

// The scripted dialogs every test program installs.
plat::ScriptedDialogs& Dialogs();

// The test's ports stand alone, as the platform layer gives them: no work of
// the program owns their line and the program's use guard is not asked
// (until the next test, which starts with it again).
inline void PortsStandAlone() { plat::SerialPort::SetUseGuard({}); }

// What the test does on the line itself, in place of the program's own work
// (a port set up as a connection leaves it, commands sent by the test): work
// on the line while the object lives, as only work may use the port.
class TestsOwnLineWork {
public:
    TestsOwnLineWork() : work_("the test's own work") {}

private:
    LineWork work_;
};

// Writes bytes to a file, creating folders as needed.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A test whose program folder is a temporary folder of its own, with the
// scripted dialogs cleared and the program's time scaled down.
class ProgramFolderTest : public ::testing::Test {
protected:
    explicit ProgramFolderTest(double timeScale) : timeScale_(timeScale) {}
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        plat::SetProgramFolder(dir_.path());
        plat::SetTimeScale(timeScale_);
        Dialogs().Clear();
    }
    QString Folder() const { return dir_.path(); }
    QString InFolder(const QString& name) const { return dir_.path() + "/" + name; }
    // The lines of the folder's LogFile.txt (status and trace lines in order).
    QStringList LogLines() const {
        return QString::fromLatin1(ReadFile(InFolder("LogFile.txt"))).split("\r\n", Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    double timeScale_;
};

// An object that the test entry deletes when the running test ends (made
// on first use): the owner of what a test starts for its whole length.
QObject* RunningTest();

// Runs action once condition() holds, polling from the event loop (for
// answering windows that a call under test shows and waits on). The poll
// belongs to the running test and ends with it, whether it ran or not. Its
// action may use the program's windows and values and what it holds by
// value; one that uses a test's locals is a When of their scope
// (common/When.h), which ends before they do.
inline void WhenReady(std::function<bool()> condition, std::function<void()> action) {
    auto* poll = new QTimer(RunningTest());
    QObject::connect(poll, &QTimer::timeout, [poll, condition, action] {
        if (!condition()) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(5);
}

// Presses a key as the user would: on the window's focused control, from
// which Qt passes a key the control does not use on to the window.
inline void PressKey(plat::Form& form, Qt::Key key) {
    QWidget* window = form.Widget();
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key);
}

// A pseudo-terminal linked as ComPorts/COMn of a program folder, so that the
// port scan finds a port there. The master stays open for the object's life.
class PtyPort {
public:
    PtyPort(const QString& folder, int number) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        QDir().mkpath(folder + "/ComPorts");
        const QString link = folder + QStringLiteral("/ComPorts/COM%1").arg(number);
        QFile::remove(link);
        QFile::link(QString::fromLocal8Bit(::ptsname(master_)), link);
    }
    ~PtyPort() { ::close(master_); }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

private:
    int master_ = -1;
};

// A reply limit for the main window's TIMEOUT box in tests that are not about
// time-outs: 2 s of real time at the test's time scale, or the longest the
// box takes. A loaded machine may hold an answer back for a while, and a late
// answer taken for silence makes the program rightly send again. Tests that
// wait for silence keep a short limit of their own.
inline QString GenerousReplyLimit() {
    return QString::number(std::min(65535, static_cast<int>(2000 / plat::TimeScale())));
}

inline QString SourcePath(const QString& relative) { return QStringLiteral(ZIVO_SOURCE_DIR) + "/" + relative; }

}  // namespace testsupport
