// Starts the program in a given program folder and writes every visible
// top-level window to <prefix>-<window name>.png.
#include "platform/Events.h"
#include "platform/Program.h"
#include "startup/Startup.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zivo_shot <program folder> <output prefix> [command line...]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    plat::SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    QStringList rest;
    for (int i = 3; i < argc; ++i) rest << QString::fromLocal8Bit(argv[i]);
    plat::SetCommandLine(rest.join(' '));
    plat::SetEndProgramHandler([](int) {});
    Main();
    plat::WaitFor([] { return false; }, 300);
    int written = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName().isEmpty()) continue;
        const QString file = QString::fromLocal8Bit(argv[2]) + "-" + w->objectName() + ".png";
        if (w->grab().save(file)) {
            std::printf("%s\n", qPrintable(file));
            ++written;
        }
    }
    return written > 0 ? 0 : 1;
}
