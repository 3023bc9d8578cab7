/*
 * Checks the startup helper functions: token splitting, hex conversions, control-character
 * display, path and key text helpers, bounded rounding, file checks, nested Delay waits, the
 * ScopedFlag guard and shell quoting. Each TEST stands alone. Table tests run their rows in a loop
 * and attach the input to each failure, so a failing row names itself. Hex2Int reports bad input
 * through the test-support dialog recorder, so the hex test checks that the recorder is empty
 * before the bad calls and holds exactly their two messages after them.
 */
#include "common/TestSupport.h"
#include "platform/core/Events.h"
#include "platform/widgets/Controls.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/ScopedFlag.h"

#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

TEST(Helpers, GetTokenTable) {
    // Each row gives the source, the separator, the token GetToken should return and the text it
    // must leave in the source.
    struct Case { QString source, separator, token, rest; };
    // The rows show several rules. GetToken trims blanks around both token and rest. It takes
    // quoted text as one piece and drops the quotes, so "a,b" is not split at its comma. It
    // returns the whole trimmed source with an empty rest when the separator is missing. It splits
    // only at the first of several separators, so "a..b..c" gives "a" and "b..c".
    const Case cases[] = {
        {"two words ", " ", "two", "words"},
        {"Max Ports = 16", "=", "Max Ports", "16"},
        {"\"a,b\",c", ",", "a,b", "c"},
        {"no separator here ", ";", "no separator here", ""},
        {"", ",", "", ""},
        {",rest", ",", "", "rest"},
        {"x AS y", " as ", "x", "y"},  // separators match in any case
        {"  a\"b, c\"d ,  rest  of it  ", ",", "ab, cd", "rest  of it"},
        {"a..b..c", "..", "a", "b..c"},
        {"last.", ".", "last", ""},
    };
    for (const Case& c : cases) {
        // GetToken changes its argument, so each row works on a copy and then compares that copy
        // with the expected rest.
        QString source = c.source;
        EXPECT_EQ(GetToken(source, c.separator), c.token) << c.source.toStdString();
        EXPECT_EQ(source, c.rest) << c.source.toStdString();
    }
}

TEST(Helpers, HexConversions) {
    // Int2Hex pads with zeros to the given width but never cuts a longer result, so 300 (hex 12c)
    // keeps three digits at width 2.
    EXPECT_EQ(Int2Hex(255, 2), "ff");
    EXPECT_EQ(Int2Hex(5, 2), "05");
    EXPECT_EQ(Int2Hex(300, 2), "12c");
    EXPECT_EQ(Int2Hex(qint64(0), 0), "0");
    EXPECT_EQ(Int2Hex(QString(""), 2), "00");
    EXPECT_EQ(Int2Hex4(10), "000a");
    EXPECT_EQ(HexDigit(15), "f");
    // HexDigit covers only 0..15; 16 gives an empty string, not a second digit.
    EXPECT_EQ(HexDigit(16), "");
    EXPECT_EQ(Hex2Int("A"), 10);
    EXPECT_EQ(Hex2Int("1f"), 31);
    EXPECT_EQ(Hex2Int("FF"), 255);
    // Non-hex text such as "zz" gives 0 without posting any message.
    EXPECT_EQ(Hex2Int("zz"), 0);
    EXPECT_EQ(HexStr2Long("7FFFFFFF"), 2147483647);
    EXPECT_EQ(HexStr2Long("00ff"), 255);
    EXPECT_EQ(HexStr2Long("FFFFFFFFFFFFFFFFFFFF"), -1);  // out of range, never wraps
    // Nothing so far has posted a message; only the two calls below may do so, in this order.
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
    EXPECT_EQ(Hex2Int("100"), 0);
    EXPECT_EQ(Hex2Int(""), 0);
    EXPECT_EQ(testsupport::Dialogs().Messages(),
              (QStringList{"Illegal call to Hex2Int with value 100", "Illegal call to Hex2Int with value "}));
}

TEST(Helpers, TextHelpers) {
    // The control-character name table is filled before ShowCtrlChars is used.
    InitCtrlCharNames();
    // A NUL inside the packet is shown by name like the others and does not end the string.
    const QString packet = QString(QChar(2)) + "2003A1" + QChar(0) + QChar(3);
    EXPECT_EQ(ShowCtrlChars(packet), "(STX)2003A1(NUL)(ETX)");
    EXPECT_EQ(ShowCtrlChars(QString(QChar(9)) + QChar(31) + "x"), "(TAB)(US)x");
    // With no NUL at all, LeftOfNul returns empty text rather than the whole string.
    EXPECT_EQ(LeftOfNul("abc"), "");
    EXPECT_EQ(LeftOfNul(QString("ab") + QChar(0) + "c"), "ab");
    // PathOnly keeps the part before the last slash, which is empty for a bare file name.
    EXPECT_EQ(PathOnly("b.txt"), "");
    EXPECT_EQ(PathOnly("/a/b.txt"), "/a");
    // NormalizeKey removes every blank and upper-cases the rest.
    EXPECT_EQ(NormalizeKey("  Max  ports "), "MAXPORTS");
    EXPECT_EQ(LeftOfSeparator("  Model = X", "="), "Model");
    EXPECT_EQ(LeftOfSeparator(" whole ", "#"), "whole");
    // An empty separator yields empty text, while a separator that is absent yields the whole
    // trimmed text.
    EXPECT_EQ(LeftOfSeparator("abc", ""), "");
}

