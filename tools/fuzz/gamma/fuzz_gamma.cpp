// libFuzzer target for the gamma editor's pure parts. The first byte picks
// what the rest of the input feeds:
//   0  a gamma file: parsed, written back and parsed again
//   1  a display reference file: parsed and turned into curves
//   2  a formula, evaluated at a few X
//   3  three box texts separated by newlines (scalar, display, source gamma)
//      and a colour option, computed
// Checks: entries stay within 0 to 1023, formula values are finite, colour
// lines hold at most 1024 fields, each a table value, and a file written
// from what was read reads back the same.
#include "gamma/core/Formula.h"
#include "gamma/core/GammaFiles.h"
#include "gamma/core/GammaMath.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void GammaFile(const QByteArray& bytes) {
    const gma::GammaFileReading first = gma::ParseGammaFile(bytes);
    gma::GammaFileContent content;
    bool quoted = false;
    for (const gma::GammaFileLine& line : first.lines) {
        switch (line.kind) {
            case gma::GammaFileLine::ScalarGamma: content.scalarGamma = line.text; break;
            case gma::GammaFileLine::DisplayGamma: content.displayGamma = line.text; break;
            case gma::GammaFileLine::ColorOption:
                Check(line.number >= 0 && line.number <= 3);
                content.colorOption = line.number;
                break;
            case gma::GammaFileLine::UseRefData: Check(line.number >= 0 && line.number <= 2); break;
            case gma::GammaFileLine::RefFile: break;
            case gma::GammaFileLine::Column:
                Check(line.fields.size() <= gma::TableSize);
                for (const QString& f : line.fields) Check(gma::IsTableValue(f));
                content.columns[line.number] = line.fields;
                for (const QString& f : line.fields) quoted = quoted || f.contains('"') || f.contains(' ') || f.isEmpty();
                break;
        }
    }
    if (quoted) return;  // quotes join fields; such cells do not round-trip
    for (QString* text : {&content.scalarGamma, &content.displayGamma})
        if (text->contains('\r') || text->contains('\n')) return;
    const gma::GammaFileReading second = gma::ParseGammaFile(gma::FormatGammaFile(content));
    Check(second.error.isEmpty());
    for (const gma::GammaFileLine& line : second.lines)
        if (line.kind == gma::GammaFileLine::Column) Check(line.fields == content.columns[line.number]);
}

void ReferenceFile(const QByteArray& bytes) {
    const gma::ReferenceFile file = gma::ParseReferenceFile(bytes);
    std::array<QString, 3> errors;
    const gma::RefCurves curves = gma::BuildReferenceCurves(file, &errors);
    (void)curves;
}

void Formula(const QByteArray& bytes) {
    const QString formula = QString::fromLatin1(bytes);
    for (double x : {0.0, 0.25, 0.5, 1.0}) {
        QString error;
        const double v = gma::EvaluateFormula(formula, x, &error);
        Check(std::isfinite(v));
        if (!error.isEmpty()) Check(v == 0);
    }
}

void Compute(const QByteArray& bytes) {
    const QList<QByteArray> parts = bytes.split('\n');
    gma::ComputeInput in;
    in.scalarText = QString::fromLatin1(parts.value(0));
    in.displayText = QString::fromLatin1(parts.value(1));
    in.sourceGamma = gma::LeadingNumber(QString::fromLatin1(parts.value(2)));
    in.colorOption = parts.value(3).isEmpty() ? 0 : static_cast<unsigned char>(parts.value(3)[0]) % 4;
    static gma::RefCurves ref = [] {
        gma::RefCurves r{};
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < gma::TableSize; ++i) r[c][i] = std::fmod(i * (c + 3) * 7.3, 1024.0);
        return r;
    }();
    in.ref = &ref;
    const gma::ComputeResult r = gma::ComputeGamma(in);
    if (!r.ok) return;
    for (int e : r.entries) Check(e >= 0 && e <= gma::MaxEntry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 20000) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    switch (data[0] % 4) {
        case 0: GammaFile(rest); break;
        case 1: if (rest.size() < 4000) ReferenceFile(rest); break;
        case 2: if (rest.size() < 2000) Formula(rest); break;
        default: Compute(rest); break;
    }
    return 0;
}
