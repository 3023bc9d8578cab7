// The bare pseudo-terminal round trip that the link and serial benchmarks
// set their own figures beside: a query one way, the processor's reply back.
#pragma once

#include "vidrex-sim/Processor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace benchcommon {

inline const QByteArray kQuery("\x02" "2003A1\0\x03", 9);

// Reads from fd until an ETX came.
inline bool ReadPacket(int fd) {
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

inline double BareRoundTripUs(int exchanges) {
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

}  // namespace benchcommon
