/*
 * Reads and writes the text of gamma files and display reference files. Both readers get lines
 * from SplitLines and skip blank lines and unknown keys. Each stops at the first malformed line
 * with a one-based line number in its error, keeping what it read before that line.
 * BuildReferenceCurves turns a parsed reference file into three curves.
 */
#include "gamma/core/GammaFiles.h"

#include "gamma/core/Formula.h"
#include "startup/helpers/Helpers.h"

#include <QStringDecoder>
#include <algorithm>

namespace gma {

namespace {

const char* const ChannelKeys[3] = {"RED", "GREEN", "BLUE"};
const char* const ChannelNames[3] = {"Red", "Green", "Blue"};

QString DecodeText(const QByteArray& bytes) {
    // A stateless decoder reports invalid UTF-8 through hasError; Latin-1 then maps every byte to
    // one character, so decoding cannot fail.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    return text;
}

// Blank-separated fields, runs of blanks counting as one separator. Reading
// stops after one field more than a table holds: that is enough to refuse
// the line, and the rest of an overlong line is never split.
QStringList Fields(QString value) {
    QStringList fields;
    value = TrimBlanks(value);
    while (!value.isEmpty() && fields.size() <= TableSize) fields << GetToken(value, QStringLiteral(" "));
    return fields;
}

int NearestInt(double v) {
    const double r = RoundHalfEven(v);
    // A NaN fails this test too, so every unusable number becomes -1.
    if (!(r >= -32768 && r <= 32767)) return -1;  // outside every valid range below
    return static_cast<int>(r);
}

// A field named in an error: short, control characters by name.
QString Quoted(const QString& field) {
    constexpr int kShown = 20;
    return QLatin1Char('"') + ShowCtrlChars(field.left(kShown)) + (field.size() > kShown ? QStringLiteral("...") : QString()) +
           QLatin1Char('"');
}

}  // namespace

bool IsTableValue(const QString& text) {
    constexpr int kLongest = 16;
    // At most sixteen characters, made of digits and at most one point, with at least one digit:
    // "12." and ".5" pass, while "." and "1.2.3" fail.
    if (text.isEmpty() || text.size() > kLongest) return false;
    int digits = 0, points = 0;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ++digits;
        else if (c == QLatin1Char('.') && points == 0) ++points;
        else return false;
    }
    // The range test is on the value, so "1023.0" passes and "1023.5" does not.
    return digits > 0 && LeadingNumber(text) <= MaxEntry;
}

QStringList SplitLines(const QByteArray& bytes) {
    const QString text = DecodeText(bytes);
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            // CR LF counts as one break, so "a\r\nb" gives two lines, while "a\n\nb" gives an
            // empty line between them.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    // Text after the last break becomes a line; a final break adds no empty line.
    if (start < text.size()) lines << text.mid(start);
    return lines;
}

QByteArray FormatGammaFile(const GammaFileContent& c) {
    QString out;
    const QString crlf = QStringLiteral("\r\n");
    out += QStringLiteral("Scalar Gamma=") + c.scalarGamma + crlf;
    out += QStringLiteral("Display Gamma=") + c.displayGamma + crlf;
    out += QStringLiteral("ColorOption=") + QString::number(c.colorOption) + crlf;
    out += QStringLiteral("UseRefData=") + (c.useRefData == 0 ? QStringLiteral("0") : QStringLiteral("1")) + crlf;
    if (c.useRefData != 0) out += QStringLiteral("DSPrefData=") + c.refFile + crlf;
    for (int ch = 0; ch < 3; ++ch) {
        QString values;
        for (int row = 0; row < TableSize; ++row) {
            values += row < c.columns[ch].size() ? c.columns[ch][row] : QString();
            values += QLatin1Char(' ');
        }
        // Keys are written in capitals, and the reader compares them without regard to case.
        out += QLatin1String(ChannelKeys[ch]) + QLatin1Char('=') + TrimBlanks(values) + crlf;
    }
    return out.toUtf8();
}

