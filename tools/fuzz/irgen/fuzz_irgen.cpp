// libFuzzer target for the IR generator: definitions, forms, expressions and
// whole codes from arbitrary text. Each input line is one step:
//   a<directive>  AddDefine, replace false     r<directive>  replace true
//   g<form>       RegisterFormLabels           s             SetupProtocol
//   e<expr>       evaluate an expression       x<form>       ExpandForm (1 to 3 times)
//   d<text>       decimal code box             h<text>       hex code box
//   v<text>       value box                    o<n>          value option
//   u<n>          time unit                    c<n>          carrier
//   f<form>       RunIRGenerator with the form (digits 1-4: a built-in form)
// Checks: no sequence holds more than 1000 durations, and every line
// generated has four-digit words whose count matches its pair count.
#include "doubles/SilentDialogs.h"
#include "irgen/core/IrExpression.h"
#include "irgen/core/IrGenerator.h"
#include "platform/core/Dialogs.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

using toolsupport::SilentDialogs;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckLine(const irgen::IrGenerator& gen, const QString& line) {
    Check(gen.CodeSequence.Count >= 0 && gen.CodeSequence.Count <= irgen::MaxDurations);
    Check(gen.WorkSequence.Count >= 0 && gen.WorkSequence.Count <= irgen::MaxDurations);
    if (line.isEmpty()) return;
    const QStringList words = line.split(' ');
    Check(words.size() >= 4);
    for (const QString& w : words) {
        Check(w.size() == 4);
        for (QChar c : w) Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    const int once = words[2].toInt(nullptr, 16);
    const int repeat = words[3].toInt(nullptr, 16);
    Check(words.size() == 4 + 2 * (once + repeat));
}

int SmallNumber(const QString& text) { return static_cast<int>(irgen::Whole16(irgen::LeadingNumber(text)).value_or(0)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentDialogs dialogs;
    plat::SetDialogService(&dialogs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    const QString input = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    irgen::IrGenerator gen;
    irgen::IrBoxes boxes;
    gen.InitIRGenerator(boxes);
    boxes.FChex = "E1";
    boxes.FCdec = "225";
    boxes.Value = "5";
    const QStringList lines = input.split('\n');
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        const QChar op = line[0];
        const QString arg = line.mid(1);
        switch (op.unicode()) {
            case 'a': gen.AddDefine(arg, false); break;
            case 'r': gen.AddDefine(arg, true); break;
            case 'g': gen.RegisterFormLabels(arg); break;
            case 's': gen.SetupProtocol(); break;
            case 'e': {
                gen.AddDefine("Y=" + arg, true);
                gen.EvaluateDefine(gen.FindDefine("Y"), "Y");
                break;
            }
            case 'x': {
                const int reps = 1 + (arg.isEmpty() ? 0 : arg[0].unicode() % 3);
                gen.ExpandForm(arg, gen.WorkSequence, static_cast<qint16>(reps));
                CheckLine(gen, QString());
                break;
            }
            case 'd': boxes.FCdec = arg; break;
            case 'h': boxes.FChex = arg; break;
            case 'v': boxes.Value = arg; break;
            case 'o': boxes.Option = static_cast<irgen::ValueOption>(qAbs(SmallNumber(arg)) % 5); break;
            case 'u': gen.Protocol.TimeUnit = static_cast<qint16>(SmallNumber(arg)); break;
            case 'c': gen.Protocol.Carrier = irgen::Whole32(irgen::LeadingNumber(arg)).value_or(0); break;
            case 'f': {
                const QString* builtIn[] = {&gen.AbsoluteForm, &gen.DiscreteForm, &gen.RemoteForm, &gen.ValueTextForm};
                const int pick = arg.size() == 1 ? arg[0].unicode() - '1' : -1;
                const QString form = pick >= 0 && pick < 4 ? *builtIn[pick] : arg;
                boxes.Output.clear();
                gen.RunIRGenerator(boxes, form);
                CheckLine(gen, boxes.Output);
                break;
            }
            default: break;
        }
    }
    return 0;
}
