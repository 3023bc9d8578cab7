// Entry of the windowed program.
#include "platform/Desktop.h"
#include "platform/Program.h"
#include "startup/IniWindow.h"
#include "startup/Startup.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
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
    plat::ProgramFolder();
    ProvideIniFromPrototype();
    Main();
    if (plat::ProgramEnding()) return plat::ProgramExitCode();
    return QApplication::exec();
}
