// Time from process start to the main window shown, beside the same for a
// bare Qt Widgets window. The parent starts each kind as a child process and
// measures until the child reports its window as exposed.
#include "control/SclWindow.h"
#include "platform/Program.h"
#include "startup/Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
void ReportShown(QWidget* window) {
    // Exposed and painted once: the user sees it.
    while (!window->isVisible()) QApplication::processEvents();
    QApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
}

int Child(int argc, char** argv, bool zivo) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!zivo) {
        QWidget bare;
        bare.resize(920, 680);
        bare.show();
        ReportShown(&bare);
        return 0;
    }
    QTemporaryDir dir;
    QFile ini(dir.filePath("ZIVO.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[SYSTEM]\r\nLog To File = False\r\n");
    ini.close();
    plat::SetProgramFolder(dir.path());
    plat::SetEndProgramHandler([](int) {});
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
        p.waitForReadyRead(30000);
        times.push_back(t.nsecsElapsed() / 1e6);
        p.waitForFinished(30000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QString(argv[1]) == "child-zivo") return Child(argc, argv, true);
    if (argc > 1 && QString(argv[1]) == "child-bare") return Child(argc, argv, false);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QString::fromLocal8Bit(argv[0]);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const double zivo = MedianStartMs(self, "child-zivo", runs);
    const double bare = MedianStartMs(self, "child-bare", runs);
    std::printf("main window shown: %.1f ms (median of %d)\n", zivo, runs);
    std::printf("bare Qt window shown: %.1f ms\n", bare);
    std::printf("ratio: %.2f (aim: 1.5 or less)\n", zivo / bare);
    return 0;
}
