// The DEFINES table: directives, classification, form labels and bit pulses.
#include "irgen/core/IrGenerator.h"

#include "platform/core/Dialogs.h"
#include "startup/helpers/Helpers.h"

#include <cmath>
#include <cstdlib>

namespace irgen {

// Indexes into the table are qint16, so at most 32768 entries (0 to 32767) fit; the full-table
// message is shown once, and every later refusal is silent because tableFullReported_ stays set.
bool IrGenerator::AppendEntry(const DefineEntry& entry) {
    // Indexes are 16-bit: a table that cannot name another entry stays as it is.
    if (Protocol.Defines.size() > 32767) {
        if (!tableFullReported_) plat::MsgBox(QStringLiteral("The DEFINES table is full; '") + entry.Name + "' is not added");
        tableFullReported_ = true;
        return false;
    }
    Protocol.Defines.push_back(entry);
    return true;
}

// " AS " is looked for before "=", in any case, so "X AS A=B" is split at AS and "A=B" becomes the
// value text.
void IrGenerator::AddDefine(const QString& directive, bool replace) {
    QString separator;
    if (directive.contains(QLatin1String(" AS "), Qt::CaseInsensitive)) separator = QStringLiteral(" AS ");
    else if (directive.contains('=')) separator = QStringLiteral("=");
    else {
        plat::MsgBox(QStringLiteral("Badly formed DEFINES directive, '") + directive + "'");
        return;
    }
    QString valueText = directive;
    // GetToken returns the label and leaves the rest of the directive in valueText, which is then
    // trimmed and stored as the value.
    const QString label = GetToken(valueText, separator).toUpper();
    qint16 index = FindDefine(label);
    // FindDefine answers 0 for a label it does not know, so index 0 means "not yet defined"
    // throughout.
    if (index != 0 && !replace) {
        plat::MsgBox(QStringLiteral("Duplicate Definition for label ") + label);
        return;
    }
    if (index == 0) {
        DefineEntry entry;
        entry.Name = label;
        // On a full table nothing is added and the directive is dropped without classifying.
        if (!AppendEntry(entry)) return;
        index = static_cast<qint16>(Protocol.Defines.size() - 1);
    }
    // With replace, an existing label keeps its slot and only its value text and type are
    // overwritten.
    Protocol.Defines[static_cast<size_t>(index)].ValueText = TrimBlanks(valueText);
    const qint16 type = ClassifyDefine(index);
    Protocol.Defines[static_cast<size_t>(index)].Type = type;
}

// The tests run in order, and the first match decides: keywords, VALUE, CHECKSUM, a plain number,
// a bracketed list, a "^" pad, and only then an expression.
qint16 IrGenerator::ClassifyDefine(qint16 index) {
    DefineEntry& entry = Protocol.Defines[static_cast<size_t>(index)];
    const QString v = entry.ValueText.toUpper();
    if (v == QLatin1String("DEVICE") || v == QLatin1String("FUNCTION") || v == QLatin1String("EXTENSION"))
        return TypeKeyword;
    if (v == QLatin1String("VALUE")) return TypeValue;
    if (v == QLatin1String("CHECKSUM")) return TypeChecksum;
    double number = 0;
    if (IsNumberText(v, &number)) {
        entry.Number = number;
        return TypeNumber;
    }
    if (v.startsWith('[') && v.endsWith(']')) {
        // The brackets are stripped and the list is scaled from the original-case text, so a raw
        // list's stored value text changes here.
        entry.ValueText = ScaleTimingList(entry.ValueText.mid(1, entry.ValueText.size() - 2));
        return TypeRawList;
    }
    if (v.startsWith('^')) {
        entry.Number = LeadingNumber(v.mid(1));
        return TypePad;
    }
    // An expression depends on a sent value when one of its one-letter labels
    // does; hex literals end at the first non-decimal digit, as in the
    // evaluator, so "0X1F" names the label F.
    const int n = v.size();
    for (int i = 0; i < n;) {
        const QChar c = v[i];
        if (c >= '0' && c <= '9') {
            i += (c == '0' && i + 1 < n && v[i + 1] == 'X') ? 2 : 1;
            while (i < n && v[i] >= '0' && v[i] <= '9') ++i;
        } else if (c >= 'A' && c <= 'Z') {
            const qint16 found = FindDefine(QString(c));
            const qint16 type = Protocol.Defines[static_cast<size_t>(found)].Type;
            // Dependence spreads through labels: a letter that is a keyword (DEVICE, FUNCTION,
            // EXTENSION) or an already dependent define makes the whole expression dependent.
            if (type == TypeDependent || type == TypeKeyword) return TypeDependent;
            ++i;
        } else {
            ++i;
        }
    }
    return TypeExpression;
}

QString IrGenerator::ScaleTimingList(const QString& list) const {
    QString rest = TrimBlanks(list);
    QStringList tokens;
    while (!rest.isEmpty()) {
        QString token = GetToken(rest, QStringLiteral(" "));
        if (token.isEmpty()) continue;  // keeps single blanks between tokens
        double value = 0;
        // Numbers smaller in size than TimeUnit count time units and are multiplied; others stay
        // as they are. With TimeUnit 26, "2" becomes 52 while "600" is kept.
        if (IsNumberText(token, &value) && std::fabs(value) < Protocol.TimeUnit)
            token = QString::number(value * Protocol.TimeUnit, 'g', 15);
        tokens << token;
    }
    return tokens.join(' ');
}

void IrGenerator::RegisterFormLabels(const QString& form) {
    QString rest = form;
    while (!rest.isEmpty()) {
        const QString item = GetToken(rest, QStringLiteral(","));
        QString label;
        if (item.contains(':')) {
            QString field = item;
            label = GetToken(field, QStringLiteral(":")).toUpper();
            if (label.startsWith('-') || label.startsWith('~')) label = TrimBlanks(label.mid(1));
            // A "label:field" item gives its label with any leading "-" or "~" removed, so "-A:8"
            // registers A; numeric labels are skipped.
            if (IsNumberText(label)) continue;
        } else {
            const QString upper = item.toUpper();
            if (upper == QLatin1String("R_") || upper == QLatin1String("R*") || upper == QLatin1String("_") ||
                upper == QLatin1String("*") || upper.startsWith('[') || upper.endsWith('}'))
                continue;
            label = upper;
        }
        // An empty item names nothing.
        if (label.isEmpty() || FindDefine(label) != 0) continue;
        DefineEntry entry;
        entry.Name = label;
        entry.ValueText = label;
        entry.Type = TypeNumber;
        // A new form label defines itself: its value text is its own name, typed as a number; a
        // full table simply stops the adding.
        AppendEntry(entry);
    }
}

void IrGenerator::AppendBitPattern(DurationSequence& sequence, qint16& count, const QVector<BitPair>& pattern) {
    for (const BitPair& pair : pattern) {
        // Each pair puts its mark and then its space; the first duration that PutDuration refuses
        // ends the pattern, and what was put before it stays.
        if (!PutDuration(sequence, count, pair.Mark)) return;
        if (!PutDuration(sequence, count, pair.Space)) return;
    }
}

}  // namespace irgen
