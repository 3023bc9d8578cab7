#include "platform/serial/TermiosSerialPort.h"

#include "platform/serial/ComPorts.h"
#include "platform/serial/Termios2.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {
namespace {
QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

TermiosSerialPort::TermiosSerialPort(QObject* parent) : SerialPort(parent) {}

TermiosSerialPort::~TermiosSerialPort() {
    if (portOpen()) closeUnguarded();
}

QString TermiosSerialPort::driverDevicePath(int number) const {
    return fd_ >= 0 ? path_ : ComPortDevice(number);
}

bool TermiosSerialPort::driverOpen(int number) {
    QString why;
    const QString path = ComPortDevice(number, &why);
    if (path.isEmpty()) {
        if (why.isEmpty())
            fail(SerialError::InvalidPort, QStringLiteral("Invalid Port Number"));
        else
            fail(SerialError::DeviceUnavailable, why);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A ttyS node without a UART behind it is no port, also for a user
        // who may not open it.
        if ((err == EACCES || err == EPERM) && NoUartBehind(path))
            fail(SerialError::DeviceUnavailable, QStringLiteral("No serial hardware at %1").arg(path));
        else if (err == EACCES || err == EPERM)
            fail(SerialError::PermissionDenied, PermissionDeniedText(path));
        else if (err == EBUSY)
            fail(SerialError::PortInUse, QStringLiteral("%1 is in use by another program").arg(path));
        else if (err == ENOENT || err == ENODEV || err == ENXIO || err == EIO)
            fail(SerialError::DeviceUnavailable, QStringLiteral("No device at %1 (%2)").arg(path, ErrnoText(err)));
        else
            fail(SerialError::IoError, QStringLiteral("%1: %2").arg(path, ErrnoText(err)));
        return false;
    }
    // Two locks: the advisory lock holds against every other program that
    // asks, TIOCEXCL against plain opens by non-root users.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        fail(SerialError::PortInUse, QStringLiteral("%1 is in use by another program").arg(path));
        return false;
    }
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        ::close(fd);
        fail(SerialError::DeviceUnavailable, QStringLiteral("%1 is not a serial port (%2)").arg(path, ErrnoText(err)));
        return false;
    }
    // ttyS nodes exist for every possible UART; one without hardware behind
    // it is not a port.
    struct serial_struct info {};
    if (::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN) {
        ::close(fd);
        fail(SerialError::DeviceUnavailable, QStringLiteral("No serial hardware at %1").arg(path));
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    ::tcflush(fd, TCIOFLUSH);  // nothing left over from an earlier user
    fd_ = fd;
    path_ = path;
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
        writeNotifier_->setEnabled(false);
        writable();
    });
    return true;
}

bool TermiosSerialPort::driverConfigure(const LineSettings& line, Handshaking hs) {
    struct termios tio {};
    if (::tcgetattr(fd_, &tio) != 0) {
        fail(SerialError::IoError, QStringLiteral("%1: %2").arg(path_, ErrnoText(errno)));
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (line.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    if (line.parity == 'e') tio.c_cflag |= PARENB;
    if (line.parity == 'o') tio.c_cflag |= PARENB | PARODD;
    if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (hs == Handshaking::RtsCts) tio.c_cflag |= CRTSCTS;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // The speed goes by number for both directions, whatever the rate: a
    // rate without a Bxxxx constant (14400) leaves the input speed in a form
    // that cfsetispeed does not replace, and the port would keep receiving
    // at the old rate.
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0 || !termios2::SetLineSpeed(fd_, line.baud)) {
        fail(SerialError::BadSettings,
             QStringLiteral("%1 does not take %2 baud (%3)").arg(path_).arg(line.baud).arg(ErrnoText(errno)));
        return false;
    }
    return true;
}

void TermiosSerialPort::driverClose() {
    // The close may come from inside a notifier's own signal (a loss found
    // while reading or writing): disable them now, delete them later.
    for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
        if (!n) continue;
        n->setEnabled(false);
        n->deleteLater();
    }
    readNotifier_ = nullptr;
    writeNotifier_ = nullptr;
    if (fd_ >= 0) {
        // The exclusive flag belongs to the tty, not to this descriptor: a
        // pseudo-terminal outlives the close and would stay locked.
        ::ioctl(fd_, TIOCNXCL);
        ::tcflush(fd_, TCIFLUSH);
        ::close(fd_);
    }
    fd_ = -1;
}

void TermiosSerialPort::onReadable() {
    QByteArray bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EOF on a tty is a hang-up; EIO a vanished device.
        const QString why = n == 0 ? QStringLiteral("hang-up") : ErrnoText(errno);
        if (!bytes.isEmpty()) received(bytes);
        deviceLost(why);
        return;
    }
    received(bytes);
}

void TermiosSerialPort::driverPollInput() {
    if (fd_ < 0) return;
    struct pollfd pfd {fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && pfd.revents != 0) onReadable();
}

void TermiosSerialPort::driverDiscardInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

qint64 TermiosSerialPort::driverWrite(const char* data, qint64 n) {
    for (;;) {
        const ssize_t w = ::write(fd_, data, static_cast<size_t>(n));
        if (w >= 0) return w;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        deviceLost(ErrnoText(errno));
        return -1;
    }
}

int TermiosSerialPort::driverOutCount() const {
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &count) != 0) return 0;
    return count;
}

void TermiosSerialPort::driverDiscardOutput() {
    if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
}

bool TermiosSerialPort::driverReadCts(bool* cts) {
    int lines = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &lines) != 0) return false;
    *cts = (lines & TIOCM_CTS) != 0;
    return true;
}

void TermiosSerialPort::driverWantWrite(bool on) {
    if (writeNotifier_) writeNotifier_->setEnabled(on);
}

}  // namespace plat
