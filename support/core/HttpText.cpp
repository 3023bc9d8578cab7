#include "support/core/HttpText.h"

namespace {

bool AllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A port text: a number in 1..65535 gives it, another number gives -1 (so the
// address is refused rather than sent elsewhere), anything else gives 0.
qint32 PortFromText(const QString& text) {
    if (!AllDigits(text)) return 0;
    if (text.size() > 5) return -1;
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? port : (port == 0 ? 0 : -1);
}

}  // namespace

bool HasControlOrBlank(const QString& text) {
    for (QChar c : text)
        if (c.unicode() <= 32 || c.unicode() == 127) return true;
    return false;
}

namespace {

// Blanks and control characters would break the request line; send them
// percent-encoded.
QString EscapeRequestPath(const QString& path) {
    QString out;
    for (QChar c : path) {
        if (c.unicode() <= 32 || c.unicode() == 127)
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QChar('0')).toUpper();
        else
            out += c;
    }
    return out;
}
}  // namespace

UrlParts ParseUrl(const QString& url) {
    UrlParts parts;
    QString rest = url;
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        parts.Scheme = url.left(schemeEnd);
        rest = url.mid(schemeEnd + 3);
    }
    const int colon = rest.indexOf(':');
    const int slash = rest.indexOf('/');
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        parts.Host = rest.left(colon);
        // Host and port without a path: the port is split off as well.
        parts.Port = PortFromText(slash < 0 ? rest.mid(colon + 1) : rest.mid(colon + 1, slash - colon - 1));
    } else if (slash >= 0) {
        parts.Host = rest.left(slash);
    } else {
        parts.Host = rest;
    }
    if (slash < 0) return parts;  // Path "/" and no Query
    const QString tail = rest.mid(slash);
    const int question = tail.indexOf('?');
    if (question >= 0) {
        parts.Path = tail.left(question);
        parts.Query = tail.mid(question + 1);
    } else {
        parts.Path = tail;
    }
    return parts;
}

QString HttpRequestText(const UrlParts& parts) {
    const QString path = EscapeRequestPath(parts.Query.isEmpty() ? parts.Path : parts.Path + "?" + parts.Query);
    return "GET " + path + " HTTP/1.0\r\nHost: " + parts.Host + "\r\n\r\n";
}

QString NormalizeLineBreaks(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 16);
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == '\n') {
            out += QLatin1String("\r\n");  // a CR before it was handled with the CR
        } else if (c == '\r') {
            out += c;
            if (i + 1 < n) {
                out += '\n';
                if (text[i + 1] == '\n') ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

void AppendWebResponse(const QString& piece) {
    QString rest = piece;
    // The text can end in a lone CR only where the previous piece ended.
    if (WebResponseText.endsWith('\r') && !rest.isEmpty()) {
        WebResponseText += '\n';
        if (rest.startsWith('\n')) rest.remove(0, 1);
    }
    WebResponseText += NormalizeLineBreaks(rest);
}


void ClearSocketConnected() { SocketConnected = false; }
