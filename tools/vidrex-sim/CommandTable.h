// The processor's settings as the emulator knows them: read from the
// [COMMANDS] section of a ZIVO.ini (only what the processor needs: code,
// kind and limits of the value, read-only and write-only rows, the action
// after a change), the speed table from [SYSTEM] BAUDRATES, and from the
// settings-by-state rows how the processor keeps each setting.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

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

// Where the processor keeps the value of a setting.
enum class Keeping {
    Once,        // one value ([GENERAL SETTINGS] rows, and the selections themselves)
    PerInput,    // one per input (4C): the parameters of Input rows, and every
                 // setting that no state row names
    PerOutput,   // one per output type (60): the parameters of Output rows
    PerPreset,   // one per preset (E1): parameters of Preset rows alone
    PerProfile,  // one per display profile (E0): parameters of Display rows
};

// A settings-by-state row that names a state.
struct StateRow {
    QString name;
    QString category;  // first word of the name, upper case: INPUT, OUTPUT, PRESET, DISPLAY
    QString code, value;                // selects the state
    QString restoreCode, restoreValue;  // stores a preset or profile
    QStringList params;                 // parameter codes, upper case
};

struct CommandTable {
    QMap<QString, Setting> byCode;  // key: code in upper case
    // Rate and rate code pairs, built-in order unless the file gives BAUDRATES.
    QList<QPair<int, QString>> baudRates{{19200, "4"}, {57600, "6"}, {4800, "1"},
                                         {9600, "2"},  {14400, "3"}, {38400, "5"}};
    int rows = 0;  // command rows read
    QList<StateRow> stateRows;  // [SETTINGS BY STATE] rows with a state, in file order
    QSet<QString> general;      // codes of the rows without a state, upper case

    Keeping keepingOf(const QString& code) const;
    // The parameter codes (upper case) of every state row of a category,
    // or of those rows that select the state `value` (a preset or profile
    // holds the parameters of its own rows).
    QSet<QString> paramsOf(const QString& category) const;
    QSet<QString> paramsOf(const QString& category, const QString& value) const;
    // The value of the select code (E1 or E0) that a store command (53 or
    // 52 with its value) stores into, by the Preset and Display rows; empty
    // when no row names that store command.
    QString storedBy(const QString& storeCode, const QString& storeValue) const;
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
