// A TCP client socket with the events the program's handlers expect:
// connect, data arrival (bytes waiting), error (number and description) and
// close by the far end. Events are delivered on the Qt event loop, so they
// run inside whatever wait is dispatching events at the time. A reset by the
// far end reaches the Error event, never the Close event: an answer cut
// short by a reset is not a complete answer.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QTcpSocket;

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
    void OnConnected();
    void OnReadable();
    void OnError(int socketError);
    // True when the far end reset the connection rather than closing it.
    bool WasReset() const;
    // Drops the connection without events; received bytes stay.
    void Release();

    QTcpSocket* socket_ = nullptr;  // made at the first Connect
    // A second descriptor of the connection: Qt reads a reset as an orderly
    // close and shuts its own descriptor at once, while this one still shows
    // the connection's state.
    int shadowFd_ = -1;
    QByteArray received_;
    bool connected_ = false;
};

}  // namespace plat
