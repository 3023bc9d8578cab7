// Time of the IR window's Gen ALL for a command catalogue, per code, for each
// of its three outputs. The CCF run includes the converter when it is built
// beside this program (its time is measured until the CCF file is written).
// Usage: bench_irgen_window [ZIVO.ini] [runs]   (default: the sample catalogue, 5 runs)
#include "control/Buttons.h"
#include "doubles/ScriptedDialogs.h"
#include "irgen/IrgWindow.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/IniFile.h"
#include "startup/helpers/Records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Counts '\n' bytes. An unreadable file gives 0, and a last line without a newline is not counted.
int CountLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(f.readAll().count('\n'));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString iniPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZIVO_SAMPLE_INI);
    // A non-numeric runs argument gives atoi 0, which max raises to 1.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    // File dialogs are answered from the scripted queue filled before each run.
    plat::ScriptedDialogs dialogs;
    plat::SetDialogService(&dialogs);
    plat::SetEndProgramHandler([](int) {});

    QFile ini(iniPath);
    if (!ini.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(iniPath));
        return 1;
    }
    const QByteArray text = ini.readAll();
    ReadIniText(text, 1);
    ReadIniText(text, 2);

    const QString converter = QCoreApplication::applicationDirPath() + "/irloom";
    // If no irloom is built beside this program, or the copy fails, the CCF output is skipped
    // below.
    const bool haveConverter = QFile::copy(converter, dir.filePath("irloom"));

    ShowIrWindow();
    IrgWindow& w = IRG();
    std::printf("catalogue %s: %d commands\n", qPrintable(iniPath), Commands.Count());

    const char* const names[] = {"codes.txt", "codes.hex", "codes.ccf"};
    for (const char* name : names) {
        const bool ccf = QString(name).endsWith(".ccf");
        if (ccf && !haveConverter) {
            std::printf("%-10s skipped: no converter beside this program\n", name);
            continue;
        }
        std::vector<double> perCode;
        int codes = 0;
        for (int run = 0; run < runs; ++run) {
            // Each run starts from an empty script and queues this output's path as the file the
            // dialog is answered with.
            dialogs.Clear();
            dialogs.QueueFile(dir.filePath(name));
            QElapsedTimer t;
            t.start();
            w.cmdGenAll.PerformClick();
            // The converter runs as its own process after the click returns, so the clock keeps
            // running, polling, until the process is no longer running.
            if (ccf) plat::WaitWhile([] { return ConverterProcess().Running(); }, plat::Wake::Polling);
            const double ms = t.nsecsElapsed() / 1e6;
            // The CCF count comes from codes.txt, which the first pass of the loop wrote. The
            // other outputs are taken as two lines per code: for example, 200 lines gives 100
            // codes.
            codes = ccf ? CountLines(dir.filePath("codes.txt")) : CountLines(dir.filePath(name)) / 2;
            // A run that wrote no codes adds no sample. If every run is empty, the output is
            // reported as "no codes written".
            if (codes > 0) perCode.push_back(ms / codes);
            if (!dialogs.Messages().isEmpty()) std::printf("  message: %s\n", qPrintable(dialogs.Messages().first()));
        }
        std::sort(perCode.begin(), perCode.end());
        if (perCode.empty()) {
            std::printf("%-10s no codes written\n", name);
            continue;
        }
        // The code count printed is the one from the last run.
        std::printf("%-10s %4d codes  median %.3f ms/code  best %.3f ms/code  (%d runs)\n", name, codes,
                    perCode[perCode.size() / 2], perCode.front(), runs);
    }
    return 0;
}