GammaFileReading ParseGammaFile(const QByteArray& bytes) {
    GammaFileReading reading;
    const QStringList lines = SplitLines(bytes);
    for (int n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        auto stop = [&](const QString& why) {
            reading.error = QStringLiteral("Line %1: %2").arg(n + 1).arg(why);
        };
        // Blank lines are skipped but still counted, so the line numbers in errors match the file.
        if (TrimBlanks(line).isEmpty()) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            stop(QStringLiteral("no \"=\" in the line"));
            break;
        }
        const QString key = TrimBlanks(line.left(eq));
        const QString value = TrimBlanks(line.mid(eq + 1));
        auto is = [&key](const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
        GammaFileLine out{GammaFileLine::ScalarGamma, QString(), 0, {}};
        if (is("Gamma") || is("Scalar Gamma")) {
            out.kind = GammaFileLine::ScalarGamma;
            out.text = value;
        } else if (is("Display Gamma")) {
            out.kind = GammaFileLine::DisplayGamma;
            out.text = value;
        } else if (is("ColorOption")) {
            out.kind = GammaFileLine::ColorOption;
            // The value is read with LeadingNumber and then rounded half to even: "2.5" gives 2
            // and is accepted, while "3.5" gives 4 and stops the reading.
            out.number = NearestInt(LeadingNumber(value));
            if (out.number < 0 || out.number > 3) {
                stop(QStringLiteral("ColorOption must be 0 to 3"));
                break;
            }
        } else if (is("UseRefData")) {
            out.kind = GammaFileLine::UseRefData;
            out.number = NearestInt(LeadingNumber(value));
            // 2 is accepted here, although FormatGammaFile writes only 0 or 1.
            if (out.number < 0 || out.number > 2) {
                stop(QStringLiteral("UseRefData must be 0, 1 or 2"));
                break;
            }
        } else if (is("DSPrefData")) {
            out.kind = GammaFileLine::RefFile;
            out.text = value;
        } else if (is("Red") || is("Green") || is("Blue")) {
            out.kind = GammaFileLine::Column;
            out.number = is("Red") ? 0 : is("Green") ? 1 : 2;
            out.fields = Fields(value);
            if (out.fields.size() > TableSize) {
                stop(QStringLiteral("more than 1024 values for %1").arg(QLatin1String(ChannelNames[out.number])));
                break;
            }
            // The cell editor takes no other values, and the chart and a
            // later save would take such a text for a number it is not.
            const auto bad = std::find_if_not(out.fields.cbegin(), out.fields.cend(), IsTableValue);
            if (bad != out.fields.cend()) {
                stop(QStringLiteral("%1 value %2, %3, is not a number from 0 to 1023")
                         .arg(QLatin1String(ChannelNames[out.number]))
                         .arg(bad - out.fields.cbegin() + 1)
                         .arg(Quoted(*bad)));
                break;
            }
        } else {
            // Unknown keys are skipped without an error and leave no GammaFileLine.
            continue;
        }
        reading.lines.push_back(out);
    }
    return reading;
}

ReferenceFile ParseReferenceFile(const QByteArray& bytes) {
    ReferenceFile file;
    const QStringList lines = SplitLines(bytes);
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // A line that starts with a quote is a comment; elsewhere only a quote with blanks on both
        // sides starts one, so a quote inside a word is kept.
        if (line.startsWith(QLatin1Char('\''))) continue;
        const int comment = line.indexOf(QLatin1String(" ' "));
        if (comment >= 0) line = line.left(comment);
        line = TrimBlanks(line);
        if (line.isEmpty()) continue;
        const QString key = NormalizeKey(GetToken(line, QStringLiteral("=")));
        const QString value = TrimBlanks(line);
        // Only keys that NormalizeKey turns into FUNCTIONRED, FUNCTIONGREEN or FUNCTIONBLUE are
        // used; other lines are skipped.
        int channel = -1;
        for (int c = 0; c < 3; ++c)
            if (key == QLatin1String("FUNCTION") + QLatin1String(ChannelKeys[c])) channel = c;
        if (channel < 0) continue;
        if (value.compare(QLatin1String("Table"), Qt::CaseInsensitive) == 0) {
            // A "Table" line needs the next line for its values; on the last line, reading stops.
            if (n + 1 >= lines.size()) {
                file.error = QStringLiteral("Line %1: \"Table\" without a following line").arg(n + 1);
                break;
            }
            // ++n consumes the value line, so it is never read as a key line, and an error names
            // that line's number.
            const QStringList fields = Fields(lines[++n]);
            if (fields.size() > TableSize) {
                file.error = QStringLiteral("Line %1: more than 1024 values in the table").arg(n + 1);
                break;
            }
            // Fewer than 1024 values leave the rest as they were: 0, or values from an earlier
            // table for the same channel. Values are not range-checked here; ComputeGamma refuses
            // a curve that has values outside 0 to 1023.
            for (int i = 0; i < fields.size(); ++i) file.tables[channel][i] = LeadingNumber(fields[i]);
            // Clearing the formula lets a later Table line win over an earlier formula; a later
            // formula in turn replaces the table when the curves are built.
            file.formulas[channel].clear();
        } else {
            file.formulas[channel] = value;
        }
    }
    return file;
}

RefCurves BuildReferenceCurves(const ReferenceFile& file, std::array<QString, 3>* formulaErrors) {
    RefCurves curves = file.tables;
    if (formulaErrors) *formulaErrors = {};
    for (int c = 0; c < 3; ++c) {
        const QString& formula = file.formulas[c];
        // Any formula that contains "Copy" is not evaluated; if it matches none of the six copy
        // keys below, the channel keeps its table values.
        if (formula.isEmpty() || formula.contains(QLatin1String("Copy"), Qt::CaseInsensitive)) continue;
        for (int i = 0; i < TableSize; ++i) {
            QString error;
            // X runs from 0 to 1 and the result is scaled back, so the formula "X" gives about i
            // at address i; a point that fails counts as 0.
            curves[c][i] = EvaluateFormula(formula, i / static_cast<double>(MaxEntry), &error) * MaxEntry;
            if (!error.isEmpty() && formulaErrors && (*formulaErrors)[c].isEmpty()) (*formulaErrors)[c] = error;
        }
    }
    auto copy = [&](int to, const char* fromKey, int from) {
        if (NormalizeKey(file.formulas[to]) == QLatin1String(fromKey)) curves[to] = curves[from];
    };
    // Copies run in this order, so a chain follows it: red "CopyGreen" with blue "CopyRed" gives
    // blue the green curve, because red is copied first.
    copy(0, "COPYGREEN", 1);
    copy(0, "COPYBLUE", 2);
    copy(1, "COPYRED", 0);
    copy(1, "COPYBLUE", 2);
    copy(2, "COPYGREEN", 1);
    copy(2, "COPYRED", 0);
    return curves;
}

}  // namespace gma
