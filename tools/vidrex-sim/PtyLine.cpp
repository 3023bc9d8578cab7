#include "vidrex-sim/PtyLine.h"

#include "platform/Termios2.h"
#include "vidrex-sim/Processor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vidrex {

PtyLine::PtyLine(Processor& processor, QObject* parent) : QObject(parent), processor_(processor) {}

PtyLine::~PtyLine() {
    processor_.transmit = nullptr;
    processor_.lineBaud = nullptr;
    for (const QString& link : linkPaths_)
        if (QFileInfo(link).symLinkTarget() == slavePath_) QFile::remove(link);
    delete readNotifier_;
    delete writeNotifier_;
    if (slaveHold_ >= 0) ::close(slaveHold_);
    if (master_ >= 0) ::close(master_);
}

bool PtyLine::open(QString* error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        if (error) *error = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    // Holding the slave open keeps the master readable (no EIO) while the
    // program has its port closed; the line starts raw at the processor's
    // speed, as a freshly connected cable would.
    slaveHold_ = ::open(QFile::encodeName(slavePath_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveHold_ >= 0) {
        struct termios tio {};
        if (::tcgetattr(slaveHold_, &tio) == 0) {
            ::cfmakeraw(&tio);
            tio.c_cflag |= CLOCAL | CREAD;
            ::tcsetattr(slaveHold_, TCSANOW, &tio);
        }
        plat::termios2::SetLineSpeed(slaveHold_, processor_.baud());
    }
    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { pump(); });
    processor_.transmit = [this](const QByteArray& bytes) {
        pending_ += bytes;
        pump();
    };
    processor_.lineBaud = [this] { return lineBaud(); };
    return true;
}

int PtyLine::lineBaud() const { return master_ >= 0 ? plat::termios2::GetLineSpeed(master_) : 0; }

bool PtyLine::linkAs(const QString& linkPath, QString* error) {
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    const QFileInfo old(linkPath);
    if (old.isSymLink() || old.isFile()) QFile::remove(linkPath);
    if (!QFile::link(slavePath_, linkPath)) {
        if (error) *error = QStringLiteral("cannot link %1 to %2").arg(linkPath, slavePath_);
        return false;
    }
    linkPaths_.append(linkPath);
    return true;
}

void PtyLine::onReadable() {
    QByteArray bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN, or EIO while no slave is open
    }
    // The speed is read at once: it is the speed the bytes were sent at,
    // unless the program changed it within the last instant.
    if (!bytes.isEmpty()) processor_.receive(bytes, lineBaud());
}

void PtyLine::pump() {
    while (!pending_.isEmpty()) {
        const ssize_t n = ::write(master_, pending_.constData(), static_cast<size_t>(pending_.size()));
        if (n > 0) {
            pending_.remove(0, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    writeNotifier_->setEnabled(!pending_.isEmpty());
}

}  // namespace vidrex
