// Generation of whole codes and their Pronto HEX lines. Carrier word 006C
// (38380 Hz), period 26 us. Words: 2600 -> 0064, 3450 -> 0085 (132.7),
// 575 -> 0016, 1700 -> 0041 (a 1 bit), 550 -> 0015 (a 0 bit), 1760 -> 0044,
// 560 -> 0016 (21.5 rounds up), 25 -> 0001.
#include "IrTestSupport.h"

#include "startup/helpers/Records.h"

#include <gtest/gtest.h>

using namespace irgen;
using irtest::BuiltInGenerator;
using irtest::Messages;

namespace {
// The message is expected with its leading space, exactly as it is stored in the window's error
// list.
const QString kMissing = QStringLiteral(" There is a required value missing (Function code or function Value).");
}

// D = 225 and F = 5 on the absolute form give 27 pairs (001B), all sent once with no repeat part,
// under the carrier word 108 (006C).
TEST(IrPronto, TheExampleLine) {
    BuiltInGenerator g;
    g.boxes.FChex = "E1";
    g.boxes.FCdec = "225";
    g.boxes.Value = "5";
    g.boxes.Option = ValueOption::Dec;
    g.gen.RunIRGenerator(g.boxes, g.gen.AbsoluteForm);
    EXPECT_EQ(g.boxes.Output,
              "0000 006C 001B 0000 0064 0064 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 "
              "0041 0016 0041 0016 0041 0016 0015 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 "
              "0016 0015 0016 0041 0016 0041 0016 0015 0016 0015 0016 0041 0016 0041 0016 0041 0044 0044 0016 "
              "0001");
    EXPECT_EQ(g.gen.CodeSequence.Count, 54);
    EXPECT_EQ(g.gen.CodeSequence.OnceCount, 54);
    EXPECT_EQ(g.gen.Code.FrequencyWord, 108);
    EXPECT_EQ(g.gen.Code.OncePairs, 27);
    EXPECT_EQ(g.gen.Code.RepeatPairs, 0);
    EXPECT_EQ(g.gen.Protocol.Form, g.gen.AbsoluteForm);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(g.boxes.Errors.isEmpty());
}

TEST(IrPronto, LinesOfEachBuiltInForm) {
    struct Case {
        const char* name;
        int device;
        const char* value;
        ValueOption option;
        const char* line;
    };
    const Case cases[] = {
        // D=16: 00001000, F=1: 10000000, E=17: 10001000.
        {"discrete", 16, "1", ValueOption::Dec,
         "0000 006C 001B 0000 0085 0085 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 0015 0016 0015 "
         "0016 0015 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 "
         "0016 0015 0016 0015 0016 0015 0016 0041 0016 0015 0016 0015 0016 0015 0044 0044 0016 0001"},
        // D=76: 00110010, F=3: 11000000, E=79: 11110010.
        {"absolute", 76, "3", ValueOption::Dec,
         "0000 006C 001B 0000 0064 0064 0016 0015 0016 0015 0016 0041 0016 0041 0016 0015 0016 0015 0016 0041 "
         "0016 0015 0016 0041 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 "
         "0016 0041 0016 0041 0016 0041 0016 0015 0016 0015 0016 0041 0016 0015 0044 0044 0016 0001"},
        // D=8324 in 16 bits: 0010000100000100, F=5: 10100000, ~F: 01011111;
        // 8900 -> 0156 (342.3), 4425 -> 00AA (170.2), 44925 -> 06C0 (1727.9), 2200 -> 0055.
        {"remote", 8324, "5", ValueOption::Dec,
         "0000 006C 0024 0000 0156 00AA 0016 0015 0016 0015 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 "
         "0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 0015 0016 0015 0016 0041 "
         "0016 0015 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 0015 "
         "0016 0041 0016 0041 0016 0041 0016 0041 0016 0041 0016 06C0 0156 0055 0016 00AA"},
        // D=225: 10000111, 'A'=65: 10000010, 'B'=66: 01000010, E=356&255=100: 00100110.
        {"value text", 225, "AB", ValueOption::Val,
         "0000 006C 0023 0000 0064 0064 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 0041 "
         "0016 0041 0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 0015 0016 0015 "
         "0016 0041 0016 0015 0016 0015 0016 0015 0016 0015 0016 0041 0016 0015 0016 0015 0016 0015 0016 0041 "
         "0016 0015 0016 0015 0016 0041 0016 0041 0016 0015 0044 0044 0016 0001"},
    };
    // The form is chosen by the case name; any other name falls back to the absolute form.
    for (const Case& c : cases) {
        BuiltInGenerator g;
        const QString name = c.name;
        const QString& form = name == "discrete" ? g.gen.DiscreteForm
                              : name == "remote" ? g.gen.RemoteForm
                              : name == "value text" ? g.gen.ValueTextForm
                                                     : g.gen.AbsoluteForm;
        EXPECT_EQ(g.Generate(form, c.device, c.value, c.option), c.line) << c.name;
        EXPECT_TRUE(Messages().isEmpty()) << c.name;
    }
    // The remote form gives 72 durations. The value-text form with "AB" gives 70, all of them in
    // the once part.
    BuiltInGenerator g;
    g.Generate(g.gen.RemoteForm, 8324, "5");
    EXPECT_EQ(g.gen.CodeSequence.Count, 72);
    g.Generate(g.gen.ValueTextForm, 225, "AB", ValueOption::Val);
    EXPECT_EQ(g.gen.CodeSequence.OnceCount, 70);
}

