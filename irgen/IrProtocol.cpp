/*
 * Reads decimal numbers from text, rounds doubles to whole numbers that must fit 16 or 32 bits,
 * maps characters to an 8-bit code page, and finds names in a define table. NumberPrefix is the
 * shared scanner. IsNumberText wants it to cover the whole text once the edge blanks are trimmed,
 * while LeadingNumber takes whatever number starts the text after all blanks are removed.
 * OutOfRangeValue decides, from the digits, values that are too large or too small for a double.
 */
#include "irgen/IrProtocol.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace irgen {
namespace {

bool IsDigit(QChar c) { return c >= '0' && c <= '9'; }

// from_chars leaves a value that does not fit a double untouched: decide by
// the decimal magnitude whether it is too large (infinity) or too small (0).
double OutOfRangeValue(const std::string& number) {
    // Called only with text whose exponent has at least one digit, so e is never empty at e[0]. An
    // exponent too long to parse becomes ±1000000, which alone decides the result.
    const auto ePos = number.find_first_of("eE");
    const std::string mantissa = number.substr(0, ePos);
    long long exponent = 0;
    if (ePos != std::string::npos) {
        const std::string e = number.substr(ePos + 1);
        long long parsed = 0;
        const char* first = e.data() + (e[0] == '+' ? 1 : 0);
        auto r = std::from_chars(first, e.data() + e.size(), parsed);
        exponent = r.ec == std::errc() ? parsed : (e[0] == '-' ? -1000000 : 1000000);
    }
    const auto point = mantissa.find('.');
    const std::string intPart = mantissa.substr(0, point);
    const auto firstNonZero = intPart.find_first_not_of('0');
    long long magnitude = 0;
    if (firstNonZero != std::string::npos) {
        // Magnitude counts the integer digits after leading zeros: "123.4e308" gives 3 + 308 > 0,
        // infinity; "0.00012e-320" gives -3 - 320, so 0.
        magnitude = static_cast<long long>(intPart.size() - firstNonZero);
    } else if (point != std::string::npos) {
        const std::string frac = mantissa.substr(point + 1);
        const auto nz = frac.find_first_not_of('0');
        magnitude = nz == std::string::npos ? -1000000 : -static_cast<long long>(nz);
    }
    return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Length of the longest decimal number at text[pos]; 0 when none starts there.
int NumberPrefix(const QString& text, int pos, double* value) {
    const int n = text.size();
    int i = pos;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const int mantissaStart = i;
    int digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    // A sign or point with no digit, such as "-." or "+", is no number and gives length 0.
    if (digits == 0) return 0;
    int end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        int j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        const int expStart = j;
        while (j < n && IsDigit(text[j])) ++j;
        // An 'e' with no digits after it is not taken: "2e" and "2e+" read as 2 with length 1.
        if (j > expStart) end = j;
    }
    if (value) {
        // The sign is left out of the parsed text and applied afterwards, so from_chars never sees
        // '+'.
        std::string ascii = text.mid(mantissaStart, end - mantissaStart).toStdString();
        // from_chars wants a digit before the exponent and no leading point.
        if (!ascii.empty() && ascii[0] == '.') ascii.insert(ascii.begin(), '0');
        double v = 0;
        const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        if (res.ec == std::errc::result_out_of_range) v = OutOfRangeValue(ascii);
        *value = negative ? -v : v;
    }
    return end - pos;
}

}  // namespace

bool IsNumberText(const QString& text, double* value) {
    int start = 0;
    int end = text.size();
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    if (start == end) return false;
    double v = 0;
    const int len = NumberPrefix(text.left(end), start, &v);
    // " 1.5 " gives start 1 and end 4, a length of 3, so it is a number; "1.5x" also gives a
    // length of 3, which falls short of 4, so it is not.
    if (len != end - start) return false;
    if (value) *value = v;
    return true;
}

double LeadingNumber(const QString& text) {
    // Blanks are skipped anywhere, as the program's other number readers do.
    QString compact = text;
    compact.remove(' ');
    double v = 0;
    // "1 2ab" reads as 12; text with no leading number gives 0.
    return NumberPrefix(compact, 0, &v) > 0 ? v : 0.0;
}

double RoundHalfEven(double value) { return std::nearbyint(value); }

std::optional<qint32> Whole32(double value) {
    const double r = RoundHalfEven(value);
    // A NaN fails both comparisons and gives nullopt. 2147483647.5 rounds up to 2147483648, which
    // is out of range.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<qint32>(r);
}

std::optional<qint16> Whole16(double value) {
    const double r = RoundHalfEven(value);
    if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
    return static_cast<qint16>(r);
}

int AnsiCode(uint cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    // The five places Windows-1252 leaves undefined map to themselves.
    if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) return static_cast<int>(cp);
    static const uint high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Zero entries are skipped, so only a listed character maps to 0x80 plus its index; any other
    // gives '?'.
    for (int i = 0; i < 32; ++i)
        if (high[i] != 0 && high[i] == cp) return 0x80 + i;
    return '?';
}

std::vector<int> AnsiCodes(const QString& text) {
    std::vector<int> codes;
    for (uint cp : text.toUcs4()) codes.push_back(AnsiCode(cp));
    return codes;
}

qint16 FindDefine(const DefineTable& table, const QString& label) {
    const int n = static_cast<int>(table.size());
    // Index 0 is never searched because 0 means not found. The bound keeps the index within
    // qint16, and on duplicate names the first match wins.
    for (int i = 1; i < n && i <= 32767; ++i)
        if (table[static_cast<size_t>(i)].Name.compare(label, Qt::CaseInsensitive) == 0) return static_cast<qint16>(i);
    return 0;
}

}  // namespace irgen
