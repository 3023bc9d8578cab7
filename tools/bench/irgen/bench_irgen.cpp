// Time to generate one IR code, and the codes of a whole command catalogue
// (every value of every list and byte command, and every remote key), per
// code. Usage: bench_irgen [ZIVO.ini]  (default: the sample catalogue).
#include "doubles/SilentDialogs.h"
#include "irgen/core/IrGenerator.h"
#include "platform/core/Dialogs.h"
#include "startup/IniFile.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <vector>

namespace {

// Counts message boxes instead of showing them.
using toolsupport::SilentDialogs;

// Holds the inputs of one generation. `form` points at one of the generator's own form strings, so
// a Code is valid only while that generator lives.
struct Code {
    QString hex;
    QString dec;
    QString value;
    irgen::ValueOption option;
    const QString* form;
};

// The codes the whole-catalogue output makes with the Absolute box ticked.
std::vector<Code> CatalogueCodes(const irgen::IrGenerator& gen) {
    std::vector<Code> codes;
    // Commands and their items are indexed from 1 to UBound.
    for (int i = 1; i <= Commands.UBound(); ++i) {
        const CommandRecord& c = Commands[i];
        // Only list and byte commands produce codes.
        if (!c.IsList && !c.IsByte) continue;
        // Formats A, H and D choose their option. Any other format keeps Val, and only Val codes
        // use ValueTextForm, while the rest use AbsoluteForm.
        irgen::ValueOption option = irgen::ValueOption::Val;
        if (c.ValueFormat == "A") option = irgen::ValueOption::Ascii;
        else if (c.ValueFormat == "H") option = irgen::ValueOption::Hex;
        else if (c.ValueFormat == "D") option = irgen::ValueOption::Dec;
        // The decimal form is converted from the hex code: for example, "E1" gives 225, as in the
        // single code timed in main.
        const QString dec = QString::number(HexStr2Long(c.Code));
        for (int k = 1; k <= c.Items.UBound(); ++k)
            codes.push_back({c.Code, dec, QString::number(c.Items[k].Value), option,
                             option == irgen::ValueOption::Val ? &gen.ValueTextForm : &gen.AbsoluteForm});
    }
    // Every remote key uses function code 2084 hex, which is 8324 decimal, with the Dec option and
    // RemoteForm.
    for (int i = 1; i <= RemoteCodes.UBound(); ++i)
        codes.push_back({"2084", "8324", RemoteCodes[i].Value, irgen::ValueOption::Dec, &gen.RemoteForm});
    return codes;
}

// The same boxes are reused for every call, so each generation overwrites the previous inputs and
// Output.
void Generate(irgen::IrGenerator& gen, irgen::IrBoxes& boxes, const Code& c) {
    boxes.FChex = c.hex;
    boxes.FCdec = c.dec;
    boxes.Value = c.value;
    boxes.Option = c.option;
    gen.RunIRGenerator(boxes, *c.form);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SilentDialogs dialogs;
    plat::SetDialogService(&dialogs);

    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(IRGEN_SAMPLE_CATALOGUE);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    ReadIniText(file.readAll(), 2);

    irgen::IrGenerator gen;
    irgen::IrBoxes boxes;
    // The boxes are initialised once, before any generation.
    gen.InitIRGenerator(boxes);

    const Code one{"E1", "225", "5", irgen::ValueOption::Dec, &gen.AbsoluteForm};
    const int singleRuns = 20000;
    // These 1000 warm-up runs are not timed.
    for (int i = 0; i < 1000; ++i) Generate(gen, boxes, one);  // warm-up
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < singleRuns; ++i) Generate(gen, boxes, one);
    // Nanoseconds / 1e3 / runs gives microseconds per code.
    const double singleUs = timer.nsecsElapsed() / 1e3 / singleRuns;

    const std::vector<Code> codes = CatalogueCodes(gen);
    const int catalogueRuns = 200;
    qint64 characters = 0;
    timer.restart();
    for (int r = 0; r < catalogueRuns; ++r)
        for (const Code& c : codes) {
            Generate(gen, boxes, c);
            characters += boxes.Output.size();
        }
    const double catalogueMs = timer.nsecsElapsed() / 1e6 / catalogueRuns;

    std::printf("catalogue: %s (%d commands, %d remote keys)\n", qPrintable(path), Commands.UBound(),
                RemoteCodes.UBound());
    std::printf("one code (AbsoluteForm, D=225, F=5): %.2f us\n", singleUs);
    std::printf("whole catalogue: %zu codes in %.3f ms, %.2f us per code\n", codes.size(), catalogueMs,
                codes.empty() ? 0.0 : catalogueMs * 1000.0 / static_cast<double>(codes.size()));
    // `shown` counts every message box since start-up, including the warm-up and every timed pass.
    std::printf("output characters per pass: %lld, message boxes: %d\n",
                static_cast<long long>(characters / catalogueRuns), dialogs.shown);
    return 0;
}
