// Time of RefreshSettings(7) for the sample catalogue against the processor
// emulator answering at once, beside the number of exchanges it makes times
// the time of one bare query exchange of the program on the same line.
//
//   bench_control [--pty] [runs]
//
// Without --pty the emulator sits behind the in-process fake port; with it,
// on a pseudo-terminal that the program opens as COM1 through ComPorts/COM1.
#include "control/SclWindow.h"
#include "control/SettingsGrid.h"
#include "doubles/FakeSerialPort.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "platform/core/Program.h"
#include "platform/serial/TermiosSerialPort.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "vidrex-sim/Processor.h"
#include "vidrex-sim/ProcessorThread.h"
#include "vidrex-sim/PtyLine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    bool pty = false;
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--pty") pty = true;
        else runs = std::max(1, QByteArray(argv[i]).toInt());
    }

    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    plat::SetEndProgramHandler([](int) {});
    LogToFile = false;
    const QByteArray ini = ReadAll(QStringLiteral(ZIVO_SOURCE_DIR "/samples/ZIVO.ini"));
    if (ini.isEmpty()) {
        std::fprintf(stderr, "samples/ZIVO.ini not found\n");
        return 1;
    }
    ReadIniText(ini, 1);
    ReadIniText(ini, 2);

    vidrex::Config config;
    config.poweredOn = true;
    config.baud = 19200;
    const vidrex::CommandTable table = vidrex::ParseCommandTable(QString::fromLatin1(ini));
    // On the pseudo-terminal the processor runs on this thread, behind the
    // fake port on a thread of its own.
    std::unique_ptr<vidrex::Processor> ptySim;
    vidrex::ProcessorThread fakeSim;
    std::unique_ptr<vidrex::PtyLine> line;

    SclWindow& w = SCL();
    if (pty) {
        ptySim = std::make_unique<vidrex::Processor>(config, table);
        line = std::make_unique<vidrex::PtyLine>(*ptySim);
        QString error;
        if (!line->open(&error) || !line->linkAs(dir.path() + "/ComPorts/COM1", &error)) {
            std::fprintf(stderr, "pseudo-terminal: %s\n", qPrintable(error));
            return 1;
        }
        w.SetPort(std::make_unique<plat::TermiosSerialPort>());
    } else {
        auto port = std::make_unique<plat::FakeSerialPort>();
        fakeSim = vidrex::ProcessorThread(config, table);
        vidrex::AttachToFake(fakeSim, *port);
        w.SetPort(std::move(port));
    }
    AttachLinkEvents();
    w.P1().setCommPort(1);
    w.P1().setSettings("19200,n,8,1");
    w.P1().setRThreshold(1);
    if (!w.P1().open()) {
        std::fprintf(stderr, "port: %s\n", qPrintable(w.P1().lastErrorText()));
        return 1;
    }
    w.txtPort.SetText("COM1");
    w.txtCrntSpeed.SetText("19200");
    w.txtTO.SetText("1000");
    w.DeviceModel.SetText("KTL6");
    PowerState = "ON";
    BuildSettingsGrid();

    // Exchanges of one refresh: the four selections and every readable label.
    int exchanges = 4;
    for (const CommandRecord& row : Commands)
        if (row.LabelIndex != 0 && !row.WriteOnly) ++exchanges;

    RefreshSettings(7);  // warm-up
    std::vector<double> refresh, bare;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        RefreshSettings(7);
        refresh.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        for (int i = 0; i < exchanges; ++i) QuerySetting("B0", 1);
        bare.push_back(t.nsecsElapsed() / 1e6 / exchanges);
    }
    const double refreshMs = Median(refresh);
    const double bareMs = Median(bare);
    std::printf("line: %s, sample catalogue, %d runs (medians)\n", pty ? "pseudo-terminal" : "in-process fake port",
                runs);
    std::printf("RefreshSettings(7):              %8.2f ms\n", refreshMs);
    std::printf("exchanges x bare exchange:       %8.2f ms  (%d x %.3f ms)\n", exchanges * bareMs, exchanges, bareMs);
    std::printf("ratio:                           %8.2f\n", refreshMs / (exchanges * bareMs));
    return 0;
}
