// Expansion of protocol forms with the built-in protocol: one = 575 -1700,
// zero = 575 -550, time unit 1.
#include "IrTestSupport.h"

#include <gtest/gtest.h>

using namespace irgen;
using irtest::BuiltInGenerator;
using irtest::Durations;
using irtest::Messages;

namespace {

// These match the built-in bit patterns named at the top of the file.
const std::vector<qint32> One = {575, -1700};
const std::vector<qint32> Zero = {575, -550};

// Bit patterns of the low bits of a value, least significant first.
std::vector<qint32> Bits(quint32 value, int width) {
    // The expected durations for a field, built the way the tests expect the generator to send it.
    std::vector<qint32> out;
    for (int i = 0; i < width; ++i) {
        const auto& p = ((value >> i) & 1) ? One : Zero;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<qint32> Join(std::initializer_list<std::vector<qint32>> parts) {
    std::vector<qint32> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The generator and the sequence are kept between Expand calls. The checksum and FrameTime checks
// below rely on state carried over from earlier expansions.
struct Expander : BuiltInGenerator {
    DurationSequence seq;
    Expander(qint32 device = 225, qint32 function = 5, const QString& valueText = QString()) {
        gen.DeviceValue = device;
        gen.FunctionValue = function;
        gen.ValueString = valueText;
    }
    std::vector<qint32> Expand(const QString& form, qint16 repetitions = 1) {
        // The count returned must equal seq.Count. Only the first n durations are compared, so
        // places written by earlier, longer expansions are ignored.
        const qint16 n = gen.ExpandForm(form, seq, repetitions);
        EXPECT_EQ(seq.Count, n);
        return Durations(seq, n);
    }
};

}  // namespace

TEST(IrForm, FieldsAreSentLeastSignificantBitFirst) {
    Expander x;
    // 225 = bits 1,0,0,0,0,1,1,1 from the lowest.
    EXPECT_EQ(x.Expand("[2600 -2600],D:8"),
              Join({{2600, -2600}, One, Zero, Zero, Zero, Zero, One, One, One}));
    // The checksum byte is 230 = 225 + 5: bits 0,1,1,0,0,1,1,1.
    const auto all = x.Expand("D:8,F:8,E:8");
    // The first 32 durations are D's and F's 16 bits, two durations per bit, so what remains is
    // E's byte.
    EXPECT_EQ(std::vector<qint32>(all.begin() + 32, all.end()),
              Join({Zero, One, One, Zero, Zero, One, One, One}));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST(IrForm, InvertedLiteralBareAndValueFields) {
    {
        Expander x;
        // The complement is taken within the width: 255 - 5 = 250.
        EXPECT_EQ(x.Expand("-f:8"), Bits(250, 8));  // the complement of 5
        EXPECT_EQ(x.gen.GetChecksum(), 5);          // the checksum gets 5, not 250
        EXPECT_EQ(x.Expand("~f:8"), Bits(250, 8));
    }
    {
        Expander x(8324, 300);
        EXPECT_EQ(x.Expand("d:16"), Bits(8324, 16));
        EXPECT_EQ(x.Expand("F:8"), Bits(300 & 255, 8));  // the low byte only
    }
    {
        Expander x;
        EXPECT_EQ(x.Expand("5:8"), Bits(5, 8));
        // The literal's bits are sent but not added to the checksum, which restarts at 0 for this
        // expansion.
        EXPECT_EQ(x.gen.GetChecksum(), 0);  // a literal is not added
        EXPECT_EQ(x.Expand("-5:8"), Bits(250, 8));
        EXPECT_TRUE(x.Expand("F").empty());  // no width: no bits, but summed
        EXPECT_EQ(x.gen.GetChecksum(), 5);
        // Q has no entry, so it adds neither bits nor anything to the sum.
        EXPECT_TRUE(x.Expand("Q:8").empty());  // no entry: nothing at all
        EXPECT_EQ(x.gen.GetChecksum(), 0);
        // A width of 0, a width that is not a number and a negative width all send nothing. "3
        // bits" still works through its leading number.
        EXPECT_TRUE(x.Expand("F:0,F:x,F:-3").empty());
        EXPECT_EQ(x.Expand("F: 3 bits"), Bits(5, 3));
    }
    {
        Expander x(1, 0, "AB");
        // V sends each character of the value text as its own 8-bit field. E then holds 65 + 66 =
        // 131, because D is not in this form.
        EXPECT_EQ(x.Expand("V:8,E:8"), Join({Bits(65, 8), Bits(66, 8), Bits(131, 8)}));
        x.gen.ValueString.clear();
        EXPECT_TRUE(x.Expand("V:8").empty());
    }
    EXPECT_TRUE(Messages().isEmpty());
}

TEST(IrForm, ChecksumRunsOverAllRepetitionsAndKeepsLowByte) {
    // The checksum is not reset between repetitions of one expansion, and only its low byte is
    // sent.
    Expander x(200, 100);
    // First frame: E = 300 & 255 = 44; second: E = 600 & 255 = 88.
    EXPECT_EQ(x.Expand("D:8,F:8,E:8", 2),
              Join({Bits(200, 8), Bits(100, 8), Bits(44, 8), Bits(200, 8), Bits(100, 8), Bits(88, 8)}));
    // D + F = -3 + 1 = -2, and its low byte is kept.
    Expander neg(-3, 1);  // -2 in two's complement: 254
    neg.Expand("D,F");
    EXPECT_EQ(neg.gen.GetChecksum(), 254);
}

TEST(IrForm, RawListsPadsAndGaps) {
    struct Case {
        const char* form;
        std::vector<qint32> durations;
    };
    // "^N" ends the frame at N by writing the closing gap as N minus the on-time so far (900 - 500
    // = 400), replacing a gap already written. "#N" writes the gap as -N. After a pad the frame
    // starts over, so the second "^400" gives 400 - 200 = 200.
    const Case cases[] = {
        {"[500 -300 ^900]", {500, -400}},   // 500 + 400 = 900
        {"[500 ^900]", {500, -400}},
        {"[500 -300 #700]", {500, -700}},
        {"[500 -300 ^600]", {500, -100}},   // a longer frame keeps the excess
        {"[1000 ^600]", {1000, -400}},
        {"[^500]", {-500}},                  // nothing written yet: a new place
        {"[500 ^900 200 ^400]", {500, -400, 200, -200}},  // a new frame after a pad
        {"[ 1  \"-2\" ], [0]", {1, -2, 0}},
        {"[]", {}},
        {"[500 -300 F]", {500, -300, 5}},   // a keyword label gives its number
    };
    for (const Case& c : cases) {
        Expander x;
        EXPECT_EQ(x.Expand(c.form), c.durations) << c.form;
        EXPECT_TRUE(Messages().isEmpty()) << c.form;
    }
    // A pad or a "#" gap leaves FrameTime at 0, while a plain list adds 500 + 300 = 800.
    Expander x;
    x.Expand("[500 -300 ^900]");
    EXPECT_EQ(x.gen.FrameTime, 0);
    x.Expand("[500 -300 #900]");
    EXPECT_EQ(x.gen.FrameTime, 0);
    x.Expand("[500 -300]");
    EXPECT_EQ(x.gen.FrameTime, 800);
}

TEST(IrForm, LabelsInRawListsAndAsFields) {
    Expander x;
    x.gen.AddDefine("T AS [600 -600]", false);
    x.gen.AddDefine("P=^5000", false);
    x.gen.AddDefine("K=1234", false);
    x.gen.AddDefine("Y=F+1", false);
    x.gen.AddDefine("Z=D+1", false);
    x.gen.AddDefine("W=^1000", false);
    // T expands to its list. P then pads the whole frame: 5000 - (600 + 600 + 500) = 3300.
    EXPECT_EQ(x.Expand("T,[500],P"), Join({{600, -600, 500, -3300}}));
    EXPECT_EQ(x.Expand("Y:8"), Bits(6, 8));
    EXPECT_EQ(x.Expand("Z:8"), Bits(226, 8));
    EXPECT_EQ(x.Expand("[K -16 W]"), std::vector<qint32>({1234, -234}));  // |1000 - 1250 + 16|
    // W pads to 1000 after 500 on, so the gap is 500.
    EXPECT_EQ(x.Expand("[500 W]"), std::vector<qint32>({500, -500}));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST(IrForm, RawListLabelMessages) {
    Expander x;
    x.gen.AddDefine("T AS [600 -600]", false);
    x.gen.AddDefine("Y=F+1", false);
    x.gen.AddDefine("Z=D+1", false);
    // Every label that is not usable inside a raw list gives 0 and one message, while the numbers
    // around it are kept. The messages name each label's type code.
    EXPECT_EQ(x.Expand("[100 Q T Y Z E V D 200]"), std::vector<qint32>({100, 0, 0, 0, 0, 0, 0, 200}));
    EXPECT_EQ(Messages(), QStringList({"Name Q Is not defined in the Defines Tables",
                                       "Raw data may not be embedded in raw data",
                                       "Name Y type=3 has no defined meaning",
                                       "Name Z type=2 has no defined meaning",
                                       "Name E type=8 has no defined meaning",
                                       "Name V type=7 has no defined meaning",
                                       "Name D type=9 has no defined meaning"}));
}

TEST(IrForm, TimeUnitScalesSmallRawNumbers) {
    Expander x;
    x.gen.Protocol.TimeUnit = 10;
    // With unit 10, 5 and -3 are scaled, while 20 and 0 stay as they are.
    EXPECT_EQ(x.Expand("[5 -3 20 0]"), std::vector<qint32>({50, -30, 20, 0}));
}

// Mended: a code never writes beyond place 1000 and a field wider than 31
// bits is refused; both refuse the whole expansion with one message.
TEST(IrForm, OverlongExpansionIsRefusedWithoutWritingPastTheEnd) {
    {
        // 38 + 16 * 60 = 998 durations, just under the 1000 places.
        Expander x(1, 0, QString(60, 'A'));
        x.Expand(x.gen.ValueTextForm);
        EXPECT_EQ(x.seq.Count, 38 + 16 * 60);  // 998: still fits
        EXPECT_FALSE(x.gen.ExpansionRefused());
    }
    {
        // The expansion stops filling at place 1000 and raises a single message.
        Expander x(1, 0, QString(2000, 'A'));
        x.Expand(x.gen.ValueTextForm);
        EXPECT_TRUE(x.gen.ExpansionRefused());
        EXPECT_EQ(x.seq.Count, 1000);
        EXPECT_EQ(Messages(), QStringList({"The IR code needs more than 1000 durations; it is not generated"}));
    }
    {
        Expander x;
        // Two pads, 499 pairs and the final list need more than 1000 places, so the count is
        // capped at 1000.
        x.Expand("[^1 ^2]," + QString("[1 -1],").repeated(499) + "[5 ^100 #7]");
        EXPECT_TRUE(x.gen.ExpansionRefused());
        EXPECT_EQ(x.seq.Count, 1000);
    }
    {
        // 31 bits of -1 give 62 durations. A 32-bit field refuses the whole expansion, leaving a
        // count of 0 even though F:8 follows. A width of 1e9 is refused too, and the next good
        // expansion clears the refusal.
        Expander x(-1);
        EXPECT_EQ(x.Expand("D:31").size(), 62u);
        EXPECT_TRUE(Messages().isEmpty());
        x.Expand("D:32,F:8");
        EXPECT_TRUE(x.gen.ExpansionRefused());
        EXPECT_EQ(x.seq.Count, 0);
        EXPECT_EQ(Messages(), QStringList({"The field width 32 is too wide; at most 31 bits can be sent"}));
        x.Expand("F:1e9");
        EXPECT_TRUE(x.gen.ExpansionRefused());
        x.Expand("F:1");
        EXPECT_FALSE(x.gen.ExpansionRefused());
    }
}

TEST(IrForm, NumbersBeyond32BitsAreFaultsNotCrashes) {
    Expander x;
    // A number beyond 32 bits becomes 0 with its own "Overflow" message, and the rest of the list
    // is still written. -2147483648 is still accepted.
    EXPECT_EQ(x.Expand("[1e12 -5]"), std::vector<qint32>({0, -5}));
    EXPECT_EQ(x.Expand("[5 #1e12]"), std::vector<qint32>({5, 0}));
    EXPECT_EQ(x.Expand("[5 ^-1e12]"), std::vector<qint32>({5, 0}));
    EXPECT_EQ(x.Expand("1e12:2"), Bits(0, 2));
    EXPECT_EQ(Messages(), QStringList({"Overflow", "Overflow", "Overflow", "Overflow"}));
    EXPECT_EQ(x.Expand("[5 #-2147483648]"), std::vector<qint32>({5, -2147483647 - 1}));
}
