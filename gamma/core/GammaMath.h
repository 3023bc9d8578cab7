// Gamma table arithmetic without widgets: number reading and formatting as
// the gamma boxes and files use them, and the computation of one column of
// 1024 entries from the three gamma boxes or from display reference curves.
#pragma once

#include "startup/helpers/Helpers.h"

#include <QString>
#include <QStringList>
#include <array>

namespace gma {

constexpr int TableSize = 1024;
constexpr int MaxEntry = 1023;

// Reference curves on the 0 to 1023 scale: [0] Red, [1] Green, [2] Blue.
using Curve = std::array<double, TableSize>;
using RefCurves = std::array<Curve, 3>;

// The program's one number reader and rounding (startup/Helpers.h).
using ::LeadingNumber;
using ::RoundHalfEven;

// Fixed-point text with the given number of decimals, taken from the value's
// 15 significant decimal digits so that 0.15 counts as a half. halfEven false
// rounds halves away from zero.
QString FormatFixed(double value, int decimals, bool halfEven);

// An entry as the grid shows it: four digits with leading zeros.
QString FormatEntry(int entry);

// Entry for address i of the curve y = x^g, x = i / 1023.
int ScalarEntry(int address, double g);
// Entry for address i in reference mode: the display's local exponent at x
// taken from ref (0 to 1023 scale) and turned around by the source gamma.
int ReferenceEntry(int address, double ref, double sourceGamma);

// What the Compute button works from and what it gives back.
struct ComputeInput {
    QString scalarText;      // txtGamma
    QString displayText;     // txtDSPgamma
    double sourceGamma = 0.45;
    int colorOption = 0;     // 0 All, 1 Red, 2 Green, 3 Blue
    const RefCurves* ref = nullptr;
};

struct ComputeResult {
    bool ok = false;
    QString error;           // why nothing was computed, for a message box
    QString scalarText;      // new texts of the boxes
    QString displayText;
    bool displayEnabled = true;
    bool referenceMode = false;
    double gamma = 0;        // the exponent used (unrounded); 0 in reference mode
    std::array<int, TableSize> entries{};
};

// Decides the source from the boxes and computes all 1024 entries. On
// refusal (ok false) the box texts are returned unchanged and entries must
// not be used.
ComputeResult ComputeGamma(const ComputeInput& input);

}  // namespace gma
