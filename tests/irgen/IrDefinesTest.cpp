// The DEFINES table: directives, classification, look-up, form labels.
#include "IrTestSupport.h"

#include <gtest/gtest.h>

using namespace irgen;
using irtest::BuiltInGenerator;
using irtest::Messages;

// Each case checks two readings of one text. The first is whether the whole text, with spaces
// around it allowed as " -2.5 " shows, reads as a number. The second is the number its front
// gives. "8 bits" is not a number but leads with 8. "2 3x" leads with 23, so a space inside the
// leading digits is skipped. A hex prefix gives 0. "1e999" still counts as a number and yields
// infinity.
TEST(IrNumbers, NumberTextAndLeadingNumber) {
    struct Case {
        const char* text;
        bool isNumber;
        double leading;
    };
    const Case cases[] = {
        {"5", true, 5},        {" -2.5 ", true, -2.5}, {"+7", true, 7},       {".5", true, 0.5},
        {"5.", true, 5},       {"1E3", true, 1000},    {"1e-2", true, 0.01},  {"8 bits", false, 8},
        {"0X1F", false, 0},    {"1.2.3", false, 1.2},  {"", false, 0},        {"-", false, 0},
        {"1e", false, 1},      {"abc", false, 0},      {"2 3x", false, 23},     {"1e999", true, INFINITY},
    };
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(IsNumberText(c.text, &v), c.isNumber) << c.text;
        EXPECT_EQ(LeadingNumber(c.text), c.leading) << c.text;
    }
}

// Ties go to the even neighbour (2.5 -> 2, 3.5 -> 4). An empty optional marks a result outside the
// width or NaN. 32767.4 rounds to 32767 and fits, but 32767.5 rounds to 32768, one past the 16-bit
// top. AnsiCode passes 'A' and 0xE9 through unchanged and gives '?' for a point it cannot map.
TEST(IrNumbers, WholeNumbersRoundHalvesToEvenAndCheckRange) {
    EXPECT_EQ(Whole32(2.5), 2);
    EXPECT_EQ(Whole32(3.5), 4);
    EXPECT_EQ(Whole32(-2.5), -2);
    EXPECT_EQ(Whole16(32767.4), 32767);
    EXPECT_FALSE(Whole16(32767.5).has_value());
    EXPECT_FALSE(Whole32(2147483648.0).has_value());
    EXPECT_FALSE(Whole32(NAN).has_value());
    EXPECT_EQ(AnsiCode('A'), 65);
    EXPECT_EQ(AnsiCode(0xE9), 0xE9);
    EXPECT_EQ(AnsiCode(0x20AC), 0x80);  // euro sign
    EXPECT_EQ(AnsiCode(0x4E2D), '?');
}

// Each directive goes into a fresh built-in table and is then looked up by its upper-cased label.
// The entry's name, value text, type and number must match, and no message may be raised.
TEST(IrDefines, AddDefineSplitsAndClassifies) {
    struct Case {
        const char* directive;
        const char* label;
        const char* valueText;
        qint16 type;
        double number;
    };
    // Built on the built-in table: E CHECKSUM, V VALUE, D DEVICE (type 9), F FUNCTION.
    const Case cases[] = {
        {"k = 5", "K", "5", TypeNumber, 5},
        {"T AS [600 -600]", "T", "600 -600", TypeRawList, 0},
        {"P=^500", "P", "^500", TypePad, 500},
        {"A=B AS C", "A=B", "C", TypeExpression, 0},  // " AS " is looked for before "="
        {"x as Device", "X", "Device", TypeKeyword, 0},
        {"G=extension", "G", "extension", TypeKeyword, 0},
        {"W=value", "W", "value", TypeValue, 0},
        {"S=checksum", "S", "checksum", TypeChecksum, 0},
        {"Y=F+1", "Y", "F+1", TypeDependent, 0},
        {"H=D+1", "H", "D+1", TypeExpression, 0},     // D of type 9 does not count
        {"J=0X1F", "J", "0X1F", TypeDependent, 0},    // F after the hex prefix is a label
        {"L=0X10", "L", "0X10", TypeExpression, 0},
        {"M=Y*2", "M", "Y*2", TypeDependent, 0},      // Y is itself dependent
        {"\"N=1\" = 3", "N=1", "3", TypeNumber, 3},   // a quoted separator does not split
        {"Q = \"7\"", "Q", "\"7\"", TypeExpression, 0},
    };
    for (const Case& c : cases) {
        BuiltInGenerator g;
        // "M=Y*2" is dependent only through Y, so on this fresh generator Y=F+1 has to exist
        // before M is added.
        if (QString(c.directive).startsWith('M')) g.gen.AddDefine("Y=F+1", false);
        g.gen.AddDefine(c.directive, false);
        const qint16 index = g.gen.FindDefine(c.label);
        // An index of 0 means no entry, because slot 0 is the empty entry, so the assertion stops
        // the case before the table is indexed.
        ASSERT_GT(index, 0) << c.directive;
        const DefineEntry& e = g.gen.Protocol.Defines[static_cast<size_t>(index)];
        EXPECT_EQ(e.Name, c.label) << c.directive;
        EXPECT_EQ(e.ValueText, c.valueText) << c.directive;
        EXPECT_EQ(e.Type, c.type) << c.directive;
        EXPECT_EQ(e.Number, c.number) << c.directive;
        EXPECT_TRUE(Messages().isEmpty()) << c.directive;
    }
}

