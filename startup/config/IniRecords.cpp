/*
 * Turns one content line of a record section into a row of its table. Commands, state settings and
 * remote codes are looked up by name, so a name given again overwrites its earlier row in place,
 * while web sites are always appended. Fields are taken off the front of the line in order with
 * GetToken and TakeQuotedField.
 */
#include "startup/config/IniRecords.h"

#include "platform/core/Dialogs.h"
#include "startup/config/IniLines.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

namespace {

// Takes a field up to sep like GetToken, but keeps its double quotes, so that
// a list item quoted for a comma in its name survives until the items are
// split.
QString TakeQuotedField(QString& source, QChar sep) {
    // A quote flips the quoted state, so a separator inside quotes stays in the field: from
    // '(0)Off, (1)"On; hi";x' with ';' the field is '(0)Off, (1)"On; hi"' and 'x' is left.
    bool quoted = false;
    for (int i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == '"') quoted = !quoted;
        else if (c == sep && !quoted) {
            const QString field = TrimBlanks(source.left(i));
            source = TrimBlanks(source.mid(i + 1));
            return field;
        }
    }
    const QString field = TrimBlanks(source);
    source.clear();
    return field;
}

QString WithoutQuotes(QString text) {
    text.remove('"');
    return TrimBlanks(text);
}

