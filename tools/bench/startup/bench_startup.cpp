// Time from process start to the main window shown, beside the same for a
// bare Qt Widgets window. The parent starts each kind as a child process and
// measures until the child reports its window as exposed.
#include "control/SclWindow.h"
#include "platform/serial/ComPorts.h"
#include "platform/core/Program.h"
#include "startup/Startup.h"
#include "startup/app/Wiring.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <vector>

namespace {
void ReportShown(QWidget* window) {
    // Exposed and painted once: the user sees it.
    while (!window->isVisible()) QApplication::processEvents();
    QApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
}

enum class Kind { Zivo, Bare, BareWithText };

int Child(int argc, char** argv, Kind kind) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (kind != Kind::Zivo) {
        QWidget bare;
        bare.resize(920, 680);
        // One line of text loads the fonts, which every real window needs.
        QLabel label(kind == Kind::BareWithText ? "Utility Program" : "", &bare);
        bare.show();
        ReportShown(&bare);
        return 0;
    }
    QTemporaryDir dir;
    QFile ini(dir.filePath("ZIVO.ini"));
    ini.open(QIODevice::WriteOnly);
    // A known processor, so start-up does not identify it, and one port: a
    // pseudo-terminal linked as COM1 (the machine's own devices stay alone).
    ini.write("[SYSTEM]\r\nLog To File = False\r\nModel = KTL8\r\nCurrent Firmware = 1.11\r\n");
    ini.close();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    QDir().mkpath(dir.filePath("ComPorts"));
    QFile::link(QString::fromLocal8Bit(::ptsname(master)), dir.filePath("ComPorts/COM1"));
    plat::SetDefaultComPortsEnabled(false);
    plat::SetProgramFolder(dir.path());
    // The program's own pauses (the port scan window shows its result for
    // 2 s before the main window appears, message countdowns, reply
    // time-outs) are shrunk, so that the figure is the program's work.
    plat::SetTimeScale(0.001);
    plat::SetEndProgramHandler([](int) {});
    InstallWindowOpeners();
    Main();
    ReportShown(SCL().Widget());
    return 0;
}

double MedianStartMs(const QString& self, const QString& mode, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(self, {mode});
        if (!p.waitForReadyRead(30000)) {
            std::fprintf(stderr, "%s: no window within 30 s\n", qPrintable(mode));
            p.kill();
            p.waitForFinished();
            continue;
        }
        times.push_back(t.nsecsElapsed() / 1e6);
        p.waitForFinished(30000);
    }
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QString(argv[1]) == "child-zivo") return Child(argc, argv, Kind::Zivo);
    if (argc > 1 && QString(argv[1]) == "child-bare") return Child(argc, argv, Kind::Bare);
    if (argc > 1 && QString(argv[1]) == "child-text") return Child(argc, argv, Kind::BareWithText);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QString::fromLocal8Bit(argv[0]);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const double zivo = MedianStartMs(self, "child-zivo", runs);
    const double bare = MedianStartMs(self, "child-bare", runs);
    const double text = MedianStartMs(self, "child-text", runs);
    std::printf("main window shown: %.1f ms (median of %d; the program's own pauses, such as the port scan window's 2 s, shrunk to 0.1%%)\n", zivo, runs);
    std::printf("bare Qt window shown: %.1f ms\n", bare);
    std::printf("ratio: %.2f (aim: 1.5 or less)\n", zivo / bare);
    std::printf("bare Qt window with one label (fonts loaded): %.1f ms, ratio %.2f\n", text, zivo / text);
    return 0;
}