TEST(Helpers, BoundedIntRoundsAndHoldsEveryNumberToItsBounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int expected;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {7, 7},          {1e20, 100},
                 {-1e20, -100}, {inf, 100}, {-inf, -100}, {std::nan(""), -100}, {100.4, 100}};
    // Halves go to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2). Values beyond the bounds
    // and the infinities are held to the nearer bound, and NaN gives the lower bound, -100 here.
    for (const auto& c : cases) EXPECT_EQ(BoundedInt(c.value, -100, 100), c.expected) << c.value;
    // Even with the full int range as bounds, infinity lands on the int maximum instead of
    // overflowing the conversion.
    EXPECT_EQ(BoundedInt(inf, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
              std::numeric_limits<int>::max());
    // An exponent far too large still ends at the top bound, 32767.
    EXPECT_EQ(BoundedInt(LeadingNumber("9e999"), 0, 32767), 32767);
}

TEST(Helpers, GetFileLengthNeverCreatesAFile) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.yrt");
    // A missing file reports length -1, and the check does not leave a file behind.
    EXPECT_EQ(GetFileLength(missing), -1);
    EXPECT_FALSE(QFile::exists(missing));
    testsupport::WriteFile(dir.filePath("five.bin"), "12345");
    EXPECT_EQ(GetFileLength(dir.filePath("five.bin")), 5);
    // DirExists accepts a trailing slash and rejects empty text; FileExists is false for a
    // directory.
    EXPECT_TRUE(DirExists(dir.path() + "/"));
    EXPECT_FALSE(DirExists(""));
    EXPECT_FALSE(FileExists(dir.path()));
}

TEST(Helpers, NestedDelayKeepsEachDeadline) {
    // An inner Delay started by a timer inside an outer one must not end the
    // outer wait early, nor hold it beyond the inner one.
    plat::Timer inner("inner", 20);
    qint64 innerEnded = 0;
    // The timer turns itself off first so Tick runs only once. It then waits 30 ms inside the
    // running outer Delay and records when that inner wait ended.
    inner.Tick = [&] {
        inner.SetEnabled(false);
        Delay(30);
        innerEnded = plat::NowMs();
    };
    const qint64 start = plat::NowMs();
    inner.SetEnabled(true);
    // Long enough that a loaded machine still ends the inner wait well
    // before the outer one's end.
    Delay(1000);
    const qint64 outerEnded = plat::NowMs();
    // A non-zero innerEnded proves Tick ran during the outer wait. The other two checks show the
    // outer Delay lasted its full 1000 ms and the inner one finished before it.
    EXPECT_GT(innerEnded, 0);
    EXPECT_GE(outerEnded - start, 1000);
    EXPECT_LT(innerEnded - start, 1000);
}

// A guard inside another (a handler that sets the tabs, called while the
// program already sets them) leaves the flag set until the outer one ends.
TEST(Helpers, AQuietFlagGuardPutsBackTheValueItFound) {
    // Starting at 0 shows the outer guard restores the value it found. The inner guard finds 1,
    // sets 1 rather than counting up, and puts 1 back on leaving.
    qint16 updating = 0;
    {
        const ScopedFlag outer(updating);
        {
            const ScopedFlag inner(updating);
            EXPECT_EQ(updating, 1);
        }
        EXPECT_EQ(updating, 1);
    }
    EXPECT_EQ(updating, 0);
}

// A path the boxes offer in a command stays one word for the shell, a quote
// in it too.
TEST(Helpers, ShellQuotedPathsReachTheShellAsOneWord) {
    QTemporaryDir dir;
    // The names hold a blank, a single quote and shell metacharacters. Each path goes through
    // std::system to touch, and a file under the exact name proves the shell saw one unexpanded
    // word.
    for (const QString& name : {QString("plain"), QString("with blank"), QString("it's"), QString("$HOME `x` \"q\"")}) {
        const QString path = dir.filePath(name);
        const QString quoted = ShellQuoted(path);
        ASSERT_EQ(std::system(("touch " + quoted).toLocal8Bit().constData()), 0) << quoted.toStdString();
        EXPECT_TRUE(QFile::exists(path)) << quoted.toStdString();
    }
    // A single quote inside the path is written as: close quote, backslash-escaped quote, reopen
    // quote.
    EXPECT_EQ(ShellQuoted("/a/it's"), "'/a/it'\\''s'");
}
