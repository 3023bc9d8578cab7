// Test entry: a headless Qt application, scripted dialogs and an end-program
// handler that records the request instead of leaving the process.
#include "common/TestSupport.h"
#include "platform/ComPorts.h"
#include "platform/Controls.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {
plat::ScriptedDialogs& Dialogs() {
    static plat::ScriptedDialogs dialogs;
    return dialogs;
}
}  // namespace testsupport

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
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
    return RUN_ALL_TESTS();
}