// Each option sets only its own target: Ascii gives the character code, Hex reads base 16, Dec
// rounds ties to even and Val sets the value text. None leaves both FunctionValue and ValueString
// unchanged.
TEST(IrPronto, ValueOptions) {
    BuiltInGenerator g;
    g.Generate(g.gen.AbsoluteForm, 1, "A", ValueOption::Ascii);
    EXPECT_EQ(g.gen.FunctionValue, 65);
    g.Generate(g.gen.AbsoluteForm, 1, "1F", ValueOption::Hex);
    EXPECT_EQ(g.gen.FunctionValue, 31);
    g.Generate(g.gen.AbsoluteForm, 1, "7.5", ValueOption::Dec);
    EXPECT_EQ(g.gen.FunctionValue, 8);  // a tie goes to the even neighbour
    g.Generate(g.gen.AbsoluteForm, 1, "6.5", ValueOption::Dec);
    EXPECT_EQ(g.gen.FunctionValue, 6);
    g.Generate(g.gen.ValueTextForm, 1, "xy", ValueOption::Val);
    EXPECT_EQ(g.gen.ValueString, "xy");
    EXPECT_EQ(g.gen.FunctionValue, 6);  // what the option does not set stays
    g.Generate(g.gen.AbsoluteForm, 1, "99", ValueOption::None);
    EXPECT_EQ(g.gen.FunctionValue, 6);
    EXPECT_EQ(g.gen.ValueString, "xy");
    // The decimal box is read by its leading number, so "12abc" sets the device to 12.
    g.boxes.FCdec = "12abc";  // the leading number of the decimal box
    g.gen.RunIRGenerator(g.boxes, g.gen.AbsoluteForm);
    EXPECT_EQ(g.gen.DeviceValue, 12);
}

// A first run leaves a valid line. Each later run with one box emptied keeps that line and the
// absolute form instead of switching to remote, and adds one error each.
TEST(IrPronto, MissingValueReportsAndKeepsTheOutput) {
    BuiltInGenerator g;
    const QString line = g.Generate(g.gen.AbsoluteForm, 225, "5");
    ASSERT_FALSE(line.isEmpty());
    for (int which = 0; which < 3; ++which) {
        g.boxes.FChex = "E1";
        g.boxes.FCdec = "225";
        g.boxes.Value = "7";
        (which == 0 ? g.boxes.FChex : which == 1 ? g.boxes.FCdec : g.boxes.Value).clear();
        g.gen.RunIRGenerator(g.boxes, g.gen.RemoteForm);
        EXPECT_EQ(g.boxes.Output, line);
        EXPECT_EQ(g.gen.Protocol.Form, g.gen.AbsoluteForm);
    }
    EXPECT_EQ(g.boxes.Errors, QStringList({kMissing, kMissing, kMissing}));
}

