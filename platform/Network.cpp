/*
 * Checks whether the internet can be reached, and downloads one http address to a file over a
 * plain TCP socket with a hand-written HTTP/1.0 request. DownloadToFile checks the address and
 * calls FetchOnce once per hop, following 3xx answers that carry a Location, up to
 * limits.maxRedirects. FetchOnce connects, sends the GET, lets ReadHead parse the status line and
 * headers into an Answer, then streams the body into a QSaveFile. Every failure comes back as a
 * download:: code, and the target file changes only when a whole body was committed.
 */
#include "platform/Network.h"

#include "platform/Program.h"

#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QTcpSocket>
#include <QUrl>

namespace plat {

namespace {
// When set, InternetConnected returns this value and probes nothing.
std::optional<bool> g_connectedOverride;

// The fallback check: true as soon as one non-loopback interface is up, running and has at least
// one address.
bool InterfaceUp() {
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        const auto flags = nif.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) continue;
        if (!nif.addressEntries().isEmpty()) return true;
    }
    return false;
}
}  // namespace

bool InternetConnected() {
    if (g_connectedOverride) return *g_connectedOverride;
    // The static loads the backend once, on the first call.
    static const bool backend = QNetworkInformation::loadDefaultBackend();
    if (backend && QNetworkInformation::instance()) {
        const auto r = QNetworkInformation::instance()->reachability();
        // An Unknown reachability falls through to the interface check; only Site or Online count
        // as connected.
        if (r != QNetworkInformation::Reachability::Unknown) return r >= QNetworkInformation::Reachability::Site;
    }
    return InterfaceUp();
}

void SetInternetConnectedOverride(std::optional<bool> connected) { g_connectedOverride = connected; }

namespace {

struct Answer {
    int status = 0;
    // -1 means the answer had no Content-Length, so the body runs until the server closes.
    qint64 contentLength = -1;
    bool chunked = false;
    QString location;
};

// Reads the status line and headers (at most 64 KiB of them).
qint32 ReadHead(QTcpSocket& socket, Answer& answer, QByteArray& bodyStart, int idleMs) {
    QByteArray head;
    for (;;) {
        int end = head.indexOf("\r\n\r\n");
        int sep = 4;
        const int lfEnd = head.indexOf("\n\n");
        // Bare LF endings are accepted as well as CRLF, whichever comes first; sep is the
        // separator's length, so for "HTTP/1.0 200 OK\n\nabc" end is 15, sep is 2 and bodyStart is
        // "abc".
        if (lfEnd >= 0 && (end < 0 || lfEnd < end)) {
            end = lfEnd;
            sep = 2;
        }
        if (end >= 0) {
            bodyStart = head.mid(end + sep);
            head.truncate(end);
            break;
        }
        if (head.size() > 64 * 1024) return download::DownloadFailure;
        // Data already buffered is read without waiting.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(idleMs)) {
            if (socket.error() == QAbstractSocket::SocketTimeoutError) return download::ConnectionTimeout;
            return download::DataNotAvailable;  // closed before the header ended
        }
        head += socket.readAll();
    }
    const QList<QByteArray> lines = head.split('\n');
    // "HTTP/1.1 301 Moved" splits into three parts, and status[1] gives 301.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/")) return download::DownloadFailure;
    bool ok = false;
    answer.status = status[1].toInt(&ok);
    if (!ok) return download::DownloadFailure;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // Lines without a name before a colon, the empty one included, are skipped.
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            answer.contentLength = value.toLongLong(&ok);
            if (!ok || answer.contentLength < 0) return download::DownloadFailure;
        } else if (name == "transfer-encoding") {
            // Any encoding other than identity counts as chunked.
            answer.chunked = !value.isEmpty() && value.toLower() != "identity";
        } else if (name == "location") {
            answer.location = QString::fromLatin1(value);
        }
    }
    return download::Ok;
}

qint32 FetchOnce(const QUrl& url, const QString& fileName, const DownloadLimits& limits, Answer& answer) {
    const int connectMs = ScaledMs(limits.connectMs);
    const int idleMs = ScaledMs(limits.idleMs);
    QTcpSocket socket;
    const quint16 port = static_cast<quint16>(url.port(80));
    socket.connectToHost(url.host(), port);
    if (!socket.waitForConnected(connectMs)) {
        switch (socket.error()) {
        case QAbstractSocket::HostNotFoundError: return download::ResourceNotFound;
        case QAbstractSocket::SocketTimeoutError: return download::ConnectionTimeout;
        default: return download::CannotConnect;
        }
    }
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) path = "/";
    if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (port != 80) host += ":" + QByteArray::number(port);
    // HTTP/1.0 lets the server end the body by closing the connection.
    socket.write("GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n");

    QByteArray body;
    if (const qint32 rc = ReadHead(socket, answer, body, idleMs); rc != download::Ok) return rc;
    // A redirect opens no file; DownloadToFile follows it. A 3xx without Location falls through to
    // DownloadFailure below.
    if (answer.status >= 300 && answer.status < 400 && !answer.location.isEmpty()) return download::Ok;
    if (answer.status == 404 || answer.status == 410) return download::ResourceNotFound;
    if (answer.status < 200 || answer.status >= 300) return download::DownloadFailure;
    if (answer.chunked) return download::DownloadFailure;  // not asked for with HTTP/1.0
    // A declared size above the limit is refused before the file is opened.
    if (answer.contentLength > limits.maxBytes) return download::DownloadFailure;

    // The file is written only on commit; every earlier return cancels it and leaves any existing
    // file as it was.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) return download::WriteFault;
    qint64 total = 0;
    for (;;) {
        if (!body.isEmpty()) {
            total += body.size();
            // The running total is checked before the write, so an oversized body is never
            // committed.
            if (total > limits.maxBytes) return download::DownloadFailure;
            if (out.write(body) != body.size()) return download::WriteFault;
            body.clear();
        }
        if (answer.contentLength >= 0 && total >= answer.contentLength) break;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(idleMs)) {
            if (socket.error() == QAbstractSocket::SocketTimeoutError) return download::ConnectionTimeout;
            // A wait that failed for a reason other than a timeout, with nothing buffered, means
            // the server closed.
            if (socket.bytesAvailable() == 0) break;  // the server closed: the end of the body
        }
        body = socket.readAll();
    }
    // A body whose size differs from its Content-Length is not committed.
    if (answer.contentLength >= 0 && total != answer.contentLength) return download::DataNotAvailable;
    if (!out.commit()) return download::WriteFault;
    return download::Ok;
}

}  // namespace

qint32 DownloadToFile(const QString& address, const QString& fileName, const DownloadLimits& limits) {
    QUrl url(address.trimmed(), QUrl::StrictMode);
    // With maxRedirects 2, hops 0, 1 and 2 fetch, and a third redirect at hop 2 returns
    // RedirectFailed.
    for (int hop = 0;; ++hop) {
        if (!url.isValid() || url.host().isEmpty()) return download::InvalidUrl;
        // Checked on every hop, so a redirect to another scheme also ends here.
        if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) return download::UnknownProtocol;
        Answer answer;
        const qint32 rc = FetchOnce(url, fileName, limits, answer);
        if (rc != download::Ok) return rc;
        if (answer.status < 300 || answer.status >= 400) return rc;
        if (hop >= limits.maxRedirects) return download::RedirectFailed;
        // A relative Location is resolved against the address just fetched.
        url = url.resolved(QUrl(answer.location, QUrl::StrictMode));
    }
}

}  // namespace plat
