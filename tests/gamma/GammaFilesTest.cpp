// Gamma files byte for byte, their reading rules, and display reference files.
#include "gamma/core/GammaFiles.h"

#include "common/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace gma;

namespace {

QByteArray Fixture(const char* name) { return testsupport::ReadFile(testsupport::SourcePath(QStringLiteral("tests/gamma/data/") + name)); }

QStringList Column(const std::array<int, TableSize>& entries) {
    QStringList cells;
    for (int e : entries) cells << FormatEntry(e);
    return cells;
}

GammaFileContent NewTableContent() {
    ComputeInput in;  // both boxes empty, source gamma 0.45
    const ComputeResult r = ComputeGamma(in);
    GammaFileContent c;
    c.scalarGamma = r.scalarText;
    c.displayGamma = r.displayText;
    c.columns = {Column(r.entries), Column(r.entries), Column(r.entries)};
    return c;
}

}  // namespace

TEST(GammaFile, WritesTheExactBytes) {
    // The fixture was written independently (Python) for a new table from the
    // source gamma 0.45.
    const QByteArray expected = Fixture("new_display_2.2.gma");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(FormatGammaFile(NewTableContent()), expected);

    // Reference data, cells as typed, empty cells as empty fields.
    GammaFileContent c;
    c.displayGamma = "Data";
    c.colorOption = 2;
    c.useRefData = 1;
    c.refFile = "/home/u/ref/crt.txt";
    c.columns[0] = QStringList{"12", "", "0003"};
    const QByteArray bytes = FormatGammaFile(c);
    EXPECT_EQ(bytes, "Scalar Gamma=\r\nDisplay Gamma=Data\r\nColorOption=2\r\nUseRefData=1\r\n"
                     "DSPrefData=/home/u/ref/crt.txt\r\nRED=12  0003\r\nGREEN=\r\nBLUE=\r\n");
    c.useRefData = 2;  // a greyed box is written as ticked
    EXPECT_TRUE(FormatGammaFile(c).contains("UseRefData=1\r\nDSPrefData="));
    c.useRefData = 0;
    EXPECT_FALSE(FormatGammaFile(c).contains("DSPrefData"));
}

TEST(GammaFile, RoundTrip) {
    const GammaFileContent c = NewTableContent();
    const GammaFileReading r = ParseGammaFile(FormatGammaFile(c));
    EXPECT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.lines.size(), 7u);
    EXPECT_EQ(r.lines[0].kind, GammaFileLine::ScalarGamma);
    EXPECT_EQ(r.lines[0].text, "1.0");
    EXPECT_EQ(r.lines[1].kind, GammaFileLine::DisplayGamma);
    EXPECT_EQ(r.lines[1].text, "2.2");
    EXPECT_EQ(r.lines[2].kind, GammaFileLine::ColorOption);
    EXPECT_EQ(r.lines[3].kind, GammaFileLine::UseRefData);
    EXPECT_EQ(r.lines[3].number, 0);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(r.lines[4 + ch].kind, GammaFileLine::Column);
        EXPECT_EQ(r.lines[4 + ch].number, ch);
        EXPECT_EQ(r.lines[4 + ch].fields, c.columns[ch]);
    }
}

TEST(GammaFile, ReadingRules) {
    // Keys in any case, "Gamma" for the scalar box, blanks around keys and
    // values, runs of blanks between fields, LF and CR line ends, blank lines
    // and unknown keys.
    const QByteArray text = "gamma= 2.4 \nDISPLAY GAMMA =data\r\n\r\ncoloroption=2.5\rusereFDATA=1\n"
                            "dsprefdata= /x/y.txt\nred=1   2 3\nSomething=else\ngreen=\n";
    const GammaFileReading r = ParseGammaFile(text);
    EXPECT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.lines.size(), 7u);
    EXPECT_EQ(r.lines[0].text, "2.4");
    EXPECT_EQ(r.lines[1].text, "data");
    EXPECT_EQ(r.lines[2].number, 2);  // 2.5 rounds to even
    EXPECT_EQ(r.lines[3].number, 1);
    EXPECT_EQ(r.lines[4].kind, GammaFileLine::RefFile);
    EXPECT_EQ(r.lines[4].text, "/x/y.txt");
    EXPECT_EQ(r.lines[5].fields, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(r.lines[6].number, 1);
    EXPECT_TRUE(r.lines[6].fields.isEmpty());
}

TEST(GammaFile, MalformedLinesStopTheReading) {
    const QByteArray tooMany = "RED=" + QByteArray("1 ").repeated(1025);
    const struct {
        QByteArray text;
        size_t linesKept;
    } cases[] = {
        {"Scalar Gamma=2.2\r\nno equals sign\r\nRED=1\r\n", 1},
        {"Scalar Gamma=2.2\r\nColorOption=4\r\nRED=1\r\n", 1},
        {"ColorOption=-1\r\n", 0},
        {"UseRefData=3\r\n", 0},
        {"UseRefData=2\r\nGREEN=5\r\n" + tooMany + "\r\nBLUE=1\r\n", 2},
    };
    for (const auto& c : cases) {
        const GammaFileReading r = ParseGammaFile(c.text);
        EXPECT_FALSE(r.error.isEmpty()) << c.text.left(40).constData();
        EXPECT_EQ(r.lines.size(), c.linesKept) << c.text.left(40).constData();
    }
    EXPECT_EQ(ParseGammaFile("RED=" + QByteArray("1 ").repeated(1024)).lines.at(0).fields.size(), 1024);
}

