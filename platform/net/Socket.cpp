#include "platform/net/Socket.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {
int NumberFor(int error) {
    switch (error) {
    case ECONNREFUSED: return TcpSocket::ErrConnectionRefused;
    case ETIMEDOUT: return TcpSocket::ErrTimedOut;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: return TcpSocket::ErrConnectionReset;
    default: return TcpSocket::ErrOther;
    }
}

QString DescriptionFor(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Bytes taken from the kernel per read event; the rest waits for the next
// turn of the event loop, so a fast sender cannot starve the other events.
constexpr int kReadChunk = 64 * 1024;
constexpr int kReadChunksPerEvent = 16;
}  // namespace

TcpSocket::TcpSocket() : context_(new QObject) {}

TcpSocket::~TcpSocket() {
    ++generation_;
    Release();
    delete context_;  // with it the notifiers and any host lookup still under way
}

void TcpSocket::Connect() {
    Close();
    const quint64 generation = generation_;
    QHostAddress literal;
    if (literal.setAddress(RemoteHost)) {
        addresses_ = {literal};
        TryNextAddress();
        return;
    }
    QHostInfo::lookupHost(RemoteHost, context_, [this, generation](const QHostInfo& info) {
        if (generation != generation_) return;  // closed or reconnected meanwhile
        addresses_ = info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{};
        if (addresses_.isEmpty()) {
            if (Error) Error(ErrHostNotFound, QStringLiteral("Host not found"));
            return;
        }
        TryNextAddress();
    });
}

void TcpSocket::TryNextAddress() {
    int lastError = EHOSTUNREACH;
    while (!addresses_.isEmpty()) {
        const QHostAddress address = addresses_.takeFirst();
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(RemotePort);
            in4->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(RemotePort);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
            in6->sin6_scope_id = address.scopeId().toUInt();
            length = sizeof(sockaddr_in6);
        } else {
            continue;
        }
        fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0 || errno == EINPROGRESS) {
            // The socket becoming writable tells how the connection went.
            connecting_ = true;
            readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, context_);
            readNotifier_->setEnabled(false);
            QObject::connect(readNotifier_, &QSocketNotifier::activated, context_, [this] { OnReadable(); });
            writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, context_);
            QObject::connect(writeNotifier_, &QSocketNotifier::activated, context_, [this] { OnWritable(); });
            return;
        }
        lastError = errno;
        ::close(fd_);
        fd_ = -1;
    }
    Fail(lastError);
}

void TcpSocket::OnWritable() {
    if (connecting_) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) {
            Release();
            if (!addresses_.isEmpty()) TryNextAddress();
            else Fail(error);
            return;
        }
        connecting_ = false;
        connected_ = true;
        readNotifier_->setEnabled(true);
        writeNotifier_->setEnabled(!pending_.isEmpty());
        if (ConnectEvent) ConnectEvent();
        return;
    }
    Flush();
}

void TcpSocket::Flush() {
    while (!pending_.isEmpty()) {
        const ssize_t sent = ::send(fd_, pending_.constData(), static_cast<size_t>(pending_.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            pending_.remove(0, sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Fail(sent < 0 ? errno : EPIPE);
        return;
    }
    if (writeNotifier_) writeNotifier_->setEnabled(!pending_.isEmpty());
}

void TcpSocket::OnReadable() {
    int error = 0;
    bool ended = false;
    qint64 got = 0;
    char chunk[kReadChunk];
    for (int round = 0; round < kReadChunksPerEvent && !ended && error == 0;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            received_.append(chunk, n);
            got += n;
            ++round;
        } else if (n == 0) {
            ended = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            // A reset is told apart from the orderly end of the answer.
            error = errno;
        }
    }
    const quint64 generation = generation_;
    if (got > 0 && DataArrival) {
        DataArrival(received_.size());
        if (generation != generation_) return;  // the handler closed the socket
    }
    if (error != 0) {
        Fail(error);
    } else if (ended) {
        Release();
        if (CloseEvent) CloseEvent();
    }
}

void TcpSocket::Fail(int error) {
    Release();
    if (Error) Error(NumberFor(error), DescriptionFor(error));
}

void TcpSocket::Release() {
    connecting_ = false;
    connected_ = false;
    // Notifiers may be the sender of the call that ends up here.
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        if (!notifier) continue;
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    readNotifier_ = writeNotifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

bool TcpSocket::SendData(const QByteArray& bytes) {
    if (!connected_) return false;
    pending_ += bytes;
    Flush();
    return true;
}

QByteArray TcpSocket::GetData(qint64 maxBytes) {
    if (maxBytes < 0 || maxBytes >= received_.size()) return std::exchange(received_, QByteArray());
    const QByteArray taken = received_.left(maxBytes);
    received_.remove(0, maxBytes);
    return taken;
}


void TcpSocket::Close() {
    ++generation_;
    Release();
    addresses_.clear();
    received_.clear();
}

bool TcpSocket::IsConnected() const { return connected_; }

}  // namespace plat
