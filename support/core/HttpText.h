// The text side of the support window's HTTP exchange: reading an address,
// the request text, and collecting the answer with uniform CR LF line breaks.
#pragma once

#include <QString>
#include <QtGlobal>

struct UrlParts {
    QString Scheme;  // empty without "://"
    QString Host;
    qint32 Port = 0;  // 0 when the address gives none; -1 when it is not a valid port
    QString Path = QStringLiteral("/");
    QString Query;   // after the first "?", without it
};

// The socket is connected (an exchange is under way).
inline bool SocketConnected = false;
void ClearSocketConnected();

// The answer collected so far; emptied by each request.
inline QString WebResponseText;

UrlParts ParseUrl(const QString& url);
// The request text for an address (request line, Host header, empty line).
QString HttpRequestText(const UrlParts& parts);
QString NormalizeLineBreaks(const QString& text);
// Appends a piece of the answer, joining a CR LF pair split between pieces.
void AppendWebResponse(const QString& piece);
// A blank or control character (never part of a host name).
bool HasControlOrBlank(const QString& text);
