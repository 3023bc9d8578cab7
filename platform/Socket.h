// A TCP client socket with the events the program's handlers expect:
// connect, data arrival (bytes waiting), error (number and description) and
// close by the far end. Events are delivered on the Qt event loop, so they
// run inside whatever wait is dispatching events at the time.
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
    qint64 BytesReceived() const;
    // Closes the socket at once; no Close event follows.
    void Close();
    // True from the Connect event until the socket is closed.
    bool IsConnected() const;

    std::function<void()> ConnectEvent;
    std::function<void(qint64 bytesTotal)> DataArrival;
    std::function<void(int number, const QString& description)> Error;
    // The far end closed the connection (after the last DataArrival).
    std::function<void()> CloseEvent;

private:
    void OnDisconnected();
    QTcpSocket* socket_;
    bool connected_ = false;
    bool closing_ = false;
    bool closeReported_ = false;
};

}  // namespace plat
