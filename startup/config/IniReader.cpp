/*
 * Reads a configuration text line by line, following the section its headers select, and passes
 * each content line to the reader of that section. Each line goes through the line rules first. A
 * header may switch the section through SectionOfHeader. Any other line has its key condition cut
 * out and tested by CheckLineCondition before it is dispatched, with the host's callbacks
 * answering the conditions.
 */
#include "startup/config/IniReader.h"

#include "startup/config/IniLines.h"
#include "startup/config/IniRecords.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

namespace {

// The section a header selects in the given pass; -1 for a header that
// leaves the current section as it is.
int SectionOfHeader(const QString& header, int pass) {
    // NormalizeKey upper-cases and drops blanks, so "[ Commands ]" matches. In pass 1 only
    // [SYSTEM] selects a section; other headers give -1.
    const QString name = NormalizeKey(header);
    if (pass == 1) return name == QLatin1String("[SYSTEM]") ? SectionSystem : -1;
    if (pass != 2) return -1;
    if (name == QLatin1String("[SETTINGSBYSTATE]") || name == QLatin1String("[GENERALSETTINGS]") ||
        name == QLatin1String("[SETTINGS]"))
        return SectionSettingsByState;
    // Reaching the header empties the table, so a later [COMMANDS] section replaces the rows of an
    // earlier one; [WEBSITES] is never emptied here.
    if (name == QLatin1String("[COMMANDS]")) {
        Commands.Clear();
        return SectionCommands;
    }
    if (name == QLatin1String("[REMOTECODES]")) {
        RemoteCodes.Clear();
        return SectionRemoteCodes;
    }
    if (name == QLatin1String("[WEBSITES]")) return SectionWebSites;
    return -1;
}

bool ConditionTokenHolds(QString token, const IniReaderHost& host) {
    const QString kind = token.left(2).toUpper();
    if (kind == QLatin1String("M:") || kind == QLatin1String("O:")) {
        QString name = TrimBlanks(token.mid(2));
        bool negated = false;
        if (name.startsWith('~')) {
            negated = true;
            name = TrimBlanks(name.mid(1));
        }
        bool matches;
        if (kind == QLatin1String("M:")) {
            // The unidentified model matches every model condition, so "~"
            // asks for a known model other than the one named.
            const QString model = host.model();
            matches = model.compare(name, Qt::CaseInsensitive) == 0 ||
                      model.compare(kGenericModel, Qt::CaseInsensitive) == 0;
        } else {
            // A substring test: "O:AB" also holds for the option text "XABY".
            matches = host.options().contains(name, Qt::CaseInsensitive);
        }
        return negated ? !matches : matches;
    }
    if (kind == QLatin1String("F:")) {
        const QString firmware = TrimBlanks(host.firmware());
        if (firmware.isEmpty()) return true;
        // Holds when the required version is at most the current one, both read as decimals:
        // F:1.07 with firmware 1.10.2 compares 1.07 with 1.1 and holds.
        return LeadingNumber(token.mid(2)) <= LeadingNumber(firmware);
    }
    return true;  // unknown tokens do not decide
}

}  // namespace

int CheckLineCondition(QString& line, int section, const IniReaderHost& host) {
    const int equals = line.indexOf('=');
    if (equals < 0) return 0;
    // Only a "(" before the "=" opens a condition; one in the value is data.
    const int open = line.left(equals).indexOf('(');
    if (open < 0) return section;
    const int close = line.indexOf(')', open + 1);
    // A "(" without its ")" in the key part is a broken condition: the line
    // is not read rather than guessed at.
    if (close < 0 || close > equals) return 0;
    QString condition = TrimBlanks(line.mid(open + 1, close - open - 1));
    // The condition is cut out before testing: "Baud(M:X,O:Y)=9600" becomes "Baud=9600", then M:X
    // and O:Y are tested in turn, and the first failing one skips the line.
    line = line.left(open) + line.mid(close + 1);
    while (!condition.isEmpty()) {
        if (!ConditionTokenHolds(GetToken(condition, QStringLiteral(",")), host)) return 0;
    }
    return section;
}

void ReadIniSections(const QByteArray& bytes, int pass, const IniReaderHost& host) {
    int section = SectionNone;
    for (const QString& raw : SplitIniLines(bytes)) {
        QString line = ApplyLineRules(raw);
        if (line.isEmpty()) continue;
        if (line.startsWith('[')) {
            const int next = SectionOfHeader(line, pass);
            if (next >= 0) section = next;
            continue;
        }
        switch (CheckLineCondition(line, section, host)) {
        case SectionSystem: host.systemKey(line); break;
        case SectionSettingsByState: ReadStateRow(line); break;
        case SectionCommands: ReadCommandRow(line); break;
        case SectionRemoteCodes: ReadRemoteCodeRow(line); break;
        case SectionWebSites: ReadWebSiteRow(line); break;
        default: break;
        }
    }
}
