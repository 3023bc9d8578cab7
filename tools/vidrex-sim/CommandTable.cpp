/*
 * Turns an INI-style text into a CommandTable: [COMMANDS] rows become Settings keyed by a
 * two-character code, rows of the settings sections become state rows or general codes, and the
 * [SYSTEM] BAUDRATES key becomes rate and code pairs. ParseCommandTable splits and cleans the
 * lines and hands each row to the reader of the current section. keepingOf, both paramsOf
 * overloads and storedBy then answer questions from the state rows. AddBuiltInSettings fills in
 * the selection codes the file did not define, and LoadCommandTable reads a file as Latin-1 and
 * parses it.
 */
#include "vidrex-sim/CommandTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace vidrex {
namespace {

// Takes the next field up to `sep` outside double quotes; the quotes are
// dropped and the field trimmed; `rest` keeps what follows, trimmed.
QString TakeField(QString& rest, QChar sep, bool keepQuotes = false) {
    // quoted flips at each double quote, so a separator inside quotes is passed over; an unmatched
    // quote makes the rest of the text one field. For example, rest `"a,b",c` with sep ',' gives
    // field `a,b` and leaves rest `c`.
    bool quoted = false;
    int at = -1;
    for (int i = 0; i < rest.size(); ++i) {
        if (rest[i] == '"') quoted = !quoted;
        else if (!quoted && rest[i] == sep) {
            at = i;
            break;
        }
    }
    // With no separator found the whole rest is the field and rest becomes empty, which is what
    // ends the loop in ListValues.
    QString field = at < 0 ? rest : rest.left(at);
    rest = at < 0 ? QString() : rest.mid(at + 1).trimmed();
    if (!keepQuotes) field.remove('"');
    return field.trimmed();
}

// Takes "/X" out of the key when present.
bool TakeSwitch(QString& key, QChar letter) {
    // Only the first occurrence is taken, in either case; the two characters are cut out and the
    // halves joined by one space, so "Mode /r x" becomes "Mode x".
    const int at = key.indexOf(QString('/') + letter, 0, Qt::CaseInsensitive);
    if (at < 0) return false;
    key = (key.left(at).trimmed() + " " + key.mid(at + 2).trimmed()).trimmed();
    return true;
}

// Items not starting with '(' are skipped; the number runs from '(' to the first ')' or to the
// item's end, and text that is not a number gives 0. For example, "(1) Low,(2) High" gives 1 and
// 2.
QList<int> ListValues(QString items) {
    QList<int> values;
    while (!items.isEmpty()) {
        const QString item = TakeField(items, ',');
        if (!item.startsWith('(')) continue;
        const int close = item.indexOf(')');
        const QString number = close < 0 ? item.mid(1) : item.mid(1, close - 1);
        values.append(number.trimmed().toInt());
    }
    return values;
}

QString FormatNumber(double v, int decimals) { return QString::number(v, 'f', decimals); }

// After the switches, the name is the key up to any further '/'; the next field, up to a space, is
// skipped, and the code field runs up to ';'.
void ReadCommandRow(const QString& line, CommandTable* table) {
    QString rest = line;
    QString key = TakeField(rest, '=');
    Setting s;
    s.readOnly = TakeSwitch(key, 'R');
    s.writeOnly = TakeSwitch(key, 'W');
    TakeSwitch(key, 'N');
    s.name = key.section('/', 0, 0).trimmed();
    TakeField(rest, ' ');  // display group
    const QString codeField = TakeField(rest, ';');
    // "4C(S)" gives code "4C" and action 'S'; a code field that is not two characters after this
    // drops the row uncounted.
    const int paren = codeField.indexOf('(');
    s.code = (paren >= 0 ? codeField.left(2) : codeField).trimmed().toUpper();
    if (paren >= 0 && paren + 1 < codeField.size()) s.action = codeField[paren + 1];
    if (s.code.size() != 2) return;
    // Quotes stay until the list is split: they guard commas in names.
    const QString valueField = TakeField(rest, ';', true);
    QString compact = valueField;
    compact.remove(' ');
    // The first matching form picks the kind; a value field matching none is still inserted and
    // counted, with no kind, range or initial value set here.
    if (valueField.startsWith('(')) {
        s.kind = Setting::Kind::List;
        s.listValues = ListValues(valueField);
        if (!s.listValues.isEmpty()) s.initial = QString::number(s.listValues.first());
    } else if (valueField.contains("..")) {
        s.kind = Setting::Kind::Range;
        const QString minText = valueField.section("..", 0, 0).trimmed();
        const QString maxText = valueField.section("..", 1).trimmed();
        s.min = minText.toDouble();
        s.max = maxText.toDouble();
        // Decimals come from the maximum's text: "0..25.50" gives 2. The initial value is 0 when
        // the range spans zero, else the minimum, so "5..9.5" starts at "5.0".
        const int dot = maxText.indexOf('.');
        s.decimals = dot < 0 ? 0 : static_cast<int>(maxText.size() - dot - 1);
        const double start = (s.min <= 0 && s.max >= 0) ? 0.0 : s.min;
        s.initial = FormatNumber(start, s.decimals);
    } else if (compact.compare("INTEGER", Qt::CaseInsensitive) == 0) {
        s.kind = Setting::Kind::Integer;
        s.min = -32768;
        s.max = 32767;
        // The range text shown to the user, such as "0 to 255", bounds it.
        static const QRegularExpression number(QStringLiteral("-?\\d+"));
        QList<double> found;
        for (auto it = number.globalMatch(rest); it.hasNext();) found.append(it.next().captured().toDouble());
        if (found.size() >= 2) {
            s.min = std::min(found[0], found[1]);
            s.max = std::max(found[0], found[1]);
        }
        s.initial = FormatNumber((s.min <= 0 && s.max >= 0) ? 0.0 : s.min, 0);
    } else if (compact.left(4).compare("BYTE", Qt::CaseInsensitive) == 0) {
        s.kind = Setting::Kind::Byte;
        s.min = 0;
        s.max = 255;
        // The last character of the spaced-out text decides: "BYTE H" is shown in hex, "BYTE A" as
        // a character.
        s.hexByte = compact.right(1).compare("H", Qt::CaseInsensitive) == 0;
        s.asciiByte = compact.right(1).compare("A", Qt::CaseInsensitive) == 0;
        s.initial = "0";
    }
    // rows grows for every accepted row, so a repeated code adds to the count.
    table->byCode.insert(s.code, s);
    ++table->rows;
}

// "Name = code,value : restore code,value ; [param:code, ...]", or
// "Name = code" for a setting without a state. A repeated name replaces
// the earlier row.
void ReadSettingsRow(const QString& line, CommandTable* table) {
    QString rest = line;
    const QString name = TakeField(rest, '=');
    const QString statePart = TakeField(rest, ';');
    const QString select = statePart.section(':', 0, 0).trimmed();
    const QString restore = statePart.contains(':') ? statePart.section(':', 1).trimmed() : QString();
    StateRow row;
    row.name = name;
    row.category = name.section(' ', 0, 0).toUpper();
    row.code = select.section(',', 0, 0).trimmed().toUpper();
    row.value = select.contains(',') ? select.section(',', 1).trimmed() : QString();
    row.restoreCode = restore.section(',', 0, 0).trimmed().toUpper();
    row.restoreValue = restore.contains(',') ? restore.section(',', 1).trimmed() : QString();
    // Each bracketed entry contributes the text after its first ':'; an entry with no ':' gives an
    // empty code and is skipped.
    if (rest.startsWith('[') && rest.endsWith(']')) {
        for (const QString& entry : rest.mid(1, rest.size() - 2).split(',', Qt::SkipEmptyParts)) {
            const QString code = entry.section(':', 1).trimmed().toUpper();
            if (!code.isEmpty()) row.params.append(code);
        }
    }
    // The earlier row of the same name goes before the value check, so a later row without a state
    // also removes it.
    for (int i = 0; i < table->stateRows.size(); ++i) {
        if (table->stateRows[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            table->stateRows.removeAt(i);
            break;
        }
    }
    // A row without a value is not a state row; its code joins general, which keepingOf treats as
    // kept once.
    if (row.value.isEmpty()) {
        if (!row.code.isEmpty()) table->general.insert(row.code);
        return;
    }
    table->stateRows.append(row);
}

// Each BAUDRATES key replaces the earlier list; "9600:0,19200:1" gives two pairs, and a rate that
// is not positive or a missing code drops the entry.
void ReadBaudRates(const QString& value, CommandTable* table) {
    table->baudRates.clear();
    for (const QString& entry : value.split(',', Qt::SkipEmptyParts)) {
        const int rate = entry.section(':', 0, 0).trimmed().toInt();
        const QString code = entry.section(':', 1).trimmed();
        if (rate > 0 && !code.isEmpty()) table->baudRates.append({rate, code});
    }
}

}  // namespace

CommandTable ParseCommandTable(const QString& text) {
    CommandTable table;
    QString section;
    QString normalized = text;
    // CRLF goes first so that it becomes one break rather than two.
    normalized.replace("\r\n", "\n").replace('\r', '\n');
    for (QString line : normalized.split('\n')) {
        line = line.trimmed();
        // Everything from the first apostrophe is dropped as a comment, even inside quotes.
        const int quote = line.indexOf('\'');
        if (quote >= 0) line = line.left(quote);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith('[')) {
            // "[ Commands ]" becomes "[COMMANDS]". Each [COMMANDS] header empties the command
            // rows, so only the last such section survives, while state rows accumulate.
            section = line.toUpper().remove(' ');
            if (section == "[COMMANDS]") {
                table.byCode.clear();
                table.rows = 0;
            }
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        // A line condition in the key part is dropped: the emulator plays
        // every row, the last one of a code winning.
        const int open = line.left(eq).indexOf('(');
        if (open >= 0) {
            const int close = line.indexOf(')', open);
            if (close >= 0) line = line.left(open) + line.mid(close + 1);
        }
        if (section == "[COMMANDS]") {
            ReadCommandRow(line, &table);
        } else if (section == "[SETTINGSBYSTATE]" || section == "[GENERALSETTINGS]" || section == "[SETTINGS]") {
            ReadSettingsRow(line, &table);
        } else if (section == "[SYSTEM]") {
            QString key = line.section('=', 0, 0).toUpper();
            key.remove(' ').remove('"');
            if (key == "BAUDRATES") ReadBaudRates(line.section('=', 1).trimmed(), &table);
        }
    }
    return table;
}

bool LoadCommandTable(const QString& iniPath, CommandTable* table, QString* error) {
    QFile f(iniPath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = iniPath + ": " + f.errorString();
        return false;
    }
    *table = ParseCommandTable(QString::fromLatin1(f.readAll()));
    return true;
}

Keeping CommandTable::keepingOf(const QString& code) const {
    const QString upper = code.toUpper();
    // The selections themselves, and the processor's own commands.
    static const QSet<QString> once{"4C", "60", "E1", "E0", "53", "52", "A1", "A2", "A3", "A8", "A9", "AC", "AD", "AE"};
    // The order matters: a code listed under several categories takes the first match, and an
    // unknown code falls back to PerInput.
    if (once.contains(upper) || general.contains(upper)) return Keeping::Once;
    if (paramsOf("INPUT").contains(upper)) return Keeping::PerInput;
    if (paramsOf("OUTPUT").contains(upper)) return Keeping::PerOutput;
    if (paramsOf("DISPLAY").contains(upper)) return Keeping::PerProfile;
    if (paramsOf("PRESET").contains(upper)) return Keeping::PerPreset;
    return Keeping::PerInput;
}

QSet<QString> CommandTable::paramsOf(const QString& category) const {
    QSet<QString> codes;
    for (const StateRow& row : stateRows)
        if (row.category == category)
            for (const QString& code : row.params) codes.insert(code);
    return codes;
}

QSet<QString> CommandTable::paramsOf(const QString& category, const QString& value) const {
    QSet<QString> codes;
    // Values compare as integers, so "01" matches "1", and non-numeric values all count as 0.
    for (const StateRow& row : stateRows)
        if (row.category == category && row.value.toInt() == value.toInt())
            for (const QString& code : row.params) codes.insert(code);
    return codes;
}

QString CommandTable::storedBy(const QString& storeCode, const QString& storeValue) const {
    for (const StateRow& row : stateRows)
        if (row.restoreCode == storeCode.toUpper() && row.restoreValue.toInt() == storeValue.toInt()) return row.value;
    return QString();
}

void AddBuiltInSettings(CommandTable* table) {
    auto add = [&](const char* code, const char* name, double min, double max, bool writeOnly) {
        // Codes the file already defined are left as they are; added settings do not change rows,
        // and each starts at its minimum.
        if (table->byCode.contains(code)) return;
        Setting s;
        s.name = name;
        s.code = code;
        s.kind = Setting::Kind::Integer;
        s.min = min;
        s.max = max;
        s.writeOnly = writeOnly;
        s.initial = QString::number(static_cast<int>(min));
        table->byCode.insert(code, s);
    };
    add("4C", "Input", 1, 12, false);
    add("60", "Output Type", 1, 2, false);
    add("E1", "Preset", 0, 15, false);
    add("E0", "Profile", 0, 15, false);
    add("53", "Save Preset", 0, 15, true);
    add("52", "Save Profile", 1, 16, true);
}

}  // namespace vidrex
