#include "vidrex-sim/PtyLine.h"

#include "platform/core/Program.h"
#include "platform/serial/Termios2.h"
#include "vidrex-sim/Processor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vidrex {
namespace {
// How often a line without an open far end looks for the program opening it.
constexpr int kOpenWatchMs = 2;
}  // namespace

PtyLine::PtyLine(Processor& processor, QObject* parent) : QObject(parent), processor_(processor) {
    processor_.dropLine = [this] { unplug(); };
    openWatch_ = new QTimer(this);
    openWatch_->setTimerType(Qt::PreciseTimer);
    openWatch_->setInterval(kOpenWatchMs);
    connect(openWatch_, &QTimer::timeout, this, [this] { checkFarEnd(); });
    paceWake_ = new QTimer(this);
    paceWake_->setSingleShot(true);
    paceWake_->setTimerType(Qt::PreciseTimer);
    connect(paceWake_, &QTimer::timeout, this, [this] { updateReading(); });
    processor_.setFarRoom = [this](int bytes) { setRoom(bytes); };
    // A boot loader that waits already has room for the first block only.
    if (processor_.mode() == Processor::Mode::BootLoader) room_ = 100;
}

PtyLine::~PtyLine() {
    processor_.setFarRoom = nullptr;
    processor_.transmit = nullptr;
    processor_.lineBaud = nullptr;
    processor_.dropLine = nullptr;
    unplug();
}

bool PtyLine::open(QString* error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        if (error) *error = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        closeMaster();
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    // The line starts raw at the processor's speed, as a freshly connected
    // cable would. The slave is closed again at once: a pseudo-terminal keeps
    // its settings, and the master then reports a hang-up until the program
    // opens the slave.
    const int slave = ::open(QFile::encodeName(slavePath_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        struct termios tio {};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            tio.c_cflag |= CLOCAL | CREAD;
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        plat::termios2::SetLineSpeed(slave, processor_.baud());
        ::close(slave);
    }
    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    readNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { pump(); });
    checkFarEnd();
    processor_.transmit = [this](const QByteArray& bytes) {
        if (!farEndOpen()) {
            // Nobody listens on the line: the bytes are gone, not kept for
            // whoever opens the port next.
            bytesLost_ += static_cast<int>(bytes.size());
            return;
        }
        pending_ += bytes;
        pump();
    };
    processor_.lineBaud = [this] { return receiveBaud(); };
    return true;
}

int PtyLine::lineBaud() const { return master_ >= 0 ? plat::termios2::GetLineSpeed(master_) : 0; }

int PtyLine::receiveBaud() const { return master_ >= 0 ? plat::termios2::GetInputSpeed(master_) : 0; }

bool PtyLine::farEndOpen() const {
    if (master_ < 0) return false;
    struct pollfd pfd {master_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) < 0) return false;
    return (pfd.revents & POLLHUP) == 0;
}

bool PtyLine::linkAs(const QString& linkPath, QString* error) {
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    const QFileInfo old(linkPath);
    if (old.isSymLink() || old.isFile()) QFile::remove(linkPath);
    if (!QFile::link(slavePath_, linkPath)) {
        if (error) *error = QStringLiteral("cannot link %1 to %2").arg(linkPath, slavePath_);
        return false;
    }
    if (!linkPaths_.contains(linkPath)) linkPaths_.append(linkPath);
    return true;
}

void PtyLine::unplug() {
    for (const QString& link : linkPaths_)
        if (QFileInfo(link).symLinkTarget() == slavePath_) QFile::remove(link);
    closeMaster();
}

bool PtyLine::plugIn(QString* error) {
    if (plugged()) return true;
    if (!open(error)) return false;
    for (const QString& link : linkPaths_)
        if (!linkAs(link, error)) return false;
    return true;
}

void PtyLine::closeMaster() {
    openWatch_->stop();
    delete readNotifier_;
    delete writeNotifier_;
    readNotifier_ = nullptr;
    writeNotifier_ = nullptr;
    dropPending();
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void PtyLine::checkFarEnd() {
    if (master_ < 0) return;
    if (!farEndOpen()) {
        if (!openWatch_->isActive()) openWatch_->start();
        return;
    }
    openWatch_->stop();
    updateReading();
}

void PtyLine::farEndClosed() {
    // A hang-up makes the master readable for good; it is watched by the
    // timer instead until the program opens the port again.
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    dropPending();
    openWatch_->start();
}

qint64 PtyLine::takesNow() {
    qint64 n = room_ < 0 ? std::numeric_limits<qint64>::max() : room_;
    if (processor_.config().linePaced) {
        const qint64 now = Processor::SteadyNs();
        const double bytesPerNs = lineBaud() / 10.0 / plat::TimeScale() / 1e9;
        // A line carries bytes one after the other: what it could have
        // carried while nothing was sent is not saved up beyond a little.
        credit_ = std::min(credit_ + double(now - creditAtNs_) * bytesPerNs, 16.0);
        creditAtNs_ = now;
        n = std::min<qint64>(n, static_cast<qint64>(credit_));
    }
    return n;
}

void PtyLine::setRoom(int bytes) {
    room_ = bytes;
    updateReading();
}

void PtyLine::updateReading() {
    if (!readNotifier_ || master_ < 0 || openWatch_->isActive()) return;
    const qint64 n = takesNow();
    readNotifier_->setEnabled(n > 0);
    if (n == 0 && room_ != 0 && processor_.config().linePaced) {
        // The line's speed brings the next byte soon.
        const double bytesPerMs = lineBaud() / 10.0 / plat::TimeScale() / 1000.0;
        paceWake_->start(bytesPerMs > 0 ? std::max(1, static_cast<int>(std::ceil(1.0 / bytesPerMs))) : 10);
    }
}

void PtyLine::onReadable() {
    QByteArray bytes;
    char buf[4096];
    bool closed = false;
    qint64 wanted = takesNow();
    while (wanted > 0) {
        const ssize_t n = ::read(master_, buf, static_cast<size_t>(std::min<qint64>(wanted, sizeof buf)));
        if (n > 0) {
            bytes.append(buf, n);
            wanted -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        closed = n == 0 || errno != EAGAIN;  // EIO: the program closed the slave
        break;
    }
    if (room_ > 0) room_ -= std::min<int>(room_, static_cast<int>(bytes.size()));
    if (processor_.config().linePaced) credit_ = std::max(0.0, credit_ - double(bytes.size()));
    // The speed is read at once: it is the speed the bytes were sent at,
    // unless the program changed it within the last instant.
    if (!bytes.isEmpty()) processor_.receive(bytes, lineBaud());
    if (closed && master_ >= 0) {
        farEndClosed();
        return;
    }
    updateReading();
}

void PtyLine::dropPending() {
    bytesLost_ += static_cast<int>(pending_.size());
    pending_.clear();
}

void PtyLine::pump() {
    if (!farEndOpen()) dropPending();
    while (!pending_.isEmpty()) {
        const ssize_t n = ::write(master_, pending_.constData(), static_cast<size_t>(pending_.size()));
        if (n > 0) {
            pending_.remove(0, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (writeNotifier_) writeNotifier_->setEnabled(!pending_.isEmpty());
}

}  // namespace vidrex
