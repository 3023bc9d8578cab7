// Internet services: whether the computer has a network connection, and the
// download of a web address into a file.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace plat {

// True when the computer has a connection beyond itself: the system's
// network information when it can tell, otherwise any interface other than
// the loopback being up with an address. Tests fix the answer.
bool InternetConnected();
void SetInternetConnectedOverride(std::optional<bool> connected);

// Result codes of DownloadToFile (as the 32-bit values they are shown as).
namespace download {
constexpr qint32 Code(quint32 v) { return static_cast<qint32>(v); }
constexpr qint32 Ok = 0;
constexpr qint32 InvalidUrl = Code(0x800C0002u);
constexpr qint32 CannotConnect = Code(0x800C0004u);
constexpr qint32 ResourceNotFound = Code(0x800C0005u);
constexpr qint32 DataNotAvailable = Code(0x800C0007u);
constexpr qint32 DownloadFailure = Code(0x800C0008u);
constexpr qint32 ConnectionTimeout = Code(0x800C000Bu);
constexpr qint32 UnknownProtocol = Code(0x800C000Du);
constexpr qint32 RedirectFailed = Code(0x800C0014u);
constexpr qint32 WriteFault = Code(0x8003001Du);
}  // namespace download

struct DownloadLimits {
    qint64 maxBytes = 64LL * 1024 * 1024;  // firmware files are far smaller
    int connectMs = 15000;                 // scaled by TimeScale
    int idleMs = 30000;                    // longest pause between bytes, scaled
    // The whole download, redirects included, scaled. A server that sends a
    // byte now and then never reaches the pause limit; this ends it. Five
    // minutes carry a firmware file of a few megabytes over even a slow line.
    int totalMs = 300000;
    int maxRedirects = 5;
};

// Told, as the file's bytes arrive, how many have come and how many the
// answer announced (-1 when it announced none).
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Fetches an http:// address into fileName with an HTTP/1.0 GET and returns
// 0 on success or one of the codes above. Returns when the download has
// ended; meanwhile windows keep painting and timers run, but clicks and keys
// wait until it is over. Only a complete 2xx answer (all the bytes a
// Content-Length announced, or an orderly close without one; a reset is a
// failure) replaces the file, once every byte is on the disk (DurableFile);
// on failure, a full disk included (WriteFault), an existing file stays as
// it was.
qint32 DownloadToFile(const QString& url, const QString& fileName, const DownloadLimits& limits = {},
                      const DownloadProgress& progress = {});

// The head of an HTTP answer: status line and header fields.
struct HttpHead {
    bool valid = false;  // the status line reads "HTTP/... <number>"
    int status = 0;
    qint64 contentLength = -1;  // -1 without a (valid) Content-Length
    bool badContentLength = false;
    bool chunked = false;
    QString location;
};

// Where the body starts in the bytes of an answer received so far: after the
// empty line that ends the head (CR LF or LF line ends); -1 while the head
// is incomplete.
qsizetype HttpBodyStart(const QByteArray& bytes);
// Reads the head (the bytes before the empty line).
HttpHead ParseHttpHead(const QByteArray& head);

// Follows an HTTP answer as its bytes arrive: keeps the head until it is
// complete, then counts the body, so that an answer that ends before the
// length its head announced is not taken as complete.
class HttpAnswerReader {
public:
    // Takes the next bytes of the answer; returns those that belong to the body.
    QByteArray Add(const QByteArray& bytes);
    bool HeadComplete() const { return headComplete_; }
    // 64 KiB came without the end of a head: no head will be read.
    bool HeadTooLong() const { return headTooLong_; }
    const HttpHead& Head() const { return head_; }
    qint64 BodyBytes() const { return bodyBytes_; }
    // The body has fewer bytes than the head announced.
    bool CutShort() const { return head_.contentLength >= 0 && bodyBytes_ < head_.contentLength; }

private:
    QByteArray headBytes_;
    HttpHead head_;
    qint64 bodyBytes_ = 0;
    bool headComplete_ = false;
    bool headTooLong_ = false;
};

}  // namespace plat
