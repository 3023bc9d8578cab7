// Test entry: a headless Qt application wired as the program's main wires
// it, scripted dialogs and an end-program handler that records the request
// instead of leaving the process.
#include "common/ProgramState.h"
#include "common/TestSupport.h"
#include "platform/core/Registry.h"
#include "platform/serial/ComPorts.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"
#include "startup/app/Wiring.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace testsupport {
plat::ScriptedDialogs& Dialogs() {
    static plat::ScriptedDialogs dialogs;
    return dialogs;
}

namespace {
QObject* g_runningTest = nullptr;
}  // namespace

QObject* RunningTest() {
    if (!g_runningTest) g_runningTest = new QObject;
    return g_runningTest;
}
}  // namespace testsupport

namespace {
// Qt and the libraries under it keep files of their own: the file dialogs'
// history (QtProject.conf), font and shader caches, a runtime folder. Each
// test process keeps them in a folder of its own, made before anything
// starts, so that a test run changes nothing of the user's and tests beside
// each other do not share them. Child processes inherit the folders.
void KeepOwnFilesIn(const QString& folder) {
    const struct {
        const char* variable;
        const char* name;
    } places[] = {{"HOME", "home"},         {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& place : places) {
        const QString path = folder + "/" + place.name;
        QDir().mkpath(path);
        qputenv(place.variable, QFile::encodeName(path));
    }
    // Qt accepts a runtime folder only when no one else may enter it.
    QFile::setPermissions(folder + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Each test starts from the program-wide state of a fresh process, whether
// it runs alone (as ctest runs it), with the others or shuffled; what it
// started for its whole length (testsupport::RunningTest) ends with it, so
// that nothing of it acts in the next test.
class FreshProgramState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testsupport::ResetProgramState(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        delete testsupport::g_runningTest;
        testsupport::g_runningTest = nullptr;
    }
};

// A test that needs real time plays the program beside a processor that
// keeps its own time. On a user's machine the program runs at the normal
// priority; a test started at a low one (nice) beside a busy machine would
// hold the program back for seconds, far beyond anything the processor
// waits for. It returns to the normal priority where the system allows it
// (root, CAP_SYS_NICE, RLIMIT_NICE); threads and programs it starts inherit it.
void RealTimeTestsRunAtNormalPriority() {
    if (qEnvironmentVariableIsEmpty("ZIVO_TEST_REAL_TIME")) return;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && nice > 0) (void)::setpriority(PRIO_PROCESS, 0, 0);
}
}  // namespace

int main(int argc, char** argv) {
    RealTimeTestsRunAtNormalPriority();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir ownFiles;
    if (ownFiles.isValid()) KeepOwnFilesIn(ownFiles.path());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallWindowOpeners();
    plat::SetDialogService(&testsupport::Dialogs());
    plat::SetEndProgramHandler([](int) {});
    plat::SetDefaultComPortsEnabled(false);
    // Stored values stay with this process: tests neither read nor change
    // the user's own, nor those of tests running beside them.
    QTemporaryDir registryDir;
    plat::SetRegistryFile(registryDir.filePath("registry.ini"));
    // A click no user could make (hidden, outside the window, covered) fails
    // the test, and ends the program so that no wait holds on for that click.
    plat::SetRefusedClickHandler([](const QString& why) {
        ADD_FAILURE() << why.toStdString();
        plat::EndProgram(1);
    });
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProgramState);
    const int result = RUN_ALL_TESTS();
    // The windows the last test made go while the application object still
    // stands: Qt's own parts of a window cannot be taken down after it.
    plat::UnloadAllForms();
    return result;
}
