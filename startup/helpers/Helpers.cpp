/*
 * Holds the shared text, number, hex, file and timing helpers. NumberPrefix measures a decimal
 * number at a position and parses it with std::from_chars, independent of locale, handing values
 * beyond a double to OutOfRangeValue; LeadingNumber builds on it. GetToken, TrimBlanks and
 * NormalizeKey are the string primitives the INI readers take fields with. The control-character
 * names sit in a table filled on first use.
 */
#include "startup/helpers/Helpers.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {
// An empty element 0 marks the table as not yet filled.
std::array<QString, 32> g_ctrlNames;
}

namespace {
bool IsAsciiDigit(QChar c) { return c >= '0' && c <= '9'; }

// from_chars leaves a value that does not fit a double untouched: decide by
// the decimal magnitude whether it is too large (infinity) or too small (0).
double OutOfRangeValue(const std::string& number) {
    // For "1e400" the integer magnitude 1 plus exponent 400 is positive, so the result is
    // infinity. For "0.001e-400" the first nonzero fraction digit at offset 2 gives -2, plus -400,
    // so the result is 0.
    const auto ePos = number.find_first_of("eE");
    const std::string mantissa = number.substr(0, ePos);
    long long exponent = 0;
    if (ePos != std::string::npos) {
        const std::string e = number.substr(ePos + 1);
        long long parsed = 0;
        // NumberPrefix passes an exponent only when it has a digit, so e[0] exists. A "+" is
        // skipped for from_chars, and an exponent that does not parse counts as ±1000000 by its
        // sign.
        const char* first = e.data() + (e[0] == '+' ? 1 : 0);
        auto r = std::from_chars(first, e.data() + e.size(), parsed);
        exponent = r.ec == std::errc() ? parsed : (e[0] == '-' ? -1000000 : 1000000);
    }
    const auto point = mantissa.find('.');
    const std::string intPart = mantissa.substr(0, point);
    const auto firstNonZero = intPart.find_first_not_of('0');
    long long magnitude = 0;
    if (firstNonZero != std::string::npos) {
        magnitude = static_cast<long long>(intPart.size() - firstNonZero);
    } else if (point != std::string::npos) {
        const std::string frac = mantissa.substr(point + 1);
        const auto nz = frac.find_first_not_of('0');
        magnitude = nz == std::string::npos ? -1000000 : -static_cast<long long>(nz);
    }
    return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}
}  // namespace

int NumberPrefix(const QString& text, int pos, double* value) {
    const int n = text.size();
    int i = pos;
    bool negative = false;
    // The sign is applied after parsing, so from_chars sees unsigned text.
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const int mantissaStart = i;
    int digits = 0;
    while (i < n && IsAsciiDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsAsciiDigit(text[i])) ++i, ++digits;
    }
    // A digit in the integer or fraction part is needed: ".5" counts, while "." or "-" alone gives
    // 0.
    if (digits == 0) return 0;
    int end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        int j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        const int expStart = j;
        while (j < n && IsAsciiDigit(text[j])) ++j;
        // An exponent counts only with digits: "2e5x" has length 3, "2ex" length 1.
        if (j > expStart) end = j;
    }
    if (value) {
        // Locale-independent: the decimal point is always ".".
        std::string ascii = text.mid(mantissaStart, end - mantissaStart).toStdString();
        if (!ascii.empty() && ascii[0] == '.') ascii.insert(ascii.begin(), '0');
        double v = 0;
        const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        if (res.ec == std::errc::result_out_of_range) v = OutOfRangeValue(ascii);
        *value = negative ? -v : v;
    }
    // The length includes the sign: "-1.5e3x" gives 6 and -1500.
    return end - pos;
}

double LeadingNumber(const QString& text) {
    QString compact = text;
    // Only spaces are removed: "1 000" reads 1000 and "- 5" reads -5, while a tab still ends the
    // number.
    compact.remove(' ');
    double v = 0;
    return NumberPrefix(compact, 0, &v) > 0 ? v : 0.0;
}

// Under the default rounding mode, ties go to even: 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

int BoundedInt(double value, int lowest, int highest) {
    if (std::isnan(value)) return lowest;
    const double rounded = RoundHalfEven(value);
    // The value is compared as a double before the cast, so infinity and values beyond int land on
    // a bound: BoundedInt(7.5, 0, 5) rounds to 8 and returns 5.
    if (rounded <= lowest) return lowest;
    if (rounded >= highest) return highest;
    return static_cast<int>(rounded);
}

void InitCtrlCharNames() {
    static const char* const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    // Index i holds the name of character code i.
    for (int i = 0; i < 32; ++i) g_ctrlNames[i] = QStringLiteral("(%1)").arg(QLatin1String(names[i]));
}

const QString& ControlCharName(int code) {
    if (g_ctrlNames[0].isEmpty()) InitCtrlCharNames();
    // The mask keeps the index in the table: code 33 gives "(SOH)".
    return g_ctrlNames[static_cast<size_t>(code & 31)];
}

QString PathOnly(const QString& path) {
    const int slash = path.lastIndexOf('/');
    // "a/b.ini" gives "a"; "/x" and a name without "/" give empty text.
    return slash < 0 ? QString() : path.left(slash);
}

bool DirExists(QString path) {
    // A trailing "/" is dropped unless the path is "/" itself.
    if (path.endsWith('/') && path.size() > 1) path.chop(1);
    if (path.isEmpty()) return false;
    return QFileInfo(path).isDir();
}

