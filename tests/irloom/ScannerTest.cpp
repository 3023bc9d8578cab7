// The code list scanner: what becomes a button, under which name, with which
// code, and what is passed over, warned about or refused.
#include "CcfChecker.h"
#include "IrloomRun.h"

#include <gtest/gtest.h>

using namespace irloomtest;

namespace {

// Buttons in entry order as "name=CODE", CODE in hex; "name=none" for a
// button without an action list.
std::string Buttons(const ccfcheck::Result& check) {
    std::string text;
    for (const auto& panel : check.panels) {
        for (auto b = panel.buttons.rbegin(); b != panel.buttons.rend(); ++b) {
            if (!text.empty()) text += ' ';
            text += b->name + '=';
            if (!b->actionList) {
                text += "none";
                continue;
            }
            char hex[3];
            for (uint8_t byte : b->code) {
                std::snprintf(hex, sizeof hex, "%02X", byte);
                text += hex;
            }
        }
    }
    return text;
}

struct Converted {
    RunResult run;
    ccfcheck::Result check;
    std::vector<uint8_t> file;
};

Converted ConvertText(const std::string& input) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", input);
    Converted c;
    c.run = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    c.file = ReadBytes(dir / "out.ccf");
    if (c.run.code == 0) c.check = ccfcheck::Check(c.file);
    return c;
}

struct ScanCase {
    const char* name;  // the case's name in the test list
    std::string input;
    const char* buttons;
    std::string err;
    std::string out;
};
// The case by its name, not by the struct's bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

const std::string H = "Device Code: 76 Function: ";
const std::string kJunk3MiB(3u << 20, 'j');

class ScannerCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerCases, GivesTheseButtons) {
    const ScanCase& c = GetParam();
    auto r = ConvertText(c.input);
    ASSERT_EQ(r.run.code, 0) << r.run.err;
    ASSERT_TRUE(r.check.ok()) << r.check.report();
    EXPECT_EQ(Buttons(r.check), c.buttons);
    EXPECT_EQ(r.run.err, c.err);
    EXPECT_EQ(r.run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerCases,
    ::testing::Values(
        ScanCase{"HeaderAfterTextAnyCaseTabsAsBlanks",
                 "IR Data For Command Input = RGB  dEvIcE\tcode: 76\tfUNCTION: 761\n0000 006c\tABCD\n", "761=0000006CABCD",
                 "", ""},
        ScanCase{"DeviceCodeForms", "device code: -5 function: 1\n0001\ndevice code: 7.25 function: 2\n0002\n",
                 "1=0001 2=0002", "", ""},
        ScanCase{"DeviceCodeWithABarePointIsNoHeader", "Device Code: 7. Function: 1\n0001\n", "", "", ""},
        ScanCase{"TwoBlanksInTheHeaderSkippedSilently", "Device  Code: 76 Function: 761\n0000\n" + H + "2\n0002\n",
                 "2=0002", "", ""},
        ScanCase{"CodeWithoutColonSkippedSilently", "Device Code 76 Function: 761\n0000\n", "", "", ""},
        ScanCase{"LeadingZerosDropOut", H + "007\n0001\n", "7=0001", "", ""},
        ScanCase{"SameNumberTwiceGivesTwoButtons", H + "5\n0001\n" + H + "5\n0002\n", "5=0001 5=0002", "", ""},
        ScanCase{"NegativeValueNumberAfterTheMinus", H + "76-5\n0001\n", "5=0001", "", "76-"},
        ScanCase{"EmptyCodeLineGivesAnEmptyCode", H + "1\n\r\n" + H + "2\n0002\r\n", "1= 2=0002", "", ""},
        ScanCase{"SeveralBlanksBetweenWords", H + "1\n 0001  0002 \t\n", "1=00010002", "", ""},
        ScanCase{"LetterInTheFunctionFieldSkipsEntryAndCodeLine", H + "76a\n0000 7615\n" + H + "761\n0001\n",
                 "761=0001", "Warning: line 1: malformed function field, entry skipped\n", ""},
        ScanCase{"TextBeforeTheNumberPassesThrough", H + "x " + H + "5\n0005\n", "5=0005", "", "x " + H},
        ScanCase{"EmptyFunctionField", H + "\r\n0005\n", "",
                 "Warning: line 1: malformed function field, entry skipped\n", ""},
        ScanCase{"BlankBeforeTheLineEndOfTheFunctionField", H + "761 \n0000 0761\n", "",
                 "Warning: line 1: malformed function field, entry skipped\n", ""},
        ScanCase{"FunctionNumberBeyondIntSkipsTheEntry", H + "2147483648\n0001\n" + H + "2\n0002\n", "2=0002",
                 "Warning: line 1: function number too large, entry skipped\n", ""},
        ScanCase{"FunctionNumberOfManyDigitsSkipsTheEntry",
                 H + "76-" + std::string(5000, '9') + "\n0001\n" + H + "2\n0002\n", "2=0002",
                 "Warning: line 1: function number too large, entry skipped\n", ""},
        ScanCase{"ThreeHexDigits", H + "1\n0000 006\n" + H + "2\n0002\n", "2=0002",
                 "Warning: line 2: malformed code line, entry skipped\n", ""},
        ScanCase{"FiveHexDigits", H + "1\n0000 006C0\n", "", "Warning: line 2: malformed code line, entry skipped\n",
                 ""},
        ScanCase{"EightHexDigitsAreTwoWords", H + "1\n0000006C\n", "1=0000006C", "", ""},
        ScanCase{"TwelveHexDigitsAmongWords", H + "1\n0000 006C00000002 0001\n", "1=0000006C000000020001", "", ""},
        ScanCase{"StrayCharacterInTheCodeLine", H + "1\n0000 006C;\n", "",
                 "Warning: line 2: malformed code line, entry skipped\n", ""},
        ScanCase{"LoneCrInsideTheCodeLine", H + "1\n0000\r006C\n", "",
                 "Warning: line 2: malformed code line, entry skipped\n", ""},
        ScanCase{"MissingCodeLineTheNextHeaderStillCounts", H + "1\n" + H + "2\n0002\n", "2=0002",
                 "Warning: line 2: malformed code line, entry skipped\n", ""},
        ScanCase{"InputEndsInsideTheCodeLine", H + "1\n0001\n" + H + "2\n0000 0002", "1=0001 2=none", "", ""},
        ScanCase{"InputEndsInsideTheCodeLinesCrLf", H + "1\n0001\n" + H + "2\n0000 0002\r", "1=0001 2=none", "", "\r"},
        ScanCase{"InputEndsAfterTheHeaderLine", H + "1\n0001\n" + H + "2\r\n", "1=0001 2=none", "", ""},
        ScanCase{"InputEndsInsideTheFunctionField", H + "1\n0001\n" + H + "42", "1=0001", "", "42"},
        ScanCase{"ControlBytesBetweenEntries", std::string("\0\x01\xff junk\n\n\n", 10) + H + "1\n0001\n", "1=0001",
                 "", ""},
        ScanCase{"JunkLineBeyond1MiBPassedOver", "x\n" + std::string(1 << 20, 'a') + "b\n" + H + "1\n0001\n",
                 "1=0001", "", ""},
        ScanCase{"HeaderAtTheEndOfA3MiBLineStillCountsAndLinesStayCounted",
                 kJunk3MiB + H + "5\n0005\n" + H + "x\n0006\n", "5=0005",
                 "Warning: line 3: malformed function field, entry skipped\n", ""}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST(Scanner, PanelNamesCountEntriesNotButtonNames) {
    std::string input;
    for (int n = 0; n < 31; ++n) input += H + "9\r\n0001\r\n";
    auto r = ConvertText(input);
    ASSERT_EQ(r.run.code, 0) << r.run.err;
    ASSERT_TRUE(r.check.ok()) << r.check.report();
    ASSERT_EQ(r.check.panels.size(), 3u);
    EXPECT_EQ(r.check.panels[0].name, "0-14");
    EXPECT_EQ(r.check.panels[1].name, "15-29");
    EXPECT_EQ(r.check.panels[2].name, "30-44");
    EXPECT_EQ(r.check.panels[2].buttons.size(), 1u);
}

TEST(Scanner, SkippedEntriesTakeNoPlaceOnThePanel) {
    auto r = ConvertText(H + "1\n0001\n" + H + "x\n0002\n" + H + "3\n0003\n");
    ASSERT_EQ(r.run.code, 0);
    ASSERT_EQ(r.check.panels.size(), 1u);
    const auto& b = r.check.panels[0].buttons;  // newest first
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].name, "3");
    EXPECT_EQ(b[0].y, 50u) << "second row";
}

TEST(Scanner, EmptyCodeIsASixByteRecord) {
    auto r = ConvertText(H + "1\n\n");
    ASSERT_EQ(r.run.code, 0);
    // IR code record at the first entry position, then its action list.
    ASSERT_GT(r.file.size(), 1232u);
    EXPECT_EQ(r.file[1215], 0);
    EXPECT_EQ(r.file[1216], 6);
    // Its action list follows at once: counts, type 1, p1 0, p2 the record.
    EXPECT_EQ(std::vector<uint8_t>(r.file.begin() + 1221, r.file.begin() + 1232),
              (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0x04, 0xBF}));
}

