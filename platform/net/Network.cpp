/*
 * Answers whether the computer reaches beyond itself and downloads an http address into a file.
 * DownloadToFile walks the redirect chain, running one Fetch per hop against a single overall
 * deadline. Each Fetch connects a TcpSocket, sends an HTTP/1.0 GET and passes the arriving bytes
 * through an HttpAnswerReader, which splits the head from the body. StartBody judges the head
 * once, and body bytes go into a DurableFile that is committed only when the answer is complete.
 * Between socket events the fetch waits in WaitFor, so the windows keep painting while clicks and
 * keys wait.
 */
#include "platform/net/Network.h"

#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/net/Socket.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QUrl>
#include <algorithm>

namespace plat {

namespace {
// When set, InternetConnected returns this value and asks neither the system nor the interfaces.
std::optional<bool> g_connectedOverride;

// The fallback check: true at the first interface that is not the loopback, is both up and
// running, and has at least one address; false when none qualifies.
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
    // Being a function-local static, the backend is loaded once, on the first call, and every
    // later call reuses that result.
    static const bool backend = QNetworkInformation::loadDefaultBackend();
    if (backend && QNetworkInformation::instance()) {
        const auto r = QNetworkInformation::instance()->reachability();
        // Unknown falls through to the interface check; Site and Online count as connected, while
        // Local and Disconnected do not.
        if (r != QNetworkInformation::Reachability::Unknown) return r >= QNetworkInformation::Reachability::Site;
    }
    return InterfaceUp();
}

void SetInternetConnectedOverride(std::optional<bool> connected) { g_connectedOverride = connected; }

qsizetype HttpBodyStart(const QByteArray& bytes) {
    const qsizetype crlf = bytes.indexOf("\r\n\r\n");
    const qsizetype lf = bytes.indexOf("\n\n");
    // Whichever empty line comes first ends the head: for "A\n\nB\r\n\r\n" the LF pair sits at 1,
    // so the body starts at 3. A pure CR LF head never contains "\n\n".
    if (lf >= 0 && (crlf < 0 || lf < crlf)) return lf + 2;
    return crlf < 0 ? -1 : crlf + 4;
}

HttpHead ParseHttpHead(const QByteArray& head) {
    HttpHead answer;
    const QList<QByteArray> lines = head.split('\n');
    // Split on '\n' with each line trimmed, so a trailing '\r' drops away. "HTTP/1.1 200 OK" gives
    // status 200 with valid set, while "HTTP/1.1 abc" leaves valid false.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/")) return answer;
    answer.status = status[1].toInt(&answer.valid);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with one at the start, carry no field name and are skipped.
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // One length, however often it is given: a second different one
            // or one that is no number leaves the body's end unknown.
            bool ok = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            const qint64 length = ok ? value.toLongLong(&ok) : -1;
            // Once marked bad, the length stays bad: "10" then "10" keeps 10, but "10" then "12",
            // or "+10" at any point, gives -1 for good.
            if (!ok || answer.badContentLength || (answer.contentLength >= 0 && answer.contentLength != length)) {
                answer.contentLength = -1;
                answer.badContentLength = true;
            } else {
                answer.contentLength = length;
            }
        } else if (name == "transfer-encoding") {
            // Any value other than identity, "chunked" for example, marks the body as one this
            // reader cannot take.
            answer.chunked = !value.isEmpty() && value.toLower() != "identity";
        } else if (name == "location") {
            answer.location = QString::fromLatin1(value);
        }
    }
    return answer;
}

QByteArray HttpAnswerReader::Add(const QByteArray& bytes) {
    if (headComplete_) {
        bodyBytes_ += bytes.size();
        return bytes;
    }
    // After the cap was passed, nothing more is read; Fetch treats this as a failure.
    if (headTooLong_) return {};
    headBytes_ += bytes;
    const qsizetype bodyStart = HttpBodyStart(headBytes_);
    if (bodyStart < 0) {
        constexpr qsizetype kMaxHeadBytes = 64 * 1024;
        // The head is kept whole until its empty line arrives; past 64 KiB the kept bytes are
        // dropped and reading stops.
        if (headBytes_.size() > kMaxHeadBytes) {
            headTooLong_ = true;
            headBytes_.clear();
        }
        return {};
    }
    headComplete_ = true;
    head_ = ParseHttpHead(headBytes_.left(bodyStart));
    // Bytes that arrive in the same chunk after the empty line are the body's first bytes and are
    // counted as such.
    const QByteArray body = headBytes_.mid(bodyStart);
    headBytes_.clear();
    bodyBytes_ = body.size();
    return body;
}

