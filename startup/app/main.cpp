// Entry of the windowed program.
#include "control/ExitWindow.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"
#include "platform/widgets/Desktop.h"
#include "startup/IniWindow.h"
#include "startup/Startup.h"
#include "startup/app/Wiring.h"

#include <QApplication>
#include <QSessionManager>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {
// Without a display to connect to, Qt would end the program with a message
// about its platform plug-in; this says what is missing instead.
bool NoDisplayAtAll(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return false;
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
}  // namespace

int main(int argc, char** argv) {
    if (NoDisplayAtAll(argc, argv)) {
        std::fprintf(stderr,
                     "ZIVO_U2: there is no display to show the program's windows on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set). Start it from the desktop's menu or from a terminal of the desktop "
                     "session.\n");
        return 1;
    }
    QApplication app(argc, argv);
    plat::UseDesktopServices();
    // Hiding the last visible window (IR-only mode, first-run window) must not
    // end the program; only its own exits do.
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop matches the windows to the menu entry zivo-u2.desktop (and its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("zivo-u2"));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    plat::SetCommandLine(args.join(' '));
    plat::SetEndProgramHandler([](int code) {
        QApplication::exit(code);
        std::exit(code);
    });
    // A desktop's logout, kill or Ctrl+C ends the program as Exit answered
    // Yes does: the running work stops first.
    plat::EndProgramOnSignals();
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
        if (plat::WorkRunning()) StopWorkAndEndProgram(0);
    });
#endif
    InstallWindowOpeners();
    plat::ProgramFolder();
    ProvideIniFromPrototype();
    Main();
    if (plat::ProgramEnding()) return plat::ProgramExitCode();
    return QApplication::exec();
}
