// A tiny HTTP server on 127.0.0.1 for the support tests. It runs in its own
// thread, so both the event-driven client and the blocking download can talk
// to it. Each answer is a list of pieces sent with a pause between them,
// ended by an orderly close or by a reset. It logs when each piece of the
// latest answer went out, so that a test can tell what the server did on a
// busy machine, where its thread may be held for a while.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/socket.h>

namespace supporttest {

struct Reply {
    QList<QByteArray> pieces;
    int pauseMs = 0;        // between pieces
    int holdOpenMs = 0;     // after the last piece, before closing
    bool reset = false;     // end with a reset instead of an orderly close
    bool endless = false;   // repeat the last piece until the client leaves (bounded)
    // Pieces after which the answer waits until the test's next Release()
    // (or 20 s): the client has shown what came so far, however late it ran.
    QList<int> holdAfter = {};
};

inline Reply Whole(const QByteArray& bytes) { return Reply{{bytes}, 0, 0}; }

// The steady clock in milliseconds, which the server's log counts in.
inline qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "HTTP/1.0 200 OK" answer with a Content-Length header.
inline QByteArray Ok(const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

class TestHttpServer : public QThread {
public:
    TestHttpServer() {
        start();
        while (port_.load() == 0) QThread::msleep(1);
    }
    ~TestHttpServer() override {
        stop_ = true;
        wait();
    }

    quint16 Port() const { return static_cast<quint16>(port_.load()); }
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path); }

    // The answer for a request path (with its query); unknown paths get 404.
    // Release()s count from here on for the holds of the reply.
    void Route(const QString& path, const Reply& reply) {
        QMutexLocker lock(&mutex_);
        routes_[path] = reply;
        if (!reply.holdAfter.isEmpty()) releases_ = 0;
    }
    // Every request text received, in order.
    QStringList Requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }
    int Connections() const { return connections_.load(); }
    // Connections whose answer has ended (sent, or the client left).
    int Served() const { return served_.load(); }
    // Lets the next hold of an answer pass (Reply::holdAfter), also one the
    // answer has not come to yet.
    void Release() { ++releases_; }
    // The longest time between fromMs and toMs (SteadyMs) in which the
    // answer on a connection (numbered from 1, as Connections() counts them)
    // sent nothing, at most: a piece counts from the moment the kernel had
    // it (it went out before), and it may have gone out as soon as the
    // server began to write it. Only the latest answer is kept; an earlier
    // one, or one not begun yet, sent nothing in that time.
    qint64 LongestSilence(int connection, qint64 fromMs, qint64 toMs) const {
        QMutexLocker lock(&mutex_);
        qint64 longest = 0;
        qint64 quietSince = fromMs;
        for (const PieceSent& piece : piecesOf_ == connection ? piecesSent_ : QList<PieceSent>()) {
            if (piece.takenMs > toMs) break;
            longest = std::max(longest, piece.takenMs - quietSince);
            quietSince = std::max(fromMs, piece.writingMs);
        }
        return std::max(longest, toMs - quietSince);
    }

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        while (!stop_) {
            if (!server.waitForNewConnection(20)) continue;
            QTcpSocket* socket = server.nextPendingConnection();
            ++connections_;
            Serve(*socket);
            delete socket;
            ++served_;
        }
    }

private:
    void Serve(QTcpSocket& socket) {
        {
            QMutexLocker lock(&mutex_);
            piecesSent_.clear();
            piecesOf_ = connections_.load();
        }
        QByteArray request;
        QElapsedTimer clock;
        clock.start();
        while (!request.contains("\r\n\r\n") && clock.elapsed() < 3000 && !stop_) {
            if (socket.waitForReadyRead(20)) request += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) break;
        }
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        const QString path = QString::fromLatin1(words.value(1));
        Reply reply = Whole("HTTP/1.0 404 Not Found\r\n\r\nno such page");
        {
            QMutexLocker lock(&mutex_);
            requests_ << QString::fromLatin1(request);
            if (routes_.contains(path)) reply = routes_.value(path);
        }
        int held = 0;
        for (int i = 0; i < reply.pieces.size() && socket.state() == QAbstractSocket::ConnectedState && !stop_; ++i) {
            if (i > 0 && reply.pauseMs > 0) QThread::msleep(reply.pauseMs);
            const qint64 writingMs = SteadyMs();
            socket.write(reply.pieces[i]);
            while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForBytesWritten(100);
            {
                QMutexLocker lock(&mutex_);
                piecesSent_.append({writingMs, SteadyMs()});
            }
            if (reply.holdAfter.contains(i)) {
                ++held;
                QElapsedTimer waiting;
                waiting.start();
                while (releases_ < held && !stop_ && waiting.elapsed() < 20000) QThread::msleep(5);
            }
        }
        QElapsedTimer endless;
        endless.start();
        while (reply.endless && !reply.pieces.isEmpty() && !stop_ && endless.elapsed() < 20000 &&
               socket.state() == QAbstractSocket::ConnectedState) {
            if (socket.bytesToWrite() < 1024 * 1024) socket.write(reply.pieces.last());
            socket.waitForBytesWritten(10);
        }
        if (reply.reset) {
            // Linger 0: closing sends a reset, and bytes not yet sent are lost,
            // so wait until the kernel has taken them all.
            while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForBytesWritten(100);
            struct linger now{1, 0};
            ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            socket.abort();
            return;
        }
        QElapsedTimer hold;
        hold.start();
        while (hold.elapsed() < reply.holdOpenMs && !stop_ && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForReadyRead(10);
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(1000);
    }

    std::atomic<int> port_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> served_{0};
    std::atomic<int> releases_{0};
    struct PieceSent {
        qint64 writingMs;  // the server began to write it
        qint64 takenMs;    // the kernel had it all
    };
    mutable QMutex mutex_;
    QMap<QString, Reply> routes_;
    QStringList requests_;
    QList<PieceSent> piecesSent_;  // of the latest answer
    int piecesOf_ = 0;             // its connection
};

}  // namespace supporttest
