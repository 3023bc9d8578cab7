// Gamma files (.gma) and display reference files, without widgets.
#pragma once

#include "gamma/core/GammaMath.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace gma {

// Splits file bytes into lines at CR LF, LF or CR. Text is UTF-8, or
// Latin-1 when it is not valid UTF-8 (files written on older systems).
QStringList SplitLines(const QByteArray& bytes);

// A table value as a gamma file or the cell editor may give it: a plain
// decimal number from 0 to 1023 ("12", "0012", "12.5"), at most 16
// characters. Signs, exponents, hexadecimal, words and blanks are no value.
bool IsTableValue(const QString& text);

// Everything a gamma file holds, as the window's controls show it.
struct GammaFileContent {
    QString scalarGamma;              // txtGamma, unchanged
    QString displayGamma;             // txtDSPgamma: a number, "Data" or empty
    int colorOption = 0;              // 0 All, 1 Red, 2 Green, 3 Blue
    int useRefData = 0;               // chkDSPRef value; any non-zero writes 1
    QString refFile;                  // written only when useRefData is non-zero
    std::array<QStringList, 3> columns;  // grid cell texts, rows 1 to 1024
};

// The file's bytes: CR LF line ends, cell texts unchanged.
QByteArray FormatGammaFile(const GammaFileContent& content);

// One effective line of a gamma file, in file order; the window applies them
// one after another, so later lines win as they would when read directly.
struct GammaFileLine {
    enum Kind { ScalarGamma, DisplayGamma, ColorOption, UseRefData, RefFile, Column } kind;
    QString text;        // ScalarGamma, DisplayGamma, RefFile
    int number = 0;      // ColorOption index, UseRefData value, Column channel 0..2
    QStringList fields;  // Column: the fields for rows 1, 2, ...
};

struct GammaFileReading {
    std::vector<GammaFileLine> lines;
    QString error;  // non-empty when reading stopped at a malformed line
};

GammaFileReading ParseGammaFile(const QByteArray& bytes);

// Formulas and curves of a display reference file.
struct ReferenceFile {
    std::array<QString, 3> formulas;  // "" for a table or no line
    RefCurves tables{};               // values read from "Table" lines, else 0
    QString error;                    // non-empty when reading stopped early
};

ReferenceFile ParseReferenceFile(const QByteArray& bytes);

// Turns a parsed reference file into the three curves: formulas evaluated
// at X = i / 1023 and scaled to 0..1023, then copies between channels.
// formulaErrors[c] gets the first error of channel c's formula (points that
// fail give 0), so the caller can report once per channel.
RefCurves BuildReferenceCurves(const ReferenceFile& file, std::array<QString, 3>* formulaErrors = nullptr);

}  // namespace gma
