// The support side's own HTTP/1.0 GET over the support window's socket: the
// whole answer (status line, headers and body) is collected as text with
// uniform CR LF line breaks until the server closes the connection.
#pragma once

#include "platform/net/Network.h"
#include "support/core/HttpText.h"

#include <QString>
#include <QtGlobal>

// Longest answer collected; a server sending more ends the exchange as a
// socket error would, so a runaway answer cannot fill the memory.
constexpr qint64 MaxWebResponseChars = 4 * 1024 * 1024;
// Longest silence of the server (scaled by plat::TimeScale) before the
// exchange ends with an error.
constexpr int WebIdleTimeoutMs = 30000;
// Longest exchange in all (scaled), as long as a download may take: a server
// that sends a byte now and then is never silent for long.
constexpr int WebTotalTimeoutMs = plat::DownloadLimits{}.totalMs;

void SendHttpRequest(const QString& url);
// True from the start of a request until its exchange has ended.
bool HttpExchangeActive();
// True when the last exchange ended by the server closing the connection,
// false when it ended by an error (refused, lost, timed out, too long).
bool HttpExchangeComplete();
// Why the answer of the last complete exchange holds no page, or empty: a
// head that does not end, a status other than 2xx (a redirect too), a
// missing, bad or conflicting length, a body in chunks.
QString HttpAnswerFault();
// The body of the last answer: the bytes after the end of its head, no more
// than its Content-Length announced, with uniform CR LF line breaks. Only
// this part is the page; a line break inside the head or bytes after the
// announced end are not.
QString HttpAnswerBody();
