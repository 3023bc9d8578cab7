// Whole files against golden files laid out independently from the format
// (data/make_golden.py), and the structural checker over them.
#include "CcfChecker.h"
#include "IrloomRun.h"

#include <gtest/gtest.h>

using namespace irloomtest;

namespace {

// Drops every CR that directly precedes an LF and keeps any other byte, so "a\r\nb\r" becomes
// "a\nb\r".
std::string CrLfToLf(const std::vector<uint8_t>& text) {
    std::string lf;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += char(text[i]);
    return lf;
}

// Reads four bytes at p as one big-endian value; p + 3 must lie inside f.
uint32_t U32(const std::vector<uint8_t>& f, size_t p) {
    return uint32_t(f[p]) << 24 | uint32_t(f[p + 1]) << 16 | uint32_t(f[p + 2]) << 8 | f[p + 3];
}

// The parameter is the stem shared by a list in data (.hex) and its golden output (.ccf).
class GoldenTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenTest, ConvertsToTheGoldenFileWithCrLfOrLf) {
    ScratchDir dir;
    const std::string name = GetParam();
    const auto golden = ReadBytes(DataFile(name + ".ccf"));
    // A missing golden file also reads as empty, so this stops the test before comparing against
    // nothing.
    ASSERT_FALSE(golden.empty());

    auto crlf = Convert({DataFile(name + ".hex"), (dir / "crlf.ccf").string()});
    ASSERT_EQ(crlf.code, 0) << crlf.err;
    EXPECT_EQ(crlf.err, "");
    EXPECT_EQ(crlf.out, "");
    EXPECT_EQ(ReadBytes(dir / "crlf.ccf"), golden);

    // The same list rewritten with LF line endings must give exactly the same bytes as the stored
    // one.
    WriteBytes(dir / "lf.hex", CrLfToLf(ReadBytes(DataFile(name + ".hex"))));
    auto lf = Convert({(dir / "lf.hex").string(), (dir / "lf.ccf").string()});
    ASSERT_EQ(lf.code, 0) << lf.err;
    EXPECT_EQ(ReadBytes(dir / "lf.ccf"), golden);

    auto check = ccfcheck::Check(golden);
    EXPECT_TRUE(check.ok()) << check.report();
    // Names is sorted, so this also proves that neither run left a temporary file in the folder.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"crlf.ccf", "lf.ccf", "lf.hex"})) << "no temporary file left";
}

