// How the processor keeps each of its settings, as the settings-by-state
// rows of ZIVO.ini describe it. Settings.txt saves by the same rows, and the
// main window reads again what a change of input, output type, preset or
// profile can change.
#pragma once

#include <QSet>
#include <QString>

// The category of a state: the first word of its name in upper case
// (INPUT, OUTPUT, PRESET, DISPLAY).
QString CategoryOf(const QString& stateName);

enum class Keeping {
    Once,        // a row without a state names it
    PerInput,    // an Input row names it, or no state row does
    PerOutput,   // an Output row names it
    PerPreset,   // only Preset rows name it
    PerProfile,  // a Display row names it
};

// How the processor keeps the setting of a command code (any case).
Keeping KeepingOf(const QString& code);
// The codes of the catalogue's settings kept that way, in upper case.
QSet<QString> CodesKept(Keeping keeping);
// The parameter codes of the state rows of a category, in upper case: what
// a preset or profile holds and sets back when it is selected.
QSet<QString> ParamCodesOf(const QString& category);
