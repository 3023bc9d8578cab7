// The reader's check that the windowed program runs on the converter's
// output: every file the converter writes passes; a file cut short, grown,
// or with a record pointing out of it fails, and says why.
#include "CcfChecker.h"
#include "IrloomRun.h"
#include "irloom/check/CcfCheck.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace irloomtest;

namespace {

CcfCheck Check(const std::vector<uint8_t>& f) { return CheckCcfFile(f.data(), f.size()); }

uint32_t U32(const std::vector<uint8_t>& f, size_t p) {
    return uint32_t(f[p]) << 24 | uint32_t(f[p + 1]) << 16 | uint32_t(f[p + 2]) << 8 | f[p + 3];
}
void SetU32(std::vector<uint8_t>& f, size_t p, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[p + i] = uint8_t(v >> (24 - 8 * i));
}
// The CRC made good again after a change, so the structure alone decides.
void Reseal(std::vector<uint8_t>& f) {
    const uint16_t crc = ccfcheck::Crc16Xmodem(f.data(), f.size() - 2);
    f[f.size() - 2] = uint8_t(crc >> 8);
    f[f.size() - 1] = uint8_t(crc);
}

TEST(CcfCheck, EveryFileTheConverterWritesPasses) {
    for (const char* name : {"empty", "one", "fifteen", "sixteen"}) {
        SCOPED_TRACE(name);
        const auto file = ReadBytes(DataFile(std::string(name) + ".ccf"));
        ASSERT_FALSE(file.empty());
        const CcfCheck check = Check(file);
        EXPECT_TRUE(check.ok) << check.why;
        EXPECT_EQ(check.why, "");
        const auto reference = ccfcheck::Check(file);
        ASSERT_TRUE(reference.ok()) << reference.report();
        // What it found, button by button in the panels' order: the caller
        // compares that with what it asked for.
        std::vector<std::string> names, foundNames;
        std::vector<std::vector<uint8_t>> codes, foundCodes;
        for (const auto& panel : reference.panels)
            for (const auto& button : panel.buttons) {
                names.push_back(button.name);
                codes.push_back(button.code);
            }
        for (const CcfButton& button : check.buttons) {
            EXPECT_TRUE(button.sendsCode);
            foundNames.push_back(button.name);
            foundCodes.emplace_back(button.code.begin(), button.code.end());
        }
        EXPECT_EQ(check.panels, reference.panels.size());
        EXPECT_EQ(foundNames, names);
        EXPECT_EQ(foundCodes, codes);
    }
    // A file of the list's codes holds them as the list gave them.
    const CcfCheck one = Check(ReadBytes(DataFile("one.ccf")));
    ASSERT_EQ(one.buttons.size(), 1u);
    EXPECT_FALSE(one.buttons[0].code.empty());
}

// What a converter that was stopped, or that lied, leaves: any part of a
// file, or a file with more after its CRC.
TEST(CcfCheck, AFileCutShortOrGrownFails) {
    const auto file = ReadBytes(DataFile("sixteen.ccf"));
    ASSERT_FALSE(file.empty());
    for (size_t length = 0; length < file.size(); ++length) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(length));
        const CcfCheck check = Check(part);
        EXPECT_FALSE(check.ok) << "the first " << length << " bytes passed";
        EXPECT_FALSE(check.why.empty());
    }
    auto grown = file;
    grown.push_back(0);
    EXPECT_FALSE(Check(grown).ok);
    EXPECT_EQ(Check({}).why, "it is 0 bytes long, less than a CCF file's header and CRC");
    const std::vector<uint8_t> half(file.begin(), file.begin() + 500);
    EXPECT_EQ(Check(half).why, "its header puts the CRC at byte " + std::to_string(file.size() - 2) +
                                   ", not at its end (500 bytes): it is not complete");
    EXPECT_EQ(Check(std::vector<uint8_t>(600, 'x')).why, "its header does not mark it as a CCF file");
}

TEST(CcfCheck, AChangedByteFailsByTheCrc) {
    const auto file = ReadBytes(DataFile("one.ccf"));
    for (size_t at : {size_t(72), size_t(700), file.size() / 2, file.size() - 3, file.size() - 1}) {
        auto changed = file;
        changed[at] ^= 0x10;
        EXPECT_FALSE(Check(changed).ok) << "byte " << at;
    }
    auto changed = file;
    changed[1300] ^= 1;
    EXPECT_EQ(Check(changed).why, "its CRC does not match its bytes");
}