TEST(GammaFile, TableValuesAreNumbersFrom0To1023) {
    for (const char* good : {"0", "0003", "1023", "12.5", "1023.0", "7.", "0000000000001023"})
        EXPECT_TRUE(IsTableValue(QString::fromLatin1(good))) << good;
    const QByteArray bad[] = {"abc", "0x10", "-5", "+5", "99999999999", "1024", "1023.5", "NaN", "inf", "1e3",
                              "1.2.3", ".", QByteArray("12\0", 3), "00000000000000001", QByteArray(10'000'000, '1')};
    for (const QByteArray& value : bad) {
        SCOPED_TRACE(value.left(20).toStdString());
        EXPECT_FALSE(IsTableValue(QString::fromLatin1(value)));
        // A file with it: reading stops at that line, naming it and the value.
        const GammaFileReading r = ParseGammaFile("Scalar Gamma=2.2\r\nRED=0000 0001\r\nGREEN=0000 " + value + " 0002\r\n");
        EXPECT_EQ(r.lines.size(), 2u);
        EXPECT_TRUE(r.error.startsWith("Line 3: Green value 2, \"")) << r.error.toStdString();
        EXPECT_LT(r.error.size(), 120);
    }
}

TEST(ReferenceFile, CommentsFormulasCopiesAndTables) {
    const ReferenceFile f = ParseReferenceFile(Fixture("crt_ref.txt"));
    EXPECT_TRUE(f.error.isEmpty());
    EXPECT_EQ(f.formulas[0], "X^2.2");
    EXPECT_EQ(f.formulas[1], "Copy Red");
    EXPECT_EQ(f.formulas[2], "");
    std::array<QString, 3> errors;
    const RefCurves curves = BuildReferenceCurves(f, &errors);
    for (const QString& e : errors) EXPECT_TRUE(e.isEmpty());
    for (int i : {0, 1, 100, 512, 1023}) {
        const double x = i / 1023.0;
        EXPECT_NEAR(curves[0][i], std::pow(x, 2.2) * 1023, 1e-9) << i;
        EXPECT_EQ(curves[1][i], curves[0][i]);
        EXPECT_EQ(curves[2][i], std::round(std::pow(x, 2.4) * 1023)) << i;
    }
}

TEST(ReferenceFile, CopiesTablesAndErrors) {
    // Red copies Green's zeros before Green copies Red.
    RefCurves c = BuildReferenceCurves(ParseReferenceFile("FunctionRed=CopyGreen\nFunctionGreen=CopyRed\n"
                                                          "FunctionBlue=X\n"));
    EXPECT_EQ(c[0][1023], 0);
    EXPECT_EQ(c[1][1023], 0);
    EXPECT_EQ(c[2][1023], 1023);
    // A channel naming itself keeps zeros; a later line replaces the formula.
    c = BuildReferenceCurves(ParseReferenceFile("FunctionRed=X\nFunctionRed=CopyRed\nFunctionBlue=Copy Red\n"));
    EXPECT_EQ(c[0][1023], 0);

    // 300 numbers fill indexes 0 to 299; the table line is taken unaltered.
    QByteArray table = "FunctionGreen = TABLE\n";
    for (int i = 0; i < 300; ++i) table += QByteArray::number(i + 1) + (i % 2 ? "  " : " ");
    table += "' not a comment here\n";
    ReferenceFile f = ParseReferenceFile(table);
    EXPECT_TRUE(f.error.isEmpty());
    EXPECT_EQ(f.tables[1][0], 1);
    EXPECT_EQ(f.tables[1][299], 300);
    EXPECT_EQ(f.tables[1][300], 0);  // "'" reads 0 and the rest of the comment is fields
    EXPECT_EQ(f.tables[1][301], 0);

    // "Table" on the last line, and a table that is too long, stop the reading
    // but keep what came before.
    f = ParseReferenceFile("FunctionRed=X\nFunctionBlue=Table");
    EXPECT_FALSE(f.error.isEmpty());
    EXPECT_EQ(f.formulas[0], "X");
    f = ParseReferenceFile("FunctionRed=X\nFunctionBlue=Table\n" + QByteArray("5 ").repeated(1025) +
                           "\nFunctionGreen=X\n");
    EXPECT_FALSE(f.error.isEmpty());
    EXPECT_EQ(f.formulas[0], "X");
    EXPECT_EQ(f.formulas[1], "");
    EXPECT_EQ(f.tables[2][0], 0);

    // A failing formula is reported once per channel; failing points give 0.
    std::array<QString, 3> errors;
    c = BuildReferenceCurves(ParseReferenceFile("FunctionRed=X/0.4\nFunctionGreen=X^(0-1)\nFunctionBlue=X"), &errors);
    EXPECT_EQ(errors[0], "Division by zero");
    EXPECT_FALSE(errors[1].isEmpty());
    EXPECT_TRUE(errors[2].isEmpty());
    EXPECT_EQ(c[1][0], 0);                        // 0 to a negative power fails
    EXPECT_NEAR(c[1][1023], 1023, 1e-9);          // 1^-1 is fine
    EXPECT_EQ(c[0][512], 0);
}