// Setting up gives exactly five slots: an empty slot of type none, then E, V, D and F in that
// order. It also gives time unit 1, carrier 38380 and the absolute form.
TEST(IrDefines, BuiltInTableAfterSetUp) {
    BuiltInGenerator g;
    const DefineTable& t = g.gen.Protocol.Defines;
    ASSERT_EQ(t.size(), 5u);
    EXPECT_TRUE(t[0].Name.isEmpty());
    EXPECT_EQ(t[0].Type, TypeNone);
    const char* names[] = {"E", "V", "D", "F"};
    const char* texts[] = {"Checksum", "Value", "DEVICE", "FUNCTION"};
    const qint16 types[] = {TypeChecksum, TypeValue, TypeDevice, TypeKeyword};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t[static_cast<size_t>(i + 1)].Name, names[i]);
        EXPECT_EQ(t[static_cast<size_t>(i + 1)].ValueText, texts[i]);
        EXPECT_EQ(t[static_cast<size_t>(i + 1)].Type, types[i]);
    }
    EXPECT_EQ(g.gen.Protocol.TimeUnit, 1);
    EXPECT_EQ(g.gen.Protocol.Carrier, 38380);
    EXPECT_EQ(g.gen.Protocol.Form, g.gen.AbsoluteForm);

    // Loading the window again rebuilds the same table.
    g.gen.AddDefine("Z=1", false);
    // Initialising again drops the Z added above and leaves the same five slots.
    g.gen.InitIRGenerator(g.boxes);
    EXPECT_EQ(g.gen.Protocol.Defines.size(), 5u);
    EXPECT_TRUE(Messages().isEmpty());
}

// A directive with no separator and a label already present are each reported once. Neither one
// changes the table, so E keeps its checksum type.
TEST(IrDefines, BadDirectivesAndDuplicatesChangeNothing) {
    BuiltInGenerator g;
    g.gen.AddDefine("NOSEPARATOR", false);
    g.gen.AddDefine("E=5", false);
    EXPECT_EQ(Messages(), QStringList({"Badly formed DEFINES directive, 'NOSEPARATOR'", "Duplicate Definition for label E"}));
    EXPECT_EQ(g.gen.Protocol.Defines.size(), 5u);
    EXPECT_EQ(g.gen.Protocol.Defines[1].Type, TypeChecksum);

    // Replacing keeps the place in the table and re-classifies.
    g.gen.AddDefine("e=5", true);
    EXPECT_EQ(g.gen.Protocol.Defines.size(), 5u);
    EXPECT_EQ(g.gen.Protocol.Defines[1].Type, TypeNumber);
    EXPECT_EQ(g.gen.Protocol.Defines[1].Number, 5);
    EXPECT_EQ(Messages().size(), 2);
}

// A default-built generator has no entries, so every label, even the empty one, gives 0. On the
// built-in table "d" finds D in slot 3.
TEST(IrDefines, FindDefineIgnoresCaseAndGivesZeroWhenMissing) {
    IrGenerator empty;
    EXPECT_EQ(empty.FindDefine("E"), 0);
    EXPECT_EQ(empty.FindDefine(""), 0);
    BuiltInGenerator g;
    EXPECT_EQ(g.gen.FindDefine("d"), 3);
    EXPECT_EQ(g.gen.FindDefine("Q"), 0);
}

