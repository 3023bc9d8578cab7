// The file level of ZIVO.ini: sections, the two passes, line conditions, and
// the record sections read into the program's tables. What a condition tests
// and where a [SYSTEM] key goes belong to the reader's host: the windowed
// program keeps them in its windows (startup/IniFile.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Section codes of the reader.
enum IniSection : int {
    SectionNone = 0,
    SectionSystem = 1,
    SectionSettingsByState = 2,
    SectionCommands = 3,
    SectionRemoteCodes = 4,
    SectionWebSites = 5,
};

// The model of a processor not identified: it matches every model condition.
inline const QString kGenericModel = QStringLiteral("Vidrex");

struct IniReaderHost {
    // What the conditions test, as it stands when the line is read: a
    // [SYSTEM] key read earlier in the same pass counts.
    std::function<QString()> model;      // "M:"
    std::function<QString()> firmware;   // "F:"; empty: every version holds
    std::function<QString()> options;    // "O:", upper case
    // One [SYSTEM] line (key "=" value), its condition already removed.
    std::function<void(const QString& line)> systemKey;
};

// Reads a whole configuration text: pass 1 hands the [SYSTEM] lines to the
// host, pass 2 reads the record sections into the tables.
void ReadIniSections(const QByteArray& bytes, int pass, const IniReaderHost& host);

// Evaluates and removes the condition in the key part of a content line.
// Returns 0 when the line is to be skipped (no "=", a malformed or failing
// condition), otherwise section.
int CheckLineCondition(QString& line, int section, const IniReaderHost& host);
