// Time from process start to the main window shown: as a user waits for it,
// with the program's own pauses as they are (the port scan window shows its
// result for 2 s), and the program's own work, with the pauses shrunk and
// left out, beside the same for a bare Qt Widgets window. The parent starts
// each kind as a child process and measures until the child reports its
// window as exposed.
#include "control/SclWindow.h"
#include "link/PortList.h"
#include "platform/core/Program.h"
#include "platform/serial/ComPorts.h"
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
#include <unistd.h>
#include <vector>

namespace {
void ReportShown(QWidget* window) {
    // Exposed and painted once: the user sees it.
    while (!window->isVisible()) QApplication::processEvents();
    QApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
}

enum class Kind { Zivo, ZivoAsUsed, Bare, BareWithText };

// For the program's own work, its pauses (the port scan window shows its
// result for 2 s before the main window appears, message countdowns, reply
// time-outs) are shrunk to the shortest wait there is (1 ms).
constexpr double kTimeScale = 0.0005;

// The program folder every start of the program uses, made once: a known
// processor, so start-up does not identify it, and one port, a
// pseudo-terminal linked as COM1 (the machine's own devices stay alone).
struct ProgramFolder {
    QTemporaryDir dir;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ProgramFolder() {
        QFile ini(dir.filePath("ZIVO.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[SYSTEM]\r\nLog To File = False\r\nModel = KTL8\r\nCurrent Firmware = 1.11\r\n");
        ini.close();
        ::grantpt(master);
        ::unlockpt(master);
        QDir().mkpath(dir.filePath("ComPorts"));
        QFile::link(QString::fromLocal8Bit(::ptsname(master)), dir.filePath("ComPorts/COM1"));
    }
    ~ProgramFolder() { ::close(master); }
};

int Child(int argc, char** argv, Kind kind) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (kind == Kind::Bare || kind == Kind::BareWithText) {
        QWidget bare;
        bare.resize(920, 680);
        // One line of text loads the fonts, which every real window needs.
        QLabel label(kind == Kind::BareWithText ? "Utility Program" : "", &bare);
        bare.show();
        ReportShown(&bare);
        return 0;
    }
    plat::SetDefaultComPortsEnabled(false);
    plat::SetProgramFolder(QString::fromLocal8Bit(argv[2]));
    if (kind == Kind::Zivo) plat::SetTimeScale(kTimeScale);
    plat::SetEndProgramHandler([](int) {});
    InstallWindowOpeners();
    Main();
    ReportShown(SCL().Widget());
    return 0;
}

// Milliseconds from starting the child until it reports its window shown;
// a negative value when it reported nothing within 30 s.
double StartMs(const QString& self, const QStringList& arguments) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(self, arguments);
    if (!p.waitForReadyRead(30000)) {
        std::fprintf(stderr, "%s: no window within 30 s\n", qPrintable(arguments.first()));
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished(30000);
    return ms;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QString(argv[1]) == "child-zivo") return Child(argc, argv, Kind::Zivo);
    if (argc > 1 && QString(argv[1]) == "child-zivo-as-used") return Child(argc, argv, Kind::ZivoAsUsed);
    if (argc > 1 && QString(argv[1]) == "child-bare") return Child(argc, argv, Kind::Bare);
    if (argc > 1 && QString(argv[1]) == "child-text") return Child(argc, argv, Kind::BareWithText);
    // A screen of a desktop's size (the offscreen platform's own is 800 x 800,
    // smaller than the main window, which start-up would then report in the
    // trace box).
    QTemporaryDir screenDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QFile screen(screenDir.filePath("screen.json"));
        screen.open(QIODevice::WriteOnly);
        screen.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080, )"
                     R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        screen.close();
        qputenv("QT_QPA_PLATFORM", QFile::encodeName("offscreen:configfile=" + screen.fileName()));
    }
    const QString self = QString::fromLocal8Bit(argv[0]);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const ProgramFolder folder;
    // The scan window's pause lasts at least this long in every start (a
    // wait never ends before its time); the program's work is the time to
    // its window less the pause. Any slack of the pause's timer still counts
    // as the program's.
    plat::SetTimeScale(kTimeScale);
    const double pauseMs = plat::ScaledMs(kScanResultShownMs);
    // The kinds take turns, so that a change of the machine's load during
    // the runs falls on all of them alike; each round's ratio is taken
    // within the round.
    // A start as a user waits for it takes the pauses' seconds: fewer rounds.
    const int asUsedRuns = std::min(runs, 5);
    std::vector<double> asUsed, zivo, bare, text, ratios, textRatios;
    for (int i = 0; i < runs; ++i) {
        const double u = i < asUsedRuns ? StartMs(self, {"child-zivo-as-used", folder.dir.path()}) : 0;
        const double z = StartMs(self, {"child-zivo", folder.dir.path()}), b = StartMs(self, {"child-bare"}),
                     t = StartMs(self, {"child-text"});
        if (u < 0 || z < 0 || b <= 0 || t <= 0) continue;
        if (i < asUsedRuns) asUsed.push_back(u);
        zivo.push_back(z);
        bare.push_back(b);
        text.push_back(t);
        ratios.push_back((z - pauseMs) / b);
        textRatios.push_back((z - pauseMs) / t);
    }
    std::printf("main window shown, as a user waits for it: %.1f ms (median of %zu), the port scan window's "
                "pause of %d ms included\n",
                Median(asUsed), asUsed.size(), kScanResultShownMs);
    std::printf("the program's own work: %.1f ms (median of %zu; its time to the window at the time scale %g, "
                "less the %.0f ms its pause then lasts)\n",
                Median(zivo) - pauseMs, zivo.size(), kTimeScale, pauseMs);
    std::printf("bare Qt window shown: %.1f ms\n", Median(bare));
    std::printf("ratio: %.2f (median of the rounds' ratios of the program's work to the bare window's; "
                "aim: 1.5 or less)\n",
                Median(ratios));
    std::printf("bare Qt window with one label (fonts loaded): %.1f ms, ratio %.2f\n", Median(text), Median(textRatios));
    return 0;
}
