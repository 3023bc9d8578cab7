/*
 * Checks that a text is one number, rounds doubles into 32- and 16-bit integers, maps Unicode
 * characters to single-byte codes, and looks names up in a define table. Rounding is half-even,
 * and an out-of-range or NaN result gives an empty optional. Define look-up skips entry 0, so
 * index 0 means "not found".
 */
#include "irgen/core/IrProtocol.h"

#include "startup/helpers/Helpers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace irgen {
namespace {

}  // namespace

bool IsNumberText(const QString& text, double* value) {
    int start = 0;
    int end = text.size();
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    // Only blanks are trimmed, not tabs, so an empty or all-blank text is rejected.
    if (start == end) return false;
    double v = 0;
    const int len = NumberPrefix(text.left(end), start, &v);
    // The length NumberPrefix reads must cover the whole trimmed span, so trailing text fails;
    // `*value` is written only on success.
    if (len != end - start) return false;
    if (value) *value = v;
    return true;
}


std::optional<qint32> Whole32(double value) {
    const double r = RoundHalfEven(value);
    // The negated test also rejects NaN, since every comparison with NaN is false; 2147483647.5
    // rounds half-even to 2147483648 and is refused.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<qint32>(r);
}

std::optional<qint16> Whole16(double value) {
    const double r = RoundHalfEven(value);
    // 32767.5 rounds to 32768 and is refused; -32768.5 rounds to -32768 and fits.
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
    // Zero slots are skipped; a match at index i gives byte 0x80 + i, and any other code point
    // falls through to '?'.
    for (int i = 0; i < 32; ++i)
        if (high[i] != 0 && high[i] == cp) return 0x80 + i;
    return '?';
}

std::vector<int> AnsiCodes(const QString& text) {
    std::vector<int> codes;
    // toUcs4 joins surrogate pairs, so each character yields one code, not two.
    for (uint cp : text.toUcs4()) codes.push_back(AnsiCode(cp));
    return codes;
}

qint16 FindDefine(const DefineTable& table, const QString& label) {
    const int n = static_cast<int>(table.size());
    // Starts at 1 because entry 0 is the unused placeholder, and stops at 32767 so the index fits
    // qint16. With duplicate names, the first one wins.
    for (int i = 1; i < n && i <= 32767; ++i)
        if (table[static_cast<size_t>(i)].Name.compare(label, Qt::CaseInsensitive) == 0) return static_cast<qint16>(i);
    return 0;
}

}  // namespace irgen