namespace {

// One GET of one address. Runs the socket's events inside a wait that keeps
// the windows painting; ends on the first of: the answer complete, a failure,
// the pause limit, the overall deadline (a NowMs() value).
class Fetch {
public:
    Fetch(const QUrl& url, const QString& fileName, const DownloadLimits& limits, qint64 deadline,
          const DownloadProgress& progress)
        : url_(url), out_(fileName), limits_(limits), deadline_(deadline), progress_(progress) {}

    qint32 Run(HttpHead& answer) {
        const quint16 port = static_cast<quint16>(url_.port(80));
        QByteArray path = url_.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty()) path = "/";
        if (url_.hasQuery()) path += "?" + url_.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
        // The Host field carries the port only when it is not 80.
        if (port != 80) host += ":" + QByteArray::number(port);
        const QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";

        socket_.RemoteHost = url_.host();
        socket_.RemotePort = port;
        socket_.ConnectEvent = [this, request] {
            connected_ = true;
            lastActivity_ = NowMs();
            socket_.SendData(request);
        };
        socket_.DataArrival = [this](qint64) { OnData(socket_.GetData()); };
        socket_.Error = [this](int number, const QString&) {
            // An error after the connection was made means the answer broke off partway.
            if (connected_) return Finish(download::DataNotAvailable);  // reset in mid-answer
            if (number == TcpSocket::ErrHostNotFound) return Finish(download::ResourceNotFound);
            Finish(number == TcpSocket::ErrTimedOut ? download::ConnectionTimeout : download::CannotConnect);
        };
        socket_.CloseEvent = [this] { OnClose(); };

        const qint64 connectLimit = NowMs() + ScaledMs(limits_.connectMs);
        lastActivity_ = NowMs();
        socket_.Connect();
        // Woken by the socket's events and by the nearer of the two limits.
        while (!finished_ && !ProgramEnding()) {
            // Before the connection the limit is the connect limit; after it, the idle pause
            // counted from the last byte. The overall deadline caps both, so with lastActivity_
            // 1000, a scaled idle pause of 30000 and a deadline of 20000, the limit is 20000.
            const qint64 limit = std::min(connected_ ? lastActivity_ + ScaledMs(limits_.idleMs) : connectLimit, deadline_);
            const qint64 left = limit - NowMs();
            if (left <= 0) {
                Finish(download::ConnectionTimeout);
                break;
            }
            const qint64 activitySeen = lastActivity_;
            const bool connectedSeen = connected_;
            // Wakes on any change that the loop must re-judge; the timeout is capped to fit an
            // int.
            WaitFor([&] { return finished_ || lastActivity_ != activitySeen || connected_ != connectedSeen; },
                    static_cast<int>(std::min<qint64>(left, 1 << 30)), Wake::Events, Input::HeldBack);
        }
        // Reached unfinished only when the program is ending.
        if (!finished_) Finish(download::DownloadFailure);  // the program is ending
        answer = reader_.Head();
        return result_;
    }

private:
    // The first result wins: the socket is closed, and the events that follow are ignored.
    void Finish(qint32 result) {
        if (finished_) return;
        finished_ = true;
        result_ = result;
        socket_.Close();
    }

    bool Stop(qint32 result) {
        Finish(result);
        return false;
    }

