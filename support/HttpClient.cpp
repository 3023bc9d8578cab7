#include "support/HttpClient.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/net/Network.h"
#include "platform/net/Socket.h"
#include "startup/helpers/Helpers.h"
#include "support/SupWindow.h"

#include <algorithm>

namespace {
bool g_exchangeActive = false;
bool g_exchangeComplete = false;
qint64 g_lastActivityMs = 0;

// Follows the raw bytes of the answer, so that an answer that ends before
// the length its head announced is not taken as complete.
plat::HttpAnswerReader g_answer;
// The body as the head delimits it: after the head's empty line, at most
// as many bytes as the head announced.
QByteArray g_body;

}  // namespace

bool HttpExchangeActive() { return g_exchangeActive; }
bool HttpExchangeComplete() { return g_exchangeComplete; }

QString HttpAnswerFault() {
    if (!g_answer.HeadComplete()) return QStringLiteral("its answer has no complete head");
    const plat::HttpHead& head = g_answer.Head();
    if (!head.valid) return QStringLiteral("its answer does not start with an HTTP status line");
    if (head.status < 200 || head.status >= 300) {
        // The status line as the server sent it, cut short.
        const QString line = WebResponseText.section(QStringLiteral("\r\n"), 0, 0).left(80);
        return "it answered \"" + TrimBlanks(line) + "\"";
    }
    if (head.badContentLength) return QStringLiteral("its answer gives no single valid length");
    if (head.chunked) return QStringLiteral("its answer comes in chunks");
    return QString();
}

QString HttpAnswerBody() {
    const qint64 announced = g_answer.Head().contentLength;
    const QByteArray body = announced >= 0 ? g_body.left(announced) : g_body;
    return NormalizeLineBreaks(QString::fromLatin1(body));
}

void SupWindow::winsock_Connect() {
    SocketConnected = true;
    g_lastActivityMs = plat::NowMs();
}

void SupWindow::winsock_DataArrival(qint64 bytesTotal) {
    g_lastActivityMs = plat::NowMs();
    const QByteArray bytes = winsock.GetData(bytesTotal);
    if (!g_exchangeActive) return;  // left over from an exchange that has ended
    if (WebResponseText.size() + bytes.size() > MaxWebResponseChars) {
        winsock_Error(plat::TcpSocket::ErrOther, QStringLiteral("The answer of the web server is too long"));
        return;
    }
    g_body += g_answer.Add(bytes);
    AppendWebResponse(QString::fromLatin1(bytes));
}

void SupWindow::winsock_Error(int /*number*/, const QString& description) {
    // The socket is closed before the box waits for the user: an open one
    // would go on taking in the server's bytes meanwhile.
    winsock.Close();
    SocketConnected = false;
    g_exchangeActive = false;
    g_exchangeComplete = false;
    plat::MsgBox(description, plat::vbExclamation, QStringLiteral("ERROR"));
}

void SupWindow::winsock_Close() {
    SocketConnected = false;
    winsock.Close();
    if (g_exchangeActive && g_answer.CutShort()) {
        winsock_Error(plat::TcpSocket::ErrConnectionReset,
                      QStringLiteral("The answer of the web server ended before its announced length"));
        return;
    }
    g_exchangeComplete = g_exchangeActive;
    g_exchangeActive = false;
}

void SendHttpRequest(const QString& url) {
    // One exchange at a time, also while the first one is still connecting.
    if (SocketConnected || g_exchangeActive) return;
    g_exchangeComplete = false;
    SupWindow& sup = SUP();
    const UrlParts parts = ParseUrl(url);
    if (parts.Host.isEmpty() || HasControlOrBlank(parts.Host) || parts.Port < 0) {
        plat::MsgBox(QStringLiteral("Invalid Host"), plat::vbCritical, QStringLiteral("ERROR"));
        sup.lblWWW.SetVisible(true);
        return;
    }
    quint16 port = 80;
    if (parts.Scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        if (parts.Port > 0) port = static_cast<quint16>(parts.Port);
    } else if (!parts.Scheme.isEmpty()) {
        plat::MsgBox(QStringLiteral("Invalid protocol schema"), plat::vbOKOnly, plat::AppTitle());
        return;
    }
    sup.winsock.RemoteHost = parts.Host;
    sup.winsock.RemotePort = port;
    WebResponseText.clear();
    g_answer = plat::HttpAnswerReader();
    g_body.clear();
    const QString request = HttpRequestText(parts);

    g_exchangeActive = true;
    g_exchangeComplete = false;
    g_lastActivityMs = plat::NowMs();
    const qint64 overall = g_lastActivityMs + plat::ScaledMs(WebTotalTimeoutMs);
    sup.winsock.Connect();
    // A silent server ends the exchange after WebIdleTimeoutMs, also while
    // connecting, and any server after WebTotalTimeoutMs; the user interface
    // keeps working meanwhile.
    auto waitWhile = [&sup, overall](const std::function<bool()>& more) {
        const int idle = plat::ScaledMs(WebIdleTimeoutMs);
        while (g_exchangeActive && more() && !plat::ProgramEnding()) {
            const qint64 deadline = std::min(g_lastActivityMs + idle, overall);
            if (plat::NowMs() >= overall) {
                sup.winsock_Error(plat::TcpSocket::ErrTimedOut,
                                  QStringLiteral("The web server did not finish its answer within %1 minutes")
                                      .arg(WebTotalTimeoutMs / 60000));
                return;
            }
            if (plat::NowMs() >= deadline) {
                sup.winsock_Error(plat::TcpSocket::ErrTimedOut, QStringLiteral("Connection timed out"));
                return;
            }
            plat::WaitFor([&more] { return !g_exchangeActive || !more(); },
                          static_cast<int>(std::max<qint64>(0, deadline - plat::NowMs())));
        }
    };
    waitWhile([] { return !SocketConnected; });
    if (!g_exchangeActive || plat::ProgramEnding()) {
        sup.winsock.Close();
        g_exchangeActive = false;
        return;
    }
    sup.winsock.SendData(request.toLatin1());
    waitWhile([] { return SocketConnected; });
    if (plat::ProgramEnding()) sup.winsock.Close();
    SocketConnected = false;
    g_exchangeActive = false;
}
