// Number rules and the table computation, checked against values worked out
// independently (Python, round() being half-to-even as well).
#include "gamma/core/GammaMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace gma;

namespace {

// One expected table entry: the address, from 0 to 1023, and the integer it must hold.
struct At {
    int address;
    int entry;
};

// Stops the test at once when the computation refused its input, showing its error text, and then
// checks each listed address separately so that every mismatch is reported with its address.
void ExpectEntries(const ComputeResult& r, std::initializer_list<At> expected) {
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    for (const At& at : expected) EXPECT_EQ(r.entries[at.address], at.entry) << "address " << at.address;
}

// Builds a ComputeInput from the two box texts, with the source gamma 0.45, colour option 0 and no
// reference curves unless given; the pointer is stored as is, so ref must outlive the call to
// ComputeGamma.
ComputeInput Input(const QString& scalar, const QString& display, double sourceGamma = 0.45, int color = 0,
                   const RefCurves* ref = nullptr) {
    ComputeInput in;
    in.scalarText = scalar;
    in.displayText = display;
    in.sourceGamma = sourceGamma;
    in.colorOption = color;
    in.ref = ref;
    return in;
}

}  // namespace

// The expected values show the reading rules: leading blanks are skipped, and blanks inside the
// number are skipped too ("12 34" reads 1234, " - 2 . 5" reads -2.5). Reading stops at the first
// character that cannot continue the number, so "1.2.3" reads 1.2 and "1e" or "1e+" read 1. A text
// with no digits reads 0.
TEST(GammaNumbers, LeadingNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2.2", 2.2},   {"  2.2abc", 2.2}, {"abc", 0},   {"", 0},     {"-0.45", -0.45}, {"+3", 3},
        {"1e3", 1000},  {"1e", 1},         {"1e+", 1},   {".5", 0.5}, {"1.2.3", 1.2},   {"-", 0},
        {".", 0},       {"12 34", 1234}, {" - 2 . 5", -2.5},     {"0045", 45}, {"Data", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Exact halves go to the even neighbour for both signs: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2
// and 0.5 gives 0. Values off the half round to the nearer integer, so -3.6 gives -4.
TEST(GammaNumbers, RoundingAndFormats) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(2.4999), 2);
    EXPECT_EQ(RoundHalfEven(-3.6), -4);

    // With halfEven false a half rounds away from zero (1.25 gives "1.3", -1.25 gives "-1.3");
    // with halfEven true it goes to the even digit (1.25 gives "1.2", 0.25 gives "0.2"). The
    // expected texts treat 0.15 and 0.35 as exact halves, and a result that rounds to zero shows
    // no minus sign (-0.04 gives "0.0").
    const struct {
        double value;
        int decimals;
        bool halfEven;
        const char* text;
    } cases[] = {
        {1 / 0.45, 1, false, "2.2"},        {1 / (2.2 * 0.45), 1, true, "1.0"}, {0.45, 2, false, "0.45"},
        {1.25, 1, true, "1.2"},             {1.25, 1, false, "1.3"},            {0.15, 1, true, "0.2"},
        {0.25, 1, true, "0.2"},             {0.35, 1, true, "0.4"},             {9.96, 1, false, "10.0"},
        {0, 1, false, "0.0"},               {0.04, 1, true, "0.0"},             {123.456, 2, true, "123.46"},
        {2.5, 0, true, "2"},                {1e20, 1, true, "100000000000000000000.0"},
        {-0.04, 1, false, "0.0"},           {-1.25, 1, false, "-1.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.halfEven), QString::fromLatin1(c.text)) << c.value;

    // Entries are padded with zeros to four digits.
    EXPECT_EQ(FormatEntry(0), "0000");
    EXPECT_EQ(FormatEntry(45), "0045");
    EXPECT_EQ(FormatEntry(1023), "1023");
}

TEST(GammaCompute, ScalarGammas) {
    // The expected values match round((a / 1023)^g x 1023). For g = 2.2 at address 512, 0.5005^2.2
    // x 1023 is about 223.1, which rounds to 223. For g = 0.45 at address 1, the result is about
    // 45.2, which rounds to 45.
    ExpectEntries(ComputeGamma(Input("2.2", "")), {{0, 0}, {1, 0}, {256, 49}, {512, 223}, {768, 544}, {1023, 1023}});
    ExpectEntries(ComputeGamma(Input("1.0", "")), {{0, 0}, {1, 1}, {256, 256}, {512, 512}, {768, 768}, {1023, 1023}});
    ExpectEntries(ComputeGamma(Input("0.45", "")),
                  {{0, 0}, {1, 45}, {2, 62}, {3, 74}, {256, 548}, {512, 749}, {768, 899}, {1000, 1013}, {1023, 1023}});
    // A gamma of 0, also from a text without a number, gives 1023 everywhere.
    for (const char* zero : {"0", "abc"}) {
        // For gamma 0, pow gives x^0 = 1 even at x = 0, so address 0 also holds 1023.
        const ComputeResult r = ComputeGamma(Input(zero, ""));
        ASSERT_TRUE(r.ok);
        for (int e : r.entries) ASSERT_EQ(e, 1023);
    }
    // A scalar text that holds a number wins over the display box. The display box is then
    // reported as disabled, and both texts come back unchanged.
    const ComputeResult r = ComputeGamma(Input("2.2", "3.0"));
    EXPECT_FALSE(r.displayEnabled);
    EXPECT_FALSE(r.referenceMode);
    EXPECT_EQ(r.scalarText, "2.2");
    EXPECT_EQ(r.displayText, "3.0");
}

// With the source gamma 0.45 and the display gamma 2.2, the table exponent is 1 / (2.2 x 0.45) = 1
// / 0.99, about 1.0101. Address 256 therefore gets 252 and not 256.
TEST(GammaCompute, DisplayGammaFromSourceGamma) {
    // Both boxes empty: the display gamma comes from the source gamma and the
    // table uses the unrounded 1 / (2.2 x 0.45), while the box shows "1.0".
    const ComputeResult r = ComputeGamma(Input("", ""));
    EXPECT_EQ(r.displayText, "2.2");
    EXPECT_EQ(r.scalarText, "1.0");
    EXPECT_TRUE(r.displayEnabled);
    ExpectEntries(r, {{0, 0}, {1, 1}, {2, 2}, {100, 98}, {256, 252}, {512, 508}, {768, 766}, {1000, 1000},
                      {1023, 1023}});
    // A typed display gamma of 2.2 gives the same entries as the derived one.
    ExpectEntries(ComputeGamma(Input("", "2.2")), {{256, 252}, {512, 508}, {768, 766}});

    // Source 0.8: 1 / 0.8 = 1.25 shows "1.3" (halves away from zero), and the
    // derived 1 / (1.3 x 0.8) = 0.96 shows "1.0".
    const ComputeResult s = ComputeGamma(Input("", "", 0.8));
    EXPECT_EQ(s.displayText, "1.3");
    EXPECT_EQ(s.scalarText, "1.0");
    // 1 / (2 x 0.4) = 1.25 exactly: the scalar box rounds the half to even.
    EXPECT_EQ(ComputeGamma(Input("", "2", 0.4)).scalarText, "1.2");
}

// The Red curve is the formula X^2.2 unrounded, the Green curve is the same values rounded to
// integers, and the Blue curve is a constant 1023.
TEST(GammaCompute, ReferenceMode) {
    RefCurves ref{};
    for (int i = 0; i < TableSize; ++i) {
        ref[0][i] = std::pow(i / 1023.0, 2.2) * 1023;                // the formula X^2.2
        ref[1][i] = std::round(std::pow(i / 1023.0, 2.2) * 1023);    // the same as a table of integers
        ref[2][i] = 1023;
    }
    // A display curve of X^2.2 gives the same table as the display gamma 2.2.
    const ComputeResult display = ComputeGamma(Input("", "2.2"));
    // The display text "data" starts reference mode in any letter case. Colour option 0 takes the
    // Red curve and leaves the scalar text empty.
    const ComputeResult fromRed = ComputeGamma(Input("", "data", 0.45, 0, &ref));
    ASSERT_TRUE(fromRed.ok);
    EXPECT_TRUE(fromRed.referenceMode);
    EXPECT_EQ(fromRed.scalarText, "");
    EXPECT_EQ(fromRed.entries, display.entries);
    ExpectEntries(ComputeGamma(Input("", "Data", 0.45, 1, &ref)), {{0, 0}, {1023, 1023}});
    // Green: the integer table, values worked out independently.
    ExpectEntries(ComputeGamma(Input("", "DATA", 0.45, 2, &ref)),
                  {{0, 0}, {1, 0}, {10, 0}, {100, 99}, {256, 251}, {512, 509}, {768, 766}, {1000, 1000},
                   {1022, 1022}, {1023, 1023}});
    // Blue: exactly 1023 gives 1023 everywhere except address 0.
    const ComputeResult blue = ComputeGamma(Input("", "Data", 0.45, 3, &ref));
    EXPECT_EQ(blue.entries[0], 0);
    EXPECT_EQ(blue.entries[1], 1023);
    // Without curves every entry is 0.
    const ComputeResult none = ComputeGamma(Input("", "Data"));
    ASSERT_TRUE(none.ok);
    for (int e : none.entries) ASSERT_EQ(e, 0);
}

// Each case must fail with a message naming the first reason that applies. The source gamma is
// checked even when the display box says Data. In the last case, 1e-200 x 1e-200 underflows to 0
// in double precision, so the derived exponent cannot be formed.
TEST(GammaCompute, RefusesInputOutsideItsRange) {
    // One value out of range in each curve: 1024 in Red, -1 in Green and NaN in Blue.
    RefCurves bad{};
    bad[0][5] = 1024;
    bad[1][7] = -1;
    bad[2][9] = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* scalar;
        const char* display;
        double source;
        int color;
        const char* why;
    } cases[] = {
        {"-1", "", 0.45, 0, "scalar gamma"},        {"1e999", "", 0.45, 0, "scalar gamma"},
        {"", "0", 0.45, 0, "display gamma"},        {"", "abc", 0.45, 0, "display gamma"},
        {"", "-2.2", 0.45, 0, "display gamma"},     {"", "2.2", 0, 0, "source gamma"},
        {"", "", 0, 0, "source gamma"},             {"", "", -0.45, 0, "source gamma"},
        {"", "Data", 0, 0, "source gamma"},         {"", "Data", 0.45, 0, "Red"},
        {"", "Data", 0.45, 2, "Green"},             {"", "Data", 0.45, 3, "Blue"},
        {"", "1e-200", 1e-200, 0, "no usable gamma"},
    };
    for (const auto& c : cases) {
        const ComputeResult r = ComputeGamma(Input(c.scalar, c.display, c.source, c.color, &bad));
        EXPECT_FALSE(r.ok) << c.scalar << "|" << c.display;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.why))) << r.error.toStdString();
        // A refused computation hands both texts back as typed.
        EXPECT_EQ(r.scalarText, QString::fromLatin1(c.scalar));
        EXPECT_EQ(r.displayText, QString::fromLatin1(c.display));
    }
}