// Each position the check follows is checked on its own: the header's
// second CRC position, a string that ends inside the CRC (within the file,
// but past the records' end), an IR code record that claims fewer bytes
// than its own header. The CRC is made good again each time, so only the
// position can fail the file.
TEST(CcfCheck, EachPositionItFollowsIsCheckedOnItsOwn) {
    const auto one = ReadBytes(DataFile("one.ccf"));
    ASSERT_FALSE(one.empty());
    const uint32_t home = U32(one, 48);
    const uint32_t panel = U32(one, home + 60);
    const uint32_t button = U32(one, panel + 10 + 4);
    const uint32_t code = U32(one, U32(one, button + 4) + 7);
    const size_t end = one.size() - 2;  // where the CRC stands
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string why;
    } cases[] = {
        {"the second CRC position elsewhere", [](auto& f) { SetU32(f, 40, uint32_t(f.size() - 4)); },
         "its header's second CRC position is byte " + std::to_string(end - 2) + ", not its end (" +
             std::to_string(one.size()) + " bytes)"},
        {"a string that ends inside the CRC",
         [end](auto& f) {
             // Two bytes more before the CRC: a string of length 2 there
             // reaches one byte into the CRC.
             f.insert(f.begin() + std::ptrdiff_t(end), {2, 'v'});
             SetU32(f, 16, uint32_t(end + 2));
             SetU32(f, 40, uint32_t(end + 2));
             SetU32(f, 0, uint32_t(end));
         },
         "the version string (at byte " + std::to_string(end) + ") lies outside the file"},
        {"an IR code shorter than its header", [code](auto& f) { f[code] = 0, f[code + 1] = 4; },
         "button 0's IR code (at byte " + std::to_string(code) + ") is 4 bytes long, shorter than its own header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = one;
        c.change(f);
        Reseal(f);
        const CcfCheck check = Check(f);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.why, c.why);
        EXPECT_TRUE(check.buttons.empty());
        EXPECT_FALSE(ccfcheck::Check(f).ok()) << "the test's own checker takes it";
    }
}

// With a sound CRC, the records themselves must hold together.
TEST(CcfCheck, RecordsOutsideTheFileFail) {
    const auto one = ReadBytes(DataFile("one.ccf"));
    const auto sixteen = ReadBytes(DataFile("sixteen.ccf"));
    const uint32_t home = U32(one, 48);
    const uint32_t panel = U32(one, home + 60);
    const uint32_t button = U32(one, panel + 10 + 4);
    const uint32_t actions = U32(one, button + 4);
    const uint32_t code = U32(one, actions + 7);
    const struct {
        const char* what;
        const std::vector<uint8_t>& file;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string why;
    } cases[] = {
        {"home beyond the CRC", one, [](auto& f) { SetU32(f, 48, uint32_t(f.size() - 10)); },
         "the home device (at byte " + std::to_string(one.size() - 10) + ") lies outside the file"},
        {"home inside the header", one, [](auto& f) { SetU32(f, 48, 8); }, "the home device (at byte 8) lies outside the file"},
        {"version string running past the end", one,
         [](auto& f) { SetU32(f, 0, uint32_t(f.size() - 4)); }, "the version string (at byte " + std::to_string(one.size() - 4) +
                                                                  ") lies outside the file"},
        {"panel beyond the file", one, [home](auto& f) { SetU32(f, home + 60, 0x7fffffff); },
         "a panel (at byte 2147483647) lies outside the file"},
        {"panel that is its own next", one, [panel](auto& f) { SetU32(f, panel, panel); },
         "its panels form a loop"},
        {"two counts of buttons", one, [panel](auto& f) { f[panel + 8] = 2; },
         "the panel at byte " + std::to_string(panel) + " gives two different counts of its buttons"},
        {"a child that is no button", one, [panel](auto& f) { f[panel + 10 + 8] = 2; },
         "the panel at byte " + std::to_string(panel) + " holds a child that is no button"},
        {"button beyond the file", one, [panel](auto& f) { SetU32(f, panel + 10 + 4, uint32_t(f.size() - 20)); },
         "button 0 (at byte " + std::to_string(one.size() - 20) + ") lies outside the file"},
        {"action list of two actions", one, [actions](auto& f) { f[actions] = 2; },
         "button 0's action list (at byte " + std::to_string(actions) + ") is not one action"},
        {"IR code longer than the file", one, [code](auto& f) { f[code] = 0x7f; },
         "button 0's IR code (at byte " + std::to_string(code) + ") runs past the file"},
        {"second panel's chain cut", sixteen,
         [](auto& f) {
             const uint32_t h = U32(f, 48);
             const uint32_t first = U32(f, h + 60);
             SetU32(f, first, uint32_t(f.size()));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = c.file;
        c.change(f);
        Reseal(f);
        const CcfCheck check = Check(f);
        EXPECT_FALSE(check.ok);
        if (!c.why.empty()) {
            EXPECT_EQ(check.why, c.why);
        }
        EXPECT_FALSE(ccfcheck::Check(f).ok()) << "the test's own checker takes it";
    }
}

}  // namespace