// Bounds: the largest input of each kind converts, one more is refused with
// one error line, exit code 2 and no output file.
TEST(ScannerBounds, LongestCodeLineAndLargestFunctionNumber) {
    std::string words;
    for (int n = 0; n < 16380; ++n) words += n ? " 00AB" : "00AB";
    auto longest = ConvertText(H + "2147483647\n" + words + "\n" + H + "000000000000000000000000000042\n0001\n");
    ASSERT_EQ(longest.run.code, 0) << longest.run.err;
    ASSERT_TRUE(longest.check.ok()) << longest.check.report();
    ASSERT_EQ(longest.check.panels.size(), 1u);
    const auto& b = longest.check.panels[0].buttons;
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].name, "2147483647");
    EXPECT_EQ(b[1].code.size(), 32760u);
    EXPECT_EQ(b[0].name, "42");
}

TEST(ScannerBounds, RefusesWhatWouldOverflow) {
    std::string words16381, joined16381;
    for (int n = 0; n < 16381; ++n) words16381 += "0001 ", joined16381 += "0001";
    struct Case {
        const char* what;
        std::string input;
        const char* err;
    };
    const Case cases[] = {
        {"code line of 16381 words", H + "1\n" + words16381 + "\n",
         "Code line too long in line 2 (more than 16380 words)\n"},
        {"code line of 16381 words without blanks", H + "1\n" + joined16381 + "\n",
         "Code line too long in line 2 (more than 16380 words)\n"},
        {"code line beyond 1 MiB", H + "1\n0001" + std::string(1 << 20, ' ') + "0002\n", "Line 2 too long\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteBytes(dir / "in.hex", c.input);
        auto r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.hex"});
    }
}

// A line is judged whole before its words are counted: a run of words
// beyond the bound that ends in a stray character is a malformed line.
TEST(ScannerBounds, AMalformedLineIsNotRefusedForItsLength) {
    std::string words;
    for (int n = 0; n < 16381; ++n) words += "0001";
    auto r = ConvertText(H + "1\n" + words + "x\n" + H + "2\n0002\n");
    ASSERT_EQ(r.run.code, 0) << r.run.err;
    EXPECT_EQ(Buttons(r.check), "2=0002");
    EXPECT_EQ(r.run.err, "Warning: line 2: malformed code line, entry skipped\n");
}

TEST(ScannerBounds, RefusesMoreEntriesThanTheLimit) {
    std::string input;
    input.reserve(size_t(kMaxEntries + 1) * 30);
    for (int n = 0; n <= kMaxEntries; ++n) input += "device code: 1 function: 1\n\n";
    ScratchDir dir;
    WriteBytes(dir / "in.hex", input);
    auto r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Too many entries (more than 100000)\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.hex"});
}

TEST(ScannerRoutines, Char2HexAndAddValToIrCode) {
    EXPECT_EQ(char2hex("00"), 0x00);
    EXPECT_EQ(char2hex("9f"), 0x9F);
    EXPECT_EQ(char2hex("Ab"), 0xAB);
    unsigned char* buff = nullptr;
    uint16_t size = 0, used = 0;
    const char* words[] = {"0000", "006C", "beef", "1234", "FFFF"};
    for (const char* w : words) buff = add_val_to_ir_code(buff, &size, &used, w);
    ASSERT_EQ(used, 10);
    EXPECT_GE(size, used);
    const unsigned char expected[] = {0x00, 0x00, 0x00, 0x6C, 0xBE, 0xEF, 0x12, 0x34, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<unsigned char>(buff, buff + used), std::vector<unsigned char>(expected, expected + 10));
    std::free(buff);
}

// The exported routine keeps the word bound for any caller: the word after
// the last one an entry may hold is refused before any byte is written, also
// by a caller whose buffer is already at the 16-bit counts' end.
TEST(ScannerRoutines, AddValToIrCodeKeepsTheWordBound) {
    unsigned char* buff = nullptr;
    uint16_t size = 0, used = 0;
    for (int n = 0; n < kMaxCodeWords; ++n) buff = add_val_to_ir_code(buff, &size, &used, "00AB");
    ASSERT_EQ(used, 2 * kMaxCodeWords);
    try {
        buff = add_val_to_ir_code(buff, &size, &used, "00CD");
        ADD_FAILURE() << "word " << kMaxCodeWords + 1 << " taken";
    } catch (const ccf_failure& failure) {
        EXPECT_EQ(failure.code, IRLOOM_CREATE);
        EXPECT_EQ(failure.message, "Code too long (more than 16380 words)\n");
    }
    EXPECT_EQ(used, 2 * kMaxCodeWords);
    EXPECT_EQ(buff[used - 1], 0xAB);
    std::free(buff);

    // The 32,768th word of a caller that kept no bound of its own.
    size = UINT16_MAX;
    used = UINT16_MAX - 1;
    buff = static_cast<unsigned char*>(std::malloc(size));
    EXPECT_THROW(buff = add_val_to_ir_code(buff, &size, &used, "00CD"), ccf_failure);
    EXPECT_EQ(used, UINT16_MAX - 1);
    std::free(buff);
}

// Of a line passed over that is longer than 1 MiB, its last MiB is searched
// for an entry header, whatever the line's length: a header that starts
// just inside it counts, one that starts a byte before it does not. The
// line's end, LF or CR LF, is no part of it.
TEST(Scanner, ALongLineIsSearchedInItsLastMiB) {
    const size_t mib = size_t(1) << 20;
    for (const std::string end : {"\n", "\r\n"}) {
        for (const size_t length : {mib + mib / 2, 2 * mib + 100, 3 * mib - 7}) {
            for (const size_t fromEnd : {mib, mib + 1}) {
                SCOPED_TRACE("line of " + std::to_string(length) + " bytes, header " + std::to_string(fromEnd) +
                             " bytes before its end" + (end.size() == 2 ? ", CR LF" : ", LF"));
                // The header, junk that passes through as the function
                // field's front, and the number that ends the line.
                const std::string tail = H + std::string(fromEnd - H.size() - 1, 'f') + "5";
                const std::string line = std::string(length - tail.size(), 'j') + tail;
                auto r = ConvertText(line + end + "0005" + end);
                ASSERT_EQ(r.run.code, 0) << r.run.err;
                EXPECT_EQ(Buttons(r.check), fromEnd <= mib ? "5=0005" : "");
            }
        }
    }
}

}  // namespace
