/*
 * Wraps a QTcpSocket as a TCP client whose Qt signals become the ConnectEvent, DataArrival, Error
 * and CloseEvent handlers, each queued through RunHandler with DuringWork::Later. Connect makes
 * the QTcpSocket once and wires its signals to it. OnConnected keeps a duplicate descriptor in
 * shadowFd_ so that WasReset can still read the connection's TCP state after Qt has given up its
 * own. Received bytes collect in received_ until GetData takes them. Release drops the connection
 * and the duplicate without letting signals through, and Close also clears unread bytes.
 */
#include "platform/net/Socket.h"

#include "platform/core/Work.h"

#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {
// Gives the C library's wording for an errno value, in the local 8-bit encoding.
QString DescriptionFor(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
}  // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() {
    Release();
    delete socket_;
}

void TcpSocket::Connect() {
    // Close runs first, so a reused object drops its old connection, duplicate descriptor and
    // unread bytes before the new attempt.
    Close();
    // The QTcpSocket and its connections are made once; later Connect calls reuse them, and the
    // destructor deletes the socket they hang on.
    if (!socket_) {
        socket_ = new QTcpSocket;
        QObject::connect(socket_, &QTcpSocket::connected, [this] { OnConnected(); });
        QObject::connect(socket_, &QTcpSocket::readyRead, [this] { OnReadable(); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred,
                         [this](QAbstractSocket::SocketError error) { OnError(error); });
    }
    // Tries every address of the name in turn, as the name's lookup gives them.
    socket_->connectToHost(RemoteHost, RemotePort);
}

void TcpSocket::OnConnected() {
    connected_ = true;
    // fcntl returns -1 on failure, which WasReset and Release treat as having no duplicate.
    shadowFd_ = ::fcntl(static_cast<int>(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    RunHandler(DuringWork::Later, socket_, ConnectEvent, &ConnectEvent);
}

void TcpSocket::OnReadable() {
    const QByteArray bytes = socket_->readAll();
    // An empty read raises no event.
    if (bytes.isEmpty()) return;
    received_ += bytes;
    // Held while work runs, it tells of everything that came meanwhile.
    RunHandler(DuringWork::Later, socket_, [this] {
        // The size is read when the handler runs: with 10 bytes unread and 5 more arriving, it
        // reports 15, the total that GetData would return.
        if (DataArrival) DataArrival(received_.size());
    }, &DataArrival);
}

bool TcpSocket::WasReset() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    // With no duplicate, or a failed query, the close counts as orderly.
    if (shadowFd_ < 0 || ::getsockopt(shadowFd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    // An orderly close leaves the connection waiting for this side's own
    // close; a reset ends it.
    return info.tcpi_state == TCP_CLOSE;
}

void TcpSocket::OnError(int socketError) {
    int number = ErrOther;
    QString description = socket_->errorString();
    switch (socketError) {
    case QAbstractSocket::RemoteHostClosedError:
        // An orderly close raises only CloseEvent, never Error.
        if (!WasReset()) {
            Release();
            RunHandler(DuringWork::Later, socket_, CloseEvent, &CloseEvent);
            return;
        }
        number = ErrConnectionReset;
        description = DescriptionFor(ECONNRESET);
        break;
    case QAbstractSocket::ConnectionRefusedError:
        number = ErrConnectionRefused;
        description = DescriptionFor(ECONNREFUSED);
        break;
    case QAbstractSocket::HostNotFoundError:
        number = ErrHostNotFound;
        description = QStringLiteral("Host not found");
        break;
    case QAbstractSocket::SocketTimeoutError: number = ErrTimedOut; break;
    default: break;
    }
    // Release runs before the handler is queued, so by the time Error runs IsConnected is false
    // and SendData refuses.
    Release();
    RunHandler(DuringWork::Later, socket_, [this, number, description] {
        if (Error) Error(number, description);
    }, &Error);
}

void TcpSocket::Release() {
    connected_ = false;
    if (shadowFd_ >= 0) ::close(shadowFd_);
    shadowFd_ = -1;
    if (!socket_) return;
    // Nothing of the dropped connection reaches the handlers, also when
    // this runs inside one of the socket's own signals.
    const QSignalBlocker quiet(socket_);
    socket_->abort();
}

bool TcpSocket::SendData(const QByteArray& bytes) {
    if (!connected_) return false;
    socket_->write(bytes);
    return true;
}

QByteArray TcpSocket::GetData(qint64 maxBytes) {
    // A negative maxBytes, or one that covers the whole buffer, hands everything over and leaves
    // it empty; 4 out of 10 bytes returns the first 4 and keeps 6.
    if (maxBytes < 0 || maxBytes >= received_.size()) return std::exchange(received_, QByteArray());
    const QByteArray taken = received_.left(maxBytes);
    received_.remove(0, maxBytes);
    return taken;
}

void TcpSocket::Close() {
    Release();
    // Unlike Release, this also forgets bytes not yet taken.
    received_.clear();
}

bool TcpSocket::IsConnected() const { return connected_; }

}  // namespace plat
