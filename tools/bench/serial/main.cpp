// Round trip of one query and its reply over a pseudo-terminal:
//   bare  - two file descriptors and poll(), no event loop, the reply
//           written back at once: what the kernel costs;
//   port  - the program's serial port (termios port, receive events from the
//           Qt event loop) against the emulated processor on the master.
// Prints microseconds per exchange for each and their ratio.
// Usage: bench_serial [exchanges]   (default 2000)
#include "platform/Program.h"
#include "platform/TermiosSerialPort.h"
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

const QByteArray kQuery("\x02" "2003A1\0\x03", 9);

// Reads from fd until an ETX came.
bool ReadPacket(int fd) {
    char buf[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == 3) return true;
    }
}

double BareRoundTripUs(int exchanges) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B19200);
    ::tcsetattr(slave, TCSANOW, &tio);
    const QByteArray reply = vidrex::Processor::ResultReply("A1", "1");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < exchanges; ++i) {
        if (::write(slave, kQuery.constData(), kQuery.size()) != kQuery.size() || !ReadPacket(master)) return -1;
        if (::write(master, reply.constData(), reply.size()) != reply.size() || !ReadPacket(slave)) return -1;
    }
    const double us = clock.nsecsElapsed() / 1000.0 / exchanges;
    ::close(slave);
    ::close(master);
    return us;
}

double PortRoundTripUs(int exchanges) {
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    vidrex::Config config;
    config.poweredOn = true;
    vidrex::Processor processor(config);
    vidrex::PtyLine line(processor);
    if (!line.open() || !line.linkAs(dir.path() + "/ComPorts/COM1")) return -1;
    plat::TermiosSerialPort port;
    port.setCommPort(1);
    port.setSettings("19200,n,8,1");
    port.setHandshaking(plat::Handshaking::RtsCts);
    port.setRThreshold(1);
    bool replied = false;
    port.OnComm = [&](int ev) {
        if (ev == plat::comm::EvReceive && port.input().contains('\x03')) replied = true;
    };
    if (!port.open()) return -1;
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
    return 0;
}