// Each instance is named after its list, for example GoldenTest/Lists/sixteen.
INSTANTIATE_TEST_SUITE_P(Lists, GoldenTest, ::testing::Values("empty", "one", "fifteen", "sixteen"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Positions the format fixes for the smallest files, and the CRC: stored over
// the bytes as written up to the CRC itself, so a reader checking it accepts
// the file. With the header as first written (version, CRC positions and
// firstHome still 0) the same bytes give the values older files carried.
TEST(GoldenLayout, PositionsAndCrcOfEmptyAndOneEntryFiles) {
    struct Case {
        const char* name;
        size_t length;
        uint32_t home;
        uint32_t firstPanel;
        uint16_t crcWithFirstHeader;
    };
    // For "empty", 1282 bytes put both CRC positions at 1280, the last two bytes, and firstHome at
    // 1215.
    for (const Case& c : {Case{"empty", 1282, 1215, 0, 0x9808}, Case{"one", 1373, 1306, 1287, 0x47FF}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto r = Convert({DataFile(std::string(c.name) + ".hex"), (dir / "out.ccf").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        auto f = ReadBytes(dir / "out.ccf");
        ASSERT_EQ(f.size(), c.length);
        EXPECT_EQ(U32(f, 0), 1168u) << "version";
        EXPECT_EQ(U32(f, 16), c.length - 2) << "crc1Pos";
        EXPECT_EQ(U32(f, 40), c.length - 2) << "crc2Pos";
        EXPECT_EQ(U32(f, 48), c.home) << "firstHome";
        // The first panel's position is read from 60 bytes past the record that firstHome points
        // to.
        EXPECT_EQ(U32(f, c.home + 60), c.firstPanel);

        // The CRC is stored big-endian in the final two bytes and covers everything before them.
        const uint16_t stored = uint16_t(f[c.length - 2] << 8 | f[c.length - 1]);
        EXPECT_EQ(stored, ccfcheck::Crc16Xmodem(f.data(), c.length - 2));
        auto first = f;
        // Zeroes the version, both CRC positions and firstHome to recreate the header as first
        // written.
        for (size_t field : {0, 16, 40, 48}) std::fill_n(first.begin() + field, 4, 0);
        EXPECT_EQ(ccfcheck::Crc16Xmodem(first.data(), c.length - 2), c.crcWithFirstHeader);
    }
}

TEST(GoldenLayout, SixteenEntriesMakeTwoPanelsChainedInCreationOrder) {
    auto f = ReadBytes(DataFile("sixteen.ccf"));
    auto check = ccfcheck::Check(f);
    ASSERT_TRUE(check.ok()) << check.report();
    ASSERT_EQ(check.panels.size(), 2u);
    EXPECT_EQ(check.panels[0].name, "0-14");
    EXPECT_EQ(check.panels[1].name, "15-29");
    // The later panel is written first, so the chain runs backwards in the file.
    EXPECT_GT(check.panels[0].pos, check.panels[1].pos);
    ASSERT_EQ(check.panels[0].buttons.size(), 15u);
    ASSERT_EQ(check.panels[1].buttons.size(), 1u);
    // Children stand newest first: the last child is entry 0 at the top left.
    const auto& first = check.panels[0].buttons;
    // Layout runs column-major, five rows to a column, 75 apart across and 40 down. Entry 14 is
    // column 2, row 4: x = 10 + 2·75 = 160 and y = 10 + 4·40 = 170.
    EXPECT_EQ(first.back().name, "760");
    EXPECT_EQ(first.back().x, 10u);
    EXPECT_EQ(first.back().y, 10u);
    EXPECT_EQ(first.front().name, "7614");
    EXPECT_EQ(first.front().x, 160u);
    EXPECT_EQ(first.front().y, 170u);
    // With 15 buttons stored newest first, entry 6 sits at index 15 − 1 − 6 = 8.
    EXPECT_EQ(first[15 - 1 - 6].name, "766");  // entry 6: column 1, row 1
    EXPECT_EQ(first[15 - 1 - 6].x, 85u);
    EXPECT_EQ(first[15 - 1 - 6].y, 50u);
    EXPECT_EQ(check.panels[1].buttons[0].name, "7615");
    EXPECT_EQ(check.panels[1].buttons[0].x, 10u);
    EXPECT_EQ(check.panels[1].buttons[0].y, 10u);
}

TEST(Crc, WriterCrcIsCrc16Xmodem) {
    const unsigned char check[] = "123456789";
    EXPECT_EQ(crc16_update(0, check, 9), 0x31C3);  // the published check value
    const auto f = ReadBytes(DataFile("sixteen.ccf"));
    EXPECT_EQ(crc16_update(0, f.data(), f.size()), ccfcheck::Crc16Xmodem(f.data(), f.size()));
    // Feeding one call's result in as the next call's start value must equal a single pass. This
    // needs sixteen.ccf to be longer than 1000 bytes.
    EXPECT_EQ(crc16_update(crc16_update(0, f.data(), 1000), f.data() + 1000, f.size() - 1000),
              ccfcheck::Crc16Xmodem(f.data(), f.size()))
        << "piecewise";
}

// The checker itself must notice a broken file, or its passes mean nothing.
TEST(CcfCheckerTest, FindsBrokenPositionsKindsAndCrc) {
    const auto good = ReadBytes(DataFile("one.ccf"));
    ASSERT_TRUE(ccfcheck::Check(good).ok());
    // Takes the file by value and writes big-endian, so each case starts from an unchanged copy of
    // good.
    auto set32 = [](std::vector<uint8_t> f, size_t p, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[p + i] = uint8_t(v >> (24 - 8 * i));
        return f;
    };
    // Restores a valid CRC after a structural change, so a case can only fail for the fault it
    // names and not for a stale CRC.
    auto fixCrc = [](std::vector<uint8_t> f) {
        uint16_t crc = ccfcheck::Crc16Xmodem(f.data(), f.size() - 2);
        f[f.size() - 2] = uint8_t(crc >> 8);
        f[f.size() - 1] = uint8_t(crc);
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // The positions come from the layout of one.ccf checked above: home at 1306, its panel link at
    // 1306 + 60, and the panel at 1287.
    const Case cases[] = {
        {"crc byte changed", [&] { auto f = good; f.back() ^= 1; return f; }()},
        {"firstHome beyond the end", fixCrc(set32(good, 48, 5000))},
        {"firstPanel onto the device itself", fixCrc(set32(good, 1306 + 60, 1306))},
        {"button name into an icon", fixCrc(set32(good, 1244 + 8, 100))},
        {"action list onto the button", fixCrc(set32(good, 1244 + 4, 1244))},
        {"panel chain looping", fixCrc(set32(good, 1287, 1287))},
        {"child of another kind", fixCrc([&] { auto f = good; f[1297 + 8] = 2; return f; }())},
        {"a record nothing refers to", fixCrc(set32(good, 1306 + 24, 0))},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
    };
    // Every broken variant must be refused, even though each one except the first two keeps a
    // correct CRC.
    for (const auto& c : cases) EXPECT_FALSE(ccfcheck::Check(c.file).ok()) << c.what;
}

}  // namespace
