// A TCP client socket with the events the program's handlers expect:
// connect, data arrival (bytes waiting), error (number and description) and
// close by the far end. Events are delivered on the Qt event loop, so they
// run inside whatever wait is dispatching events at the time. It works on the
// system's socket directly, because a reset by the far end must reach the
// Error event: an answer cut short by a reset is not a complete answer.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>

class QObject;
class QSocketNotifier;

namespace plat {

class TcpSocket {
public:
    // Numbers of the error event.
    enum ErrorNumber {
        ErrConnectionRefused = 10061,
        ErrHostNotFound = 11001,
        ErrTimedOut = 10060,
        ErrConnectionReset = 10054,
        ErrOther = 10050,
    };

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    QString RemoteHost;
    quint16 RemotePort = 0;

    // Starts connecting to RemoteHost:RemotePort; the Connect or Error event
    // tells how it went. A socket that is still open is closed first.
    void Connect();
    // Queues the bytes for sending; false when the socket is not connected.
    bool SendData(const QByteArray& bytes);
    // Takes up to maxBytes of the bytes received so far (all with -1).
    QByteArray GetData(qint64 maxBytes = -1);
    // Closes the socket at once; no Close event follows.
    void Close();
    // True from the Connect event until the socket is closed.
    bool IsConnected() const;

    std::function<void()> ConnectEvent;
    std::function<void(qint64 bytesTotal)> DataArrival;
    std::function<void(int number, const QString& description)> Error;
    // The far end closed the connection in order (after the last
    // DataArrival); a reset comes as an Error with ErrConnectionReset.
    std::function<void()> CloseEvent;

private:
    void TryNextAddress();
    void OnWritable();
    void OnReadable();
    void Flush();
    // Releases the connection and reports the error event.
    void Fail(int error);
    // Closes the descriptor and drops its notifiers; received bytes stay.
    void Release();

    QObject* context_;  // owns the notifiers; ends host lookups with the socket
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QList<QHostAddress> addresses_;  // still to try
    QByteArray received_;
    QByteArray pending_;  // accepted by SendData, not yet taken by the kernel
    int fd_ = -1;
    bool connecting_ = false;
    bool connected_ = false;
    quint64 generation_ = 0;  // counts Close and Connect: stale callbacks stop
};

}  // namespace plat
