// Device-link timings against the emulated processor on a pseudo-terminal.
//
//   exchange - the program's own query/reply transaction (QuerySetting with
//              its trace lines, reply timer and receive event) beside the
//              bare pseudo-terminal round trip of the same packets (two file
//              descriptors and poll(), reply written at once); prints both
//              in microseconds and their ratio.
//   search   - a search whose processor answers only at the last speed of
//              the plan (plan 2: one port, all six speeds, processor at
//              38400), beside the sum of the reply time-outs the probes before
//              it are allowed (5 speeds x MAXRETRY 1 x TIMEOUT 250 ms); prints
//              both in milliseconds and their ratio (aim: 1.1 or less).
//
// Usage: bench_link [exchanges]   (default 500)
#include "bench/common/BareRoundTrip.h"
#include "control/SclWindow.h"
#include "doubles/ScriptedDialogs.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/Packets.h"
#include "link/PortList.h"
#include "link/PortServices.h"
#include "platform/core/Program.h"
#include "platform/serial/TermiosSerialPort.h"
#include "startup/Globals.h"
#include "startup/Startup.h"
#include "startup/helpers/Helpers.h"
#include "vidrex-sim/Processor.h"
#include "vidrex-sim/PtyLine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using benchcommon::BareRoundTripUs;
using benchcommon::kQuery;
using benchcommon::ReadPacket;

// A program folder whose COM1 is the emulated processor.
struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<vidrex::Processor> sim;
    std::unique_ptr<vidrex::PtyLine> line;
    bool Start(int baud) {
        plat::SetProgramFolder(dir.path());
        InitCtrlCharNames();
        InitDefaults();
        LogToFile = false;
        vidrex::Config config;
        config.baud = baud;
        config.poweredOn = true;
        sim = std::make_unique<vidrex::Processor>(config);
        line = std::make_unique<vidrex::PtyLine>(*sim);
        QString error;
        if (!line->open(&error) || !line->linkAs(dir.path() + "/ComPorts/COM1", &error)) {
            std::fprintf(stderr, "pseudo-terminal: %s\n", qPrintable(error));
            return false;
        }
        SCL().SetPort(std::make_unique<plat::TermiosSerialPort>());
        MaxPorts = 1;
        FillPortList();
        return SCL().lstPort.ListCount() == 2;
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    plat::ScriptedDialogs dialogs;
    plat::SetDialogService(&dialogs);
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;

    const double bare = BareRoundTripUs(exchanges);

    Bench bench;
    if (!bench.Start(19200)) return 1;
    SclWindow& scl = SCL();
    scl.txtPort.SetText("COM1");
    scl.txtCrntSpeed.SetText("19200");
    ReopenComPort();
    QuerySetting("A1");  // warm-up
    // Each exchange prepends two lines to the trace box "Details"; its text
    // is emptied before each exchange in the first run, so that run shows
    // the link's own cost, and left to grow in the second.
    QElapsedTimer clock;
    int failures = 0;
    for (const bool growingTrace : {false, true}) {
        scl.D1.SetText(QString());
        clock.restart();
        for (int i = 0; i < exchanges; ++i) {
            if (!growingTrace) scl.D1.SetText(QString());
            QuerySetting("A1");
            if (ReplyTimedOut || PowerState != QLatin1String("ON")) ++failures;
        }
        const double program = clock.nsecsElapsed() / 1000.0 / exchanges;
        std::printf("exchange: program %.1f us, bare pty %.1f us, ratio %.2f (%d exchanges, trace box %s, %d failed)\n",
                    program, bare, bare > 0 ? program / bare : 0.0, exchanges,
                    growingTrace ? "growing" : "emptied", failures);
    }

    // The search: the processor listens at the last speed of the table.
    ClosePort();
    bench.sim->config().baud = 38400;
    Bench searchBench;
    bench.line.reset();
    bench.sim.reset();
    if (!searchBench.Start(38400)) return 1;
    scl.lstPort.SetListIndex(1);
    scl.lstRate.SetListIndex(0);
    scl.txtOrigSpeed.SetText(QString());
    clock.restart();
    const bool found = FindDevice(2);
    const double searchMs = clock.nsecsElapsed() / 1e6;
    const int probesBefore = scl.lstRate.ListCount() - 2;
    const double allowedMs = probesBefore * 1 * ReplyTimeoutMs();
    std::printf("search:   found %s at %s after %.0f ms; time-outs of the %d probes before it %.0f ms; ratio %.2f\n",
                found ? "yes" : "no", qPrintable(scl.txtCrntSpeed.Text()), searchMs, probesBefore, allowedMs,
                searchMs / allowedMs);
    return found && failures == 0 ? 0 : 1;
}