// A carrier of 0 or below gives word 0. The ok flag turns false when there is no usable word or no
// actual frequency can be worked out.
TEST(IrPronto, CarrierWord) {
    EXPECT_EQ(IrGenerator::ProntoFrequencyWord(0), 0);
    EXPECT_EQ(IrGenerator::ProntoFrequencyWord(-5), 0);
    EXPECT_EQ(IrGenerator::ProntoFrequencyWord(38380), 108);
    EXPECT_EQ(IrGenerator::ProntoFrequencyWord(40000), 103);  // 9649.84 -> 9650
    EXPECT_EQ(IrGenerator::ProntoFrequencyWord(36000), 115);  // 8684.86 -> 8685
    EXPECT_FLOAT_EQ(IrGenerator::ActualCarrierFrequency(38380), 38461.0f);
    bool ok = true;
    IrGenerator::ProntoFrequencyWord(2, &ok);  // 0.48 rounds to 0: no word
    EXPECT_FALSE(ok);
    IrGenerator::ActualCarrierFrequency(0, &ok);
    EXPECT_FALSE(ok);
}

// Duration words round halves away from zero: 13 / 26 = 0.5 -> 1,
// 39 / 26 = 1.5 -> 2, 65 / 26 = 2.5 -> 3. Mended: the odd count of three
// gets an empty fourth place, so two pairs cover four words.
TEST(IrPronto, DurationRoundingAndOddCountPadding) {
    BuiltInGenerator g;
    // Three durations are padded with 0000 to make two pairs.
    EXPECT_EQ(g.Generate("[13 -39 65]", 1, "1"), "0000 006C 0002 0000 0001 0002 0003 0000");
    EXPECT_EQ(g.gen.CodeSequence.Count, 3);
    // 12 / 26 is about 0.46, which rounds to 0, and 38 / 26 is about 1.46, which rounds to 1.
    EXPECT_EQ(g.Generate("[12 -38]", 1, "1"), "0000 006C 0001 0000 0000 0001");
    // An empty form gives only the four header words, with a pair count of 0.
    EXPECT_EQ(g.Generate("", 1, "1"), "0000 006C 0000 0000");
    // 25 durations: 13 pairs, 26 words.
    const QString line = g.Generate("[26],D:12", 1, "1");
    EXPECT_EQ(line.split(' ').size(), 4 + 26);
    EXPECT_TRUE(line.startsWith("0000 006C 000D 0000 0001 0016 0041 0016 0015"));
    EXPECT_TRUE(line.endsWith(" 0000"));
    EXPECT_TRUE(Messages().isEmpty());
}

// Mended: a duration beyond 65535 carrier periods is refused, not written as
// a five-digit word.
TEST(IrPronto, DurationTooLongForAWordIsRefused) {
    BuiltInGenerator g;
    // 1703909 / 26 rounds to 65535 (FFFF), the largest word. 1703935 / 26 rounds to 65536, so no
    // line is written and CodeRefused turns true. A later good code clears it again.
    EXPECT_EQ(g.Generate("[1703909 -26]", 1, "1"), "0000 006C 0001 0000 FFFF 0001");  // 65534.96
    EXPECT_EQ(g.Generate("[1703935 -26]", 1, "1"), "");                              // 65535.96
    EXPECT_TRUE(g.gen.CodeRefused());
    EXPECT_EQ(Messages(), QStringList({"The duration of 1703935 microseconds is too long for a Pronto code word"}));
    EXPECT_FALSE(g.Generate("[26 -26]", 1, "1").isEmpty());
    EXPECT_FALSE(g.gen.CodeRefused());
}

