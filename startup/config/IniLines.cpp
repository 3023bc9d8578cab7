/*
 * Turns an INI file's raw bytes into lines and judges them. The first line with content after the
 * line rules tells whether the file is a prototype or holds settings. Number and version forms are
 * checked here too. Illegal-value errors go to the handler set by SetIniErrorLine, or to standard
 * error while none is set.
 */
#include "startup/config/IniLines.h"

#include "startup/helpers/Helpers.h"

#include <QRegularExpression>
#include <cstdio>

namespace {
std::function<void(const QString&)> g_errorLine;
}  // namespace

// Everything from the first apostrophe on is a comment, so "Port = 3 ' COM" keeps "Port = 3"
// before TrimBlanks.
QString ApplyLineRules(QString line) {
    line.replace('\t', ' ');
    const int comment = line.indexOf('\'');
    if (comment >= 0) line.truncate(comment);
    return TrimBlanks(line);
}

QStringList SplitIniLines(QByteArray bytes) {
    // Editors that save UTF-8 may put a byte-order mark in front; read as
    // Latin-1 it would glue three characters to the first line.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const QString text = QString::fromLatin1(bytes);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines << text.mid(start, i - start);
        // A CR directly followed by LF ends one line; a lone CR or LF also ends one. So
        // "a\r\n\r\nb" gives "a", "" and "b".
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Text after the last line end becomes the final line; text that ends in a line end adds no
    // empty line.
    if (start < n) lines << text.mid(start);
    return lines;
}

QString FirstContentLine(const QStringList& lines) {
    for (const QString& line : lines) {
        const QString content = ApplyLineRules(line);
        if (!content.isEmpty()) return content;
    }
    return QString();
}

bool IsPrototype(const QStringList& lines) {
    return FirstContentLine(lines).compare(QLatin1String("PROTOTYPE"), Qt::CaseInsensitive) == 0;
}

bool HoldsSettings(const QStringList& lines) { return !FirstContentLine(lines).isEmpty() && !IsPrototype(lines); }

bool IsFirmwareVersion(const QString& text) {
    // "1.2.10" matches; "1.", ".5" and "" do not.
    static const QRegularExpression form(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return form.match(text).hasMatch();
}

bool LeadingInt16(const QString& text, qint16& result) {
    const double rounded = RoundHalfEven(LeadingNumber(text));
    // The negated range test also fails a NaN. On failure, result is left unchanged, and 40000 is
    // refused.
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) return false;
    result = static_cast<qint16>(rounded);
    return true;
}

void IniValueError(const QString& what) {
    const QString line = QStringLiteral("Illegal Value For ") + what + QStringLiteral(" In ini File");
    if (g_errorLine)
        g_errorLine(line);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
}

void SetIniErrorLine(std::function<void(const QString&)> show) { g_errorLine = std::move(show); }

