// The processor's settings as the emulator knows them: read from the
// [COMMANDS] section of a ZIVO.ini (only what the processor needs: code,
// kind and limits of the value, read-only and write-only rows, the action
// after a change), plus the speed table from [SYSTEM] BAUDRATES.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace vidrex {

struct Setting {
    enum class Kind { None, List, Range, Integer, Byte };
    QString name;
    QString code;  // two characters, upper case
    Kind kind = Kind::None;
    QList<int> listValues;  // list rows
    double min = 0, max = 0;
    int decimals = 0;       // range rows: digits after "." in the maximum
    bool hexByte = false;   // BYTE rows shown in hexadecimal
    bool asciiByte = false; // BYTE A rows: one printable character
    bool readOnly = false;  // "/R"
    bool writeOnly = false; // "/W"
    QChar action;           // after "(" in the code field: '1', '2' reboot, '3' boot loader
    QString initial;        // the value the processor starts with
};

struct CommandTable {
    QMap<QString, Setting> byCode;  // key: code in upper case
    // Rate and rate code pairs, built-in order unless the file gives BAUDRATES.
    QList<QPair<int, QString>> baudRates{{19200, "4"}, {57600, "6"}, {4800, "1"},
                                         {9600, "2"},  {14400, "3"}, {38400, "5"}};
    int rows = 0;  // command rows read
};

// Reads the file; false (and a reason) when it cannot be read. Rows that do
// not parse are skipped.
bool LoadCommandTable(const QString& iniPath, CommandTable* table, QString* error = nullptr);
// The same from text (lines may end in CR LF, LF or CR).
CommandTable ParseCommandTable(const QString& text);

// The settings the processor has even when ZIVO.ini does not list them:
// input, output type, presets and profiles.
void AddBuiltInSettings(CommandTable* table);

}  // namespace vidrex