TEST(IrPronto, RefusedExpansionGivesNoLine) {
    BuiltInGenerator g;
    // 60 characters give 998 durations. 61 need 38 + 16 * 61 = 1014, so nothing is written. Too
    // wide a field, a value beyond 32 bits and a decimal box of 9e99 each give an empty line as
    // well.
    EXPECT_EQ(g.Generate(g.gen.ValueTextForm, 1, QString(60, 'x'), ValueOption::Val).split(' ').size(), 4 + 998);
    EXPECT_EQ(g.Generate(g.gen.ValueTextForm, 1, QString(61, 'x'), ValueOption::Val), "");
    EXPECT_EQ(Messages(), QStringList({"The IR code needs more than 1000 durations; it is not generated"}));
    EXPECT_EQ(g.Generate("D:40", 1, "1"), "");
    EXPECT_EQ(g.Generate(g.gen.AbsoluteForm, 1, "1e30"), "");  // beyond 32 bits
    g.boxes.FCdec = "9e99";
    g.gen.RunIRGenerator(g.boxes, g.gen.AbsoluteForm);
    EXPECT_EQ(g.boxes.Output, "");
    EXPECT_EQ(Messages().size(), 4);
    // A carrier of 0 has no Pronto word, so the line is empty and the carrier message comes last.
    g.gen.Protocol.Carrier = 0;
    EXPECT_EQ(g.Generate(g.gen.AbsoluteForm, 1, "1"), "");
    EXPECT_EQ(Messages().last(), "The carrier frequency 0 Hz cannot be written as a Pronto code");
}

namespace {
// A window whose event processing starts a second generation once.
struct ReentrantBoxes : IrBoxes {
    // The generation calls ProcessEvents while it formats. The first call starts one nested
    // generation of the discrete code with D = 16 and F = 1, and the counter stops any further
    // nesting.
    IrGenerator* gen = nullptr;
    int nested = 0;
    void ProcessEvents() override {
        if (nested++ > 0) return;
        IrBoxes inner;
        inner.FChex = "10";
        inner.FCdec = "16";
        inner.Value = "1";
        gen->RunIRGenerator(inner, gen->DiscreteForm);
        innerLine = inner.Output;
    }
    QString innerLine;
};
}  // namespace

// The outer run sets off the nested run exactly once. The outer boxes end up holding the nested
// discrete line (0085 0085), not the absolute code they asked for.
TEST(IrPronto, EventsDuringFormattingLeaveTheLatestCode) {
    IrGenerator gen;
    ReentrantBoxes boxes;
    boxes.gen = &gen;
    gen.InitIRGenerator(boxes);
    boxes.FChex = "E1";
    boxes.FCdec = "225";
    boxes.Value = "5";
    gen.RunIRGenerator(boxes, gen.AbsoluteForm);
    EXPECT_EQ(boxes.nested, 1);
    EXPECT_TRUE(boxes.innerLine.startsWith("0000 006C 001B 0000 0085 0085"));
    EXPECT_EQ(boxes.Output, boxes.innerLine);
}

// Commands and RemoteCodes are filled before the generator is built, because setting up reads them
// into the window lists. Records marked HideInIR are left out, and the order of the rest is kept.
TEST(IrPronto, SetUpFillsTheWindowLists) {
    CommandRecord shown;
    shown.Name = "Brightness";
    CommandRecord hidden;
    hidden.Name = "Version";
    hidden.HideInIR = true;
    CommandRecord input;
    input.Name = "Input";
    Commands.Add(shown);
    Commands.Add(hidden);
    Commands.Add(input);
    RemoteCodes.Add({"Menu", "12"});
    RemoteCodes.Add({"Up", "13"});
    BuiltInGenerator g;
    EXPECT_EQ(g.boxes.CommandNames, QStringList({"Brightness", "Input"}));
    EXPECT_EQ(g.boxes.RemoteNames, QStringList({"Menu", "Up"}));
}
