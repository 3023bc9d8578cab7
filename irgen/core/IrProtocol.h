// Records of the IR code generator and the number rules its definition
// language reads texts by.
#pragma once

#include "startup/helpers/Helpers.h"

#include <QString>
#include <QVector>
#include <array>
#include <optional>
#include <vector>

namespace irgen {

// A DEFINES entry's value kinds.
enum DefineType : qint16 {
    TypeNone = 0,        // entry 0 only
    TypeNumber = 1,      // number text, or a label a form registered
    TypeExpression = 2,  // expression that depends on no sent value
    TypeDependent = 3,   // expression on DEVICE, FUNCTION or EXTENSION
    TypeKeyword = 4,     // DEVICE, FUNCTION or EXTENSION
    TypeRawList = 5,     // [durations]
    TypePad = 6,         // ^N
    TypeValue = 7,       // VALUE
    TypeChecksum = 8,    // CHECKSUM
    TypeDevice = 9,      // D = DEVICE beside a CHECKSUM entry (set-up only)
};

struct DefineEntry {
    QString Name;       // upper case, unique
    QString ValueText;  // trimmed; the scaled list for a raw list
    double Number = 0;
    QString Text;       // VALUE: the text being sent
    qint16 Type = TypeNone;
};

// Entry 0 always exists and is never used, so a failed look-up (index 0)
// reads an entry that sends nothing.
using DefineTable = std::vector<DefineEntry>;

struct BitPair {
    qint32 Mark = 0;   // positive microseconds
    qint32 Space = 0;  // negative microseconds
};

struct IrProtocol {
    QString Name;
    QString Form;
    qint32 Carrier = 0;  // Hz
    qint16 TimeUnit = 0;  // microseconds; 0 while not set
    QVector<BitPair> OnePattern;
    QVector<BitPair> ZeroPattern;
    DefineTable Defines = DefineTable(1);
    QString Modulation;
    QString BitOrder;
};

constexpr int MaxDurations = 1000;

struct DurationSequence {
    qint16 Count = 0;
    qint16 OnceCount = 0;
    qint16 RepeatCount = 0;
    // Places 1..MaxDurations; place 0 is never used.
    std::array<qint32, MaxDurations + 1> Durations{};
};

struct IrCode {
    QString Preamble;
    qint16 FrequencyWord = 0;
    qint16 OncePairs = 0;
    qint16 RepeatPairs = 0;
    QString TimingText;
};

// ---- Number rules ----------------------------------------------------------

// A text that reads as a whole as one decimal number (blanks around it, an
// optional sign, digits with at most one point, an optional exponent).
bool IsNumberText(const QString& text, double* value = nullptr);
// The program's one number reader and rounding (startup/Helpers.h).
using ::LeadingNumber;
using ::RoundHalfEven;
// Made whole and checked against the integer range; empty when it does not fit.
std::optional<qint32> Whole32(double value);
std::optional<qint16> Whole16(double value);

// The character's code in the Windows-1252 code page the definitions were
// written for; '?' for a character that page lacks.
int AnsiCode(uint codePoint);
// Codes of every character of the text.
std::vector<int> AnsiCodes(const QString& text);

// The lowest index from 1 whose name equals the label ignoring case; 0 if none.
qint16 FindDefine(const DefineTable& table, const QString& label);

}  // namespace irgen
