// Times the gamma window's Compute: 1024 entries per colour written into the
// grid and the curve redrawn, plus the chart alone and the bare computation.
// Usage: bench_gamma [repetitions] [--screenshot file.png]
#include "gamma/GmaWindow.h"
#include "gamma/core/GammaMath.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs the callable `repetitions` times and passes the run index, so each run can pick its own
// input. It prints the median, minimum and maximum in milliseconds. The median is the element at
// size/2 after sorting: with 50 runs it is ms[25], the upper of the two middle values. main only
// ever passes a positive count, so ms is never empty.
template <typename F>
void Time(const char* what, int repetitions, F&& run) {
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer t;
        t.start();
        run(i);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %8.3f ms  min %8.3f ms  max %8.3f ms  (%d runs)\n", what, ms[ms.size() / 2], ms.front(),
                ms.back(), repetitions);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int repetitions = 50;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // `--screenshot` takes the next argument as the file name. Any other argument that parses
        // to a positive integer sets the repetitions, and the rest are ignored. A trailing
        // `--screenshot` with no file falls to the else branch, parses to 0, and is ignored.
        if (a == "--screenshot" && i + 1 < argc) screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (a.toInt() > 0) repetitions = a.toInt();
    }
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());

    gma::GmaWindow& w = gma::GMA();
    w.Show();
    // Pending show and layout events are handled here, before the first timed run.
    plat::DoEvents();

    // The runs cycle through these four values with i % 4, so consecutive computes never repeat
    // the previous gamma.
    static const char* const gammas[] = {"2.2", "1.8", "0.45", "2.4"};
    Time("Compute, all three colours (grid + chart)", repetitions, [&](int i) {
        w.txtGamma->SetText(gammas[i % 4]);
        w.cmdCompute_Click();
    });
    // The two timings that follow run with OptColor[2] selected.
    w.OptColor[2].SetValue(true);
    Time("Compute, one colour (grid + chart)", repetitions, [&](int i) {
        w.txtGamma->SetText(gammas[i % 4]);
        w.cmdCompute_Click();
    });
    Time("Compute, then paint the window", repetitions, [&](int i) {
        w.txtGamma->SetText(gammas[i % 4]);
        w.cmdCompute_Click();
        w.Widget()->repaint();
    });
    // The argument cycles 1, 2, 3 with the run index.
    Time("BuildGraph alone", repetitions, [&](int i) { w.BuildGraph(1 + i % 3); });
    Time("ComputeGamma alone (no widgets)", repetitions, [&](int i) {
        gma::ComputeInput in;
        in.scalarText = gammas[i % 4];
        // Reading one entry into a volatile keeps the result in use, so the computation is not
        // dropped as unused.
        volatile int sink = gma::ComputeGamma(in).entries[512];
        (void)sink;
    });

    // Selects OptColor[0], empties both gamma boxes, computes and paints, then saves a grab of the
    // window and reports whether the save succeeded.
    if (!screenshot.isEmpty()) {
        w.OptColor[0].SetValue(true);
        w.txtGamma->SetText(QString());
        w.txtDSPgamma->SetText(QString());
        w.cmdCompute_Click();
        w.Widget()->repaint();
        plat::DoEvents();
        const bool ok = w.Widget()->grab().save(screenshot);
        std::printf("screenshot %s: %s\n", qPrintable(screenshot), ok ? "written" : "FAILED");
    }
    return 0;
}
