// Round trip of one query and its reply over a pseudo-terminal:
//   bare  - two file descriptors and poll(), no event loop, the reply
//           written back at once: what the kernel costs;
//   port  - the program's serial port (termios port, receive events from the
//           Qt event loop) against the emulated processor on the master.
// Prints microseconds per exchange for each and their ratio; then what the
// emulator's paced line carries in a second at 19200 baud beside the 1920
// bytes a second the line's speed allows.
// Usage: bench_serial [exchanges]   (default 2000)
#include "bench/common/BareRoundTrip.h"
#include "platform/core/Program.h"
#include "platform/serial/TermiosSerialPort.h"
#include "vidrex-sim/Processor.h"
#include "vidrex-sim/PtyLine.h"

#include <QCoreApplication>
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

// The emulated processor on a pseudo-terminal linked as COM1 of a folder of
// its own, and the program's port on COM1 at 19200 baud.
struct EmulatedLine {
    explicit EmulatedLine(const vidrex::Config& config) : processor(config), line(processor) {
        plat::SetProgramFolder(dir.path());
        port.setCommPort(1);
        port.setSettings("19200,n,8,1");
    }
    bool Open() { return line.open() && line.linkAs(dir.path() + "/ComPorts/COM1") && port.open(); }
    QTemporaryDir dir;
    vidrex::Processor processor;
    vidrex::PtyLine line;
    plat::TermiosSerialPort port;
};

double PortRoundTripUs(int exchanges) {
    vidrex::Config config;
    config.poweredOn = true;
    EmulatedLine emulated(config);
    plat::TermiosSerialPort& port = emulated.port;
    port.setHandshaking(plat::Handshaking::RtsCts);
    port.setRThreshold(1);
    bool replied = false;
    port.setOnComm([&](int ev) {
        if (ev == plat::comm::EvReceive && port.input().contains('\x03')) replied = true;
    });
    if (!emulated.Open()) return -1;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < exchanges; ++i) {
        replied = false;
        port.output(kQuery);
        QElapsedTimer limit;
        limit.start();
        while (!replied) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (limit.elapsed() > 1000) return -1;
        }
    }
    return clock.nsecsElapsed() / 1000.0 / exchanges;
}

// Bytes a second that the emulator's paced line takes from a port at 19200
// baud (the processor at another speed counts them and answers nothing).
double PacedLineBytesPerSecond(int ms) {
    vidrex::Config config;
    config.baud = 14400;
    config.linePaced = true;
    EmulatedLine emulated(config);
    if (!emulated.Open()) return -1;
    emulated.port.output(QByteArray(2 * ms * 1920 / 1000 + 1000, 'y'));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return emulated.processor.bytesIgnoredAtWrongSpeed() * 1000.0 / clock.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const double bare = BareRoundTripUs(exchanges);
    const double port = PortRoundTripUs(exchanges);
    if (bare <= 0 || port <= 0) {
        std::fprintf(stderr, "bench_serial: an exchange failed\n");
        return 1;
    }
    std::printf("exchanges:                 %d\n", exchanges);
    std::printf("bare pty round trip:       %8.1f us\n", bare);
    std::printf("port + emulator exchange:  %8.1f us\n", port);
    std::printf("ratio port / bare:         %8.2f\n", port / bare);
    const double paced = PacedLineBytesPerSecond(1000);
    if (paced < 0) {
        std::fprintf(stderr, "bench_serial: the paced line did not open\n");
        return 1;
    }
    std::printf("paced line at 19200 baud:  %8.0f bytes/s of 1920 (%.0f %%)\n", paced, 100.0 * paced / 1920.0);
    return 0;
}
