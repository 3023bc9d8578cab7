/*
 * Turns a QTcpSocket's signals into TcpSocket's callback events. Three flags shared by the signal
 * lambdas and the methods hold the rules: closing_ silences every event raised while the socket is
 * being aborted, connected_ says whether a close can still be reported, and closeReported_ keeps
 * the CloseEvent to one per connection. A far-end close arrives both as RemoteHostClosedError and
 * as disconnected; both go to OnDisconnected, which reports it once.
 */
#include "platform/Socket.h"

#include <QTcpSocket>

namespace plat {

namespace {
// Qt errors without a number of their own become ErrOther.
int NumberFor(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return TcpSocket::ErrConnectionRefused;
    case QAbstractSocket::HostNotFoundError: return TcpSocket::ErrHostNotFound;
    case QAbstractSocket::SocketTimeoutError: return TcpSocket::ErrTimedOut;
    case QAbstractSocket::NetworkError: return TcpSocket::ErrConnectionReset;
    default: return TcpSocket::ErrOther;
    }
}
}  // namespace

TcpSocket::TcpSocket() : socket_(new QTcpSocket) {
    QObject::connect(socket_, &QTcpSocket::connected, [this] {
        connected_ = true;
        // A new connection may report its own close.
        closeReported_ = false;
        if (ConnectEvent) ConnectEvent();
    });
    QObject::connect(socket_, &QTcpSocket::readyRead, [this] {
        // Signals raised by abort() during Close or destruction reach no handler.
        if (closing_) return;
        const qint64 n = socket_->bytesAvailable();
        // The handler gets the whole count waiting, not only the bytes just arrived.
        if (n > 0 && DataArrival) DataArrival(n);
    });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
        if (closing_) return;
        // The far end closing is the end of an exchange, not a fault.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            OnDisconnected();
            return;
        }
        // Any other error ends the connection with no CloseEvent.
        connected_ = false;
        if (Error) Error(NumberFor(error), socket_->errorString());
    });
    QObject::connect(socket_, &QTcpSocket::disconnected, [this] { OnDisconnected(); });
}

TcpSocket::~TcpSocket() {
    closing_ = true;
    socket_->abort();
    delete socket_;
}

void TcpSocket::OnDisconnected() {
    if (closing_ || closeReported_ || !connected_) return;
    // Bytes that came with the close are handed over before the close itself.
    const qint64 n = socket_->bytesAvailable();
    if (n > 0 && DataArrival) DataArrival(n);
    // The DataArrival handler may have called Close, which leaves nothing to report.
    if (closing_ || !connected_) return;
    connected_ = false;
    closeReported_ = true;
    if (CloseEvent) CloseEvent();
}

void TcpSocket::Connect() {
    Close();
    closeReported_ = false;
    socket_->connectToHost(RemoteHost, RemotePort);
}

bool TcpSocket::SendData(const QByteArray& bytes) {
    if (!connected_) return false;
    // A partial or failed write also returns false.
    return socket_->write(bytes) == bytes.size();
}

QByteArray TcpSocket::GetData(qint64 maxBytes) {
    return maxBytes < 0 ? socket_->readAll() : socket_->read(maxBytes);
}

qint64 TcpSocket::BytesReceived() const { return socket_->bytesAvailable(); }

void TcpSocket::Close() {
    // closing_ is set only around abort(), so the signals it emits synchronously are ignored and
    // no CloseEvent follows.
    closing_ = true;
    connected_ = false;
    socket_->abort();
    closing_ = false;
}

bool TcpSocket::IsConnected() const { return connected_; }

}  // namespace plat