    void OnData(QByteArray bytes) {
        lastActivity_ = NowMs();
        if (finished_) return;
        const bool headBefore = reader_.HeadComplete();
        bytes = reader_.Add(bytes);
        if (reader_.HeadTooLong()) return Finish(download::DownloadFailure);
        if (!reader_.HeadComplete()) return;
        if (!headBefore && !StartBody(reader_.Head())) return;
        if (bytes.isEmpty()) return;
        const qint64 announced = reader_.Head().contentLength;
        // The body is what the head announced; bytes after it are not the file's.
        const qint64 surplus = announced >= 0 ? reader_.BodyBytes() - announced : 0;
        if (surplus > 0) bytes.chop(surplus);
        // The size limit counts only the file's bytes, not the surplus that was cut.
        if (reader_.BodyBytes() - std::max<qint64>(surplus, 0) > limits_.maxBytes) return Finish(download::DownloadFailure);
        if (!out_.Write(bytes)) return Finish(download::WriteFault);
        if (progress_) progress_(reader_.BodyBytes() - std::max<qint64>(surplus, 0), announced);
        if (announced >= 0 && reader_.BodyBytes() >= announced) Complete();
    }

    // False when the head ends the fetch (redirect, error status, ...).
    bool StartBody(const HttpHead& head) {
        if (!head.valid || head.badContentLength) return Stop(download::DownloadFailure);
        // A redirect stops with Ok before the file is opened, so the file stays untouched;
        // DownloadToFile sees the 3xx status and follows the Location. A 3xx without a Location
        // fails at the next check.
        if (head.status >= 300 && head.status < 400 && !head.location.isEmpty()) return Stop(download::Ok);
        if (head.status == 404 || head.status == 410) return Stop(download::ResourceNotFound);
        if (head.status < 200 || head.status >= 300) return Stop(download::DownloadFailure);
        if (head.chunked) return Stop(download::DownloadFailure);  // not asked for with HTTP/1.0
        if (head.contentLength > limits_.maxBytes) return Stop(download::DownloadFailure);
        if (!out_.Open()) return Stop(download::WriteFault);
        // An announced length of 0 commits an empty file at once.
        if (head.contentLength == 0) Complete();
        return !finished_;
    }

    void OnClose() {
        if (finished_) return;
        if (!reader_.HeadComplete()) return Finish(download::DataNotAvailable);  // closed before the head ended
        // Without a Content-Length the orderly close ends the body.
        if (reader_.CutShort()) return Finish(download::DataNotAvailable);
        Complete();
    }

    // Only a file whose every byte is on the disk takes the old one's place.
    void Complete() { Finish(out_.Commit() ? download::Ok : download::WriteFault); }

    QUrl url_;
    DurableFile out_;
    DownloadLimits limits_;
    qint64 deadline_;
    DownloadProgress progress_;
    TcpSocket socket_;
    HttpAnswerReader reader_;
    qint64 lastActivity_ = 0;
    bool connected_ = false;
    bool finished_ = false;
    qint32 result_ = download::DownloadFailure;
};

}  // namespace

qint32 DownloadToFile(const QString& address, const QString& fileName, const DownloadLimits& limits,
                      const DownloadProgress& progress) {
    QUrl url(address.trimmed(), QUrl::StrictMode);
    // One deadline for the whole chain, so redirects cannot extend the total time.
    const qint64 deadline = NowMs() + ScaledMs(limits.totalMs);
    for (int hop = 0;; ++hop) {
        // Checked on every hop, so a bad Location yields InvalidUrl or UnknownProtocol.
        if (!url.isValid() || url.host().isEmpty()) return download::InvalidUrl;
        if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) return download::UnknownProtocol;
        HttpHead answer;
        const qint32 rc = Fetch(url, fileName, limits, deadline, progress).Run(answer);
        if (rc != download::Ok) return rc;
        if (answer.status < 300 || answer.status >= 400) return rc;
        // With maxRedirects 5, the redirects seen at hops 0 to 4 are followed, and a sixth
        // redirect fails.
        if (hop >= limits.maxRedirects) return download::RedirectFailed;
        // Resolved against the current address, so a Location of "/fw.bin" keeps the host and
        // port.
        url = url.resolved(QUrl(answer.location, QUrl::StrictMode));
    }
}

}  // namespace plat