bool FileExists(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile()) return false;
    // Opening read-only never creates the file; f closes it when destroyed.
    return f.open(QIODevice::ReadOnly);
}

QString Int2Hex(qint64 value, int width) {
    // Negative values become 0, and width pads but never cuts: Int2Hex(255, 4) gives "00ff".
    if (value < 0) value = 0;
    QString text = QString::number(value, 16);
    while (width > 0 && text.size() < width) text.prepend('0');
    return text;
}

QString Int2Hex(const QString& numericText, int width) {
    const QString t = numericText.trimmed();
    if (t.isEmpty()) return Int2Hex(qint64(0), width);
    bool ok = false;
    const double v = t.toDouble(&ok);
    // "12.6" rounds to 13 and gives "d"; text that does not parse gives 0.
    return Int2Hex(ok ? static_cast<qint64>(qRound64(v)) : 0, width);
}

QString Int2Hex4(qint64 value) { return Int2Hex(value, 4); }

QString HexDigit(int value) {
    if (value < 0 || value > 15) return QString();
    return QString(QLatin1Char("0123456789abcdef"[value]));
}

int HexDigitValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    // Any other character reads as 0, so "g1" is read like "01".
    return 0;
}

int Hex2Int(const QString& hex) {
    QString h = hex;
    // "A" becomes "0A" and gives 10; "ff" gives 255.
    if (h.size() == 1) h.prepend('0');
    if (h.size() != 2) {
        plat::MsgBox(QStringLiteral("Illegal call to Hex2Int with value ") + hex);
        return 0;
    }
    return HexDigitValue(h[0]) * 16 + HexDigitValue(h[1]);
}

qint32 HexStr2Long(const QString& hex) {
    qint64 value = 0;
    for (QChar c : hex) {
        value = value * 16 + HexDigitValue(c);
        // The bound is checked after every digit, so the 64-bit sum never overflows: "80000000"
        // reaches 2147483648 and gives -1. Non-hex characters count as 0.
        if (value > 2147483647LL) return -1;
    }
    return static_cast<qint32>(value);
}

QString TrimBlanks(const QString& text) {
    int start = 0;
    int end = text.size();
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    return text.mid(start, end - start);
}

QString ShellQuoted(const QString& path) {
    return "'" + QString(path).replace("'", "'\\''") + "'";
}

QString GetToken(QString& source, const QString& separator, bool keepQuotes) {
    const QString sep = separator.isEmpty() ? QStringLiteral(" ") : separator;
    if (source.isEmpty()) return QString();
    const QStringView text(source);
    const qsizetype n = text.size();
    QString token;
    bool quoted = false;
    qsizetype i = 0;
    qsizetype runStart = 0;  // characters are appended in runs, not one by one
    for (; i < n; ++i) {
        const QChar c = text[i];
        // Quotes are dropped and protect a separator inside them. With keepQuotes they stay in the
        // token but protect nothing.
        if (c == '"' && !keepQuotes) {
            token += text.mid(runStart, i - runStart);
            runStart = i + 1;
            quoted = !quoted;
            continue;
        }
        // The separator matches in any case. With ",", 'a, "b,c", d' gives "a" and leaves '"b,c",
        // d'; the next call gives "b,c".
        if (!quoted && text.mid(i, sep.size()).compare(sep, Qt::CaseInsensitive) == 0) break;
    }
    token += text.mid(runStart, i - runStart);
    if (i >= n) {
        // With no separator, the whole source is the token and source is left empty.
        source.clear();
        return TrimBlanks(token);
    }
    // The rest is cut in place: Qt drops the front of an unshared string by
    // moving its start, so a loop that takes every token off a long list
    // stays linear instead of copying the rest at each call.
    qsizetype restStart = i + sep.size();
    while (restStart < n && text[restStart] == ' ') ++restStart;
    qsizetype restEnd = n;
    while (restEnd > restStart && text[restEnd - 1] == ' ') --restEnd;
    source.truncate(restEnd);
    source.remove(0, restStart);
    return TrimBlanks(token);
}

QString LeftOfSeparator(const QString& text, const QString& separator) {
    if (separator.isEmpty()) return QString();
    // Without the separator the whole text comes back trimmed.
    const int at = text.indexOf(separator, 0, Qt::CaseInsensitive);
    return TrimBlanks(at < 0 ? text : text.left(at));
}

QString LeftOfNul(const QString& text) {
    // Without a NUL the result is empty rather than the whole text.
    const int at = text.indexOf(QChar(0));
    return at < 0 ? QString() : text.left(at);
}

QString ShowCtrlChars(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        // A carriage return in "A\rB" gives "A(CR)B".
        if (c.unicode() < 32) out += ControlCharName(c.unicode());
        else out += c;
    }
    return out;
}

QString NormalizeKey(const QString& text) {
    // "[ System ]" gives "[SYSTEM]".
    QString out = text.toUpper();
    out.remove(' ');
    return out;
}

void Delay(int milliseconds) {
    // Zero or less returns at once and dispatches no events.
    if (milliseconds <= 0) return;
    // WaitFor measures its deadline on a precise wall clock: a
    // whole-millisecond clock would end the pause up to a millisecond short.
    plat::WaitFor([] { return false; }, plat::ScaledMs(milliseconds));
}

qint32 GetFileLength(const QString& fileName) {
    QFileInfo info(fileName);
    // A directory or a missing path gives -1 before any opening.
    if (!info.isFile()) return -1;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return static_cast<qint32>(f.size() & 0xffffffff);
}