// Items are split on spaces, quotes are dropped and the result is joined by single spaces. With
// unit 0 nothing changes. With unit 100 only numbers smaller in size than the unit are multiplied:
// -99 -> -9900, while 100 and 5000 stay as they are. Non-numbers such as L pass through.
TEST(IrDefines, ScaleTimingListScalesSmallNumbersByTheUnit) {
    IrGenerator gen;
    EXPECT_EQ(gen.ScaleTimingList("  1  -2 \"3 4\" x "), "1 -2 3 4 x");  // unit 0: nothing scaled
    gen.Protocol.TimeUnit = 100;
    EXPECT_EQ(gen.ScaleTimingList("1 -2 2.5 100 -99 L 5000"), "100 -200 250 100 -9900 L 5000");
    // A raw-list directive is stored without its brackets and goes through the same scaling, so [2
    // -1 A] becomes "200 -100 A".
    gen.AddDefine("R=[2 -1 A]", false);
    EXPECT_EQ(gen.Protocol.Defines[1].ValueText, "200 -100 A");
}

// Each field label of the form that has no entry yet gets a number-typed entry whose value text is
// the label itself. Raw lists are skipped, and E already exists, so only D and F are added.
TEST(IrDefines, RegisterFormLabels) {
    IrGenerator gen;
    gen.AddDefine("E=Checksum", false);
    gen.AddDefine("V=Value", false);
    gen.RegisterFormLabels("[2600 -2600],D:8,F:8,E:8,[1760 -1760 560 -25]");
    ASSERT_EQ(gen.Protocol.Defines.size(), 5u);
    EXPECT_EQ(gen.Protocol.Defines[3].Name, "D");
    EXPECT_EQ(gen.Protocol.Defines[3].ValueText, "D");
    EXPECT_EQ(gen.Protocol.Defines[3].Type, TypeNumber);
    EXPECT_EQ(gen.Protocol.Defines[4].Name, "F");

    // "-f:8" adds nothing because F now exists, and "~g:8" adds G. The items "12:8", "*", "_",
    // "R_", "R*", "x}" and the empty item give no entries. "q" adds Q.
    gen.RegisterFormLabels("-f:8,~g:8,12:8,*,_,R_,R*,x},q,-h,,[a:b");
    QStringList added;
    for (size_t i = 5; i < gen.Protocol.Defines.size(); ++i) added << gen.Protocol.Defines[i].Name;
    // "-h" has no ":" and is registered as written; "[a:b" is a field label.
    EXPECT_EQ(added, QStringList({"G", "Q", "-H", "[A"}));
}

TEST(IrDefines, SetupProtocolMakesDeviceAndFunctionEntries) {
    {
        // Without any CHECKSUM entry, set-up fills D and F with the DEVICE and FUNCTION keywords.
        IrGenerator gen;  // no CHECKSUM entry: DEVICE is type 4
        gen.Protocol.Form = "D:8,F:8";
        gen.SetupProtocol();
        EXPECT_EQ(gen.Protocol.Defines[1].ValueText, "DEVICE");
        EXPECT_EQ(gen.Protocol.Defines[1].Type, TypeKeyword);
        EXPECT_EQ(gen.Protocol.Defines[2].ValueText, "FUNCTION");
    }
    {
        // D=7 keeps its number, while F=8 is overwritten by the FUNCTION keyword. An empty form
        // raises one message naming the protocol, and no further slots are added.
        IrGenerator gen;  // a D with another meaning stays; F is taken over
        gen.AddDefine("D=7", false);
        gen.AddDefine("F=8", false);
        gen.Protocol.Name = "RIZIZAZ";
        gen.SetupProtocol();
        EXPECT_EQ(Messages(), QStringList({"No form has beeen specified for RIZIZAZ Protocol"}));
        ASSERT_EQ(gen.Protocol.Defines.size(), 3u);
        EXPECT_EQ(gen.Protocol.Defines[1].ValueText, "7");
        EXPECT_EQ(gen.Protocol.Defines[2].ValueText, "FUNCTION");
        EXPECT_EQ(gen.Protocol.Defines[2].Type, TypeKeyword);
    }
}

// The two durations of the pattern go to places count+1 and count+2, here 3 and 4, and count moves
// on by 2. FrameTime grows by the magnitudes, 575 + 1700.
TEST(IrDefines, AppendBitPatternAddsPairsAndFrameTime) {
    BuiltInGenerator g;
    DurationSequence s;
    qint16 count = 2;
    g.gen.FrameTime = 10;
    g.gen.AppendBitPattern(s, count, g.gen.Protocol.OnePattern);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(s.Durations[3], 575);
    EXPECT_EQ(s.Durations[4], -1700);
    EXPECT_EQ(g.gen.FrameTime, 10 + 575 + 1700);
}