template <typename Row>
int FindByName(Table<Row>& table, const QString& name) {
    // Row 0 is never searched, so 0 means no row of that name; the first match wins.
    for (int i = 1; i <= table.UBound(); ++i)
        if (table[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return 0;
}

// Items "(value)name, ..."; a name holding a comma stands in double quotes.
void AppendItems(CommandRecord& command, QString items) {
    while (!items.isEmpty()) {
        // GetToken drops quotes and does not split inside them: '(1)"On, high"' is one item, with
        // value text "1" and name "On, high".
        const QString item = GetToken(items, QStringLiteral(","));
        const int close = item.indexOf(')');
        const QString valueText = close >= 0 ? item.mid(1, close - 1) : item;
        ValueItem row;
        row.Name = close >= 0 ? TrimBlanks(item.mid(close + 1)) : QString();
        // A value beyond 16 bits, as in "(40000)Max", is stored as 0 and reported; the item is
        // still appended.
        if (!LeadingInt16(valueText, row.Value)) {
            row.Value = 0;
            IniValueError(QStringLiteral("Item '") + row.Name + QStringLiteral("' Of Command '") + command.Name +
                          QStringLiteral("'"));
        }
        command.Items.Add(row);
    }
}

void ReadGroup(CommandRecord& command, const QString& field) {
    QString number = field;
    if (field.startsWith('[') && field.endsWith(']')) {
        // Up to three characters after "[" are read for their leading number: "[12]" gives "12]"
        // and so 12. Without brackets a box is shown and the whole field is read.
        number = field.mid(1, 3);
    } else {
        plat::MsgBox(QStringLiteral("Badly formed index number in command '") + command.Name + QStringLiteral("'"));
    }
    if (!LeadingInt16(number, command.Group))
        IniValueError(QStringLiteral("Group Of Command '") + command.Name + QStringLiteral("'"));
}

}  // namespace

bool TakeSwitch(QString& line, const QString& letter) {
    // First occurrence, any case: "Volume /r" becomes "Volume", and "A/RB" becomes "A B".
    const int at = line.indexOf(QStringLiteral("/") + letter, 0, Qt::CaseInsensitive);
    if (at < 0 || letter.isEmpty()) return false;
    line = TrimBlanks(TrimBlanks(line.left(at)) + ' ' + TrimBlanks(line.mid(at + 1 + letter.size())));
    return true;
}

void ReadCommandRow(QString line) {
    QString name = GetToken(line, QStringLiteral("="));
    const int slash = name.indexOf('/');
    // The lookup name ends at the first "/", so switches never change which row is meant.
    const QString lookup = TrimBlanks(slash >= 0 ? name.left(slash) : name);
    int index = FindByName(Commands, lookup);
    if (index == 0) index = Commands.Add(CommandRecord{});
    CommandRecord& command = Commands[index];

    // The flags are reset first, so a redefinition without /W clears an earlier WriteOnly.
    command.ReadOnly = command.WriteOnly = command.HideInIR = false;
    if (TakeSwitch(name, QStringLiteral("R"))) command.ReadOnly = command.HideInIR = true;
    if (TakeSwitch(name, QStringLiteral("W"))) command.WriteOnly = true;
    if (TakeSwitch(name, QStringLiteral("N"))) command.HideInIR = true;
    command.Name = name;

    ReadGroup(command, GetToken(line, QStringLiteral(" ")));
    command.LabelIndex = 0;

    const QString codeField = GetToken(line, QStringLiteral(";"));
    const int open = codeField.indexOf('(');
    // With "(" the code is the first two characters and the action the one character after "(":
    // "PW(S)" gives "PW" and "S".
    if (open >= 0) {
        command.Code = codeField.left(2);
        command.Action = codeField.mid(open + 1, 1);
    } else {
        command.Code = codeField;
    }

    // The values the command takes: a list "(0)Off, (1)On", a range "0..100",
    // INTEGER or BYTE; a list's quotes stay until its items are split.
    const QString quotedValueField = TakeQuotedField(line, ';');
    const QString valueField = WithoutQuotes(quotedValueField);
    // The kinds are tried in order, so a field starting with "(" is a list even if a name holds
    // "..". A field of no known kind sets no value kind.
    if (valueField.startsWith('(')) {
        command.Items.Clear();
        command.IsList = true;
        command.ValueFormat = QStringLiteral("V");
        AppendItems(command, quotedValueField);
    } else if (valueField.contains(QLatin1String(".."))) {
        const int dots = valueField.indexOf(QLatin1String(".."));
        command.Range.Min = TrimBlanks(valueField.left(dots));
        command.Range.Max = TrimBlanks(valueField.mid(dots + 2));
        const int point = command.Range.Max.indexOf('.');
        // "-10..10.5" gives Min "-10", Max "10.5" and Decimals 1.
        command.Range.Decimals = point < 0 ? 0 : static_cast<int>(command.Range.Max.size() - point - 1);
        command.IsRange = true;
        command.ValueFormat = QStringLiteral("V");
    } else if (NormalizeKey(valueField) == QLatin1String("INTEGER")) {
        command.IsInteger = true;
        command.ValueFormat = QStringLiteral("V");
        command.IntegerRange = TrimBlanks(line);
    } else if (NormalizeKey(valueField).left(4) == QLatin1String("BYTE")) {
        // "Byte h" gives the letter "H"; the items follow in the next ";" field.
        command.ValueFormat = valueField.right(1).toUpper();
        command.IsByte = true;
        command.Items.Clear();
        AppendItems(command, TakeQuotedField(line, ';'));
    }
}

void ReadStateRow(QString line) {
    const QString name = GetToken(line, QStringLiteral("="));
    // Example "Game=GM,1:GM,0;[A:1]": Code "GM", Value "1", RestoreCode "GM", RestoreValue "0" and
    // one parameter A with value 1.
    QString statePart = GetToken(line, QStringLiteral(";"));
    QString select = GetToken(statePart, QStringLiteral(":"));
    QString restore = statePart;

    int index = FindByName(SettingsByState, name);
    if (index == 0) index = SettingsByState.Add(StateSettings{});
    StateSettings& row = SettingsByState[index];
    row.Params.Clear();
    row.Name = name;
    row.Code = GetToken(select, QStringLiteral(","));
    row.Value = select;
    row.RestoreCode = GetToken(restore, QStringLiteral(","));
    row.RestoreValue = restore;

    // Parameters are rebuilt on each definition and are read only when the rest of the line is
    // wrapped in brackets.
    if (line.size() >= 2 && line.startsWith('[') && line.endsWith(']')) {
        QString params = line.mid(1, line.size() - 2);
        while (!params.isEmpty()) {
            QString entry = GetToken(params, QStringLiteral(","));
            NameValue param;
            param.Name = GetToken(entry, QStringLiteral(":"));
            param.Value = entry;
            row.Params.Add(param);
        }
    }
}

void ReadRemoteCodeRow(QString line) {
    const QString name = GetToken(line, QStringLiteral("="));
    const int index = FindByName(RemoteCodes, name);
    if (index > 0) RemoteCodes[index].Value = line;
    else RemoteCodes.Add(NameValue{name, line});
}

void ReadWebSiteRow(QString line) {
    const QString title = GetToken(line, QStringLiteral("="));
    // Titles are not looked up, so a repeated title adds a second row.
    WebSites.Add(NameValue{title, line});
}
