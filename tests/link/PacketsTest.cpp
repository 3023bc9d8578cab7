// The receive side as the windows show it: where terminal text goes, the
// terminal boxes, the reply timer and the CTS event. The protocol itself is
// tested without windows in tests/protocol.
#include "LinkTestSupport.h"
#include "link/DeviceState.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"

#include <QPlainTextEdit>

using namespace linktest;

namespace {
// One-character strings for packet framing; QString keeps the NUL as a real character, so the
// packets below hold it inside their text.
const QString STX(QChar(2)), ETX(QChar(3)), NUL(QChar(0));
// A whole framed reply that the tests only compare as a unit, never field by field.
const QString kPowerOn = STX + "2105A1" + NUL + "1" + NUL + "3F" + ETX;

// Every test starts as if a query of A1 had been sent and its reply were still awaited, with the
// line owned by the test.
class PacketsTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        OwnTheLine();
        // A query of A1 waits for its reply.
        AwaitingReply = true;
        // No packet is under way and RxPacket is empty, so the first STX received starts a fresh
        // reply and is not appended to leftovers.
        ExchangeOpen = true;
        InPacket = false;
        RxPacket.clear();
        // The query that the expected reply answers. AReplyStopsTheReplyTimer sends it again to
        // arm the timer.
        LastSentPacket = STX + "2003A1" + NUL + ETX;
    }
};
}  // namespace

// Only "Powered" with the debugger off keeps received text out of both terminal boxes. With the
// debugger on, even "Powered" shows the text.
TEST_F(PacketsTest, TheDeviceStateDecidesWhetherTextIsTerminalText) {
    const struct {
        const char* state;
        bool debugger;
        bool shown;
    } cases[] = {
        {"Powered", false, false}, {"Waiting", false, true}, {"Resetting", false, true},
        {"OC Loading", false, true}, {"Powered", true, true},
    };
    for (const auto& c : cases) {
        SetDeviceState(c.state);
        DebuggerActive = c.debugger;
        // Both boxes are emptied each round, so each case sees only its own "hello".
        LDR().Text1.SetText(QString());
        DebuggerTerminalBox().SetText(QString());
        ReceiveChars("hello");
        // The flag is cleared before the checks, so a failing case does not leave it set for later
        // cases.
        DebuggerActive = false;
        EXPECT_EQ(LDR().Text1.Text(), c.shown ? "hello" : "") << c.state << c.debugger;
        EXPECT_EQ(DebuggerTerminalBox().Text(), c.shown ? "hello" : "") << c.state << c.debugger;
    }
}

TEST_F(PacketsTest, AReplyStopsTheReplyTimer) {
    UseFake();
    OpenLine();
    KTL6CommSend(LastSentPacket);
    EXPECT_TRUE(SCL().T1.Enabled());
    EXPECT_TRUE(AwaitingReply);
    // The complete packet lands in ReplyPacket. It also ends the wait and disables T1, which
    // sending had enabled.
    ReceiveChars(kPowerOn);
    EXPECT_EQ(ReplyPacket, kPowerOn);
    EXPECT_FALSE(AwaitingReply);
    EXPECT_FALSE(SCL().T1.Enabled());
}

TEST_F(PacketsTest, TerminalBoxKeepsTheNewestTextOfALongSession) {
    LdrWindow& ldr = LDR();
    plat::TextBox& dbg = DebuggerTerminalBox();
    ldr.Text1.SetText(QString());
    dbg.SetText(QString());
    SetDeviceState("Waiting");
    // Far more than a box keeps, in bursts as the line brings them.
    const QString line = QStringLiteral("status line of a processor that talks on and on\r\n");
    // Each line is 49 characters, so 3000 lines come to 147,000 characters, well over the 64 KiB
    // the box may keep.
    for (int i = 0; i < 3000; ++i) ReceiveChars(line);
    ReceiveChars("Load yrt file now.");
    for (plat::TextBox* box : {&ldr.Text1, &dbg}) {
        EXPECT_LE(box->Text().size(), 64 * 1024);
        EXPECT_GE(box->Text().size(), 32 * 1024);
        EXPECT_TRUE(box->Text().startsWith(line));  // cut at a line end
        EXPECT_TRUE(box->Text().endsWith(line + "Load yrt file now."));
        auto* shown = qobject_cast<QPlainTextEdit*>(box->Widget());
        ASSERT_NE(shown, nullptr);
        // The widget shows the kept text with "\n" where the stored text has "\r\n".
        EXPECT_EQ(shown->toPlainText(), QString(box->Text()).replace("\r\n", "\n"));
    }
    // The closing "Load yrt file now." is what sets BootLoaderReady here.
    EXPECT_TRUE(BootLoaderReady);
}

TEST_F(PacketsTest, DebuggerPromptPutsTheCaretAtTheEndAndLeavesTheFocus) {
    DbgWindow& dbg = DBG();
    dbg.Show();
    dbg.txtSend.SetVisible(true);
    dbg.txtSend.SetFocus();
    DebuggerActive = true;
    ReceiveChars("help\r\nversion 1.10\r\n>");
    DebuggerActive = false;
    auto* terminal = qobject_cast<QPlainTextEdit*>(dbg.Text1.Widget());
    ASSERT_NE(terminal, nullptr);
    // QTextDocument::characterCount counts a trailing paragraph separator, so the last position is
    // the count minus one.
    EXPECT_EQ(terminal->textCursor().position(), terminal->document()->characterCount() - 1);
    // The typed command line keeps the focus for the next command.
    EXPECT_EQ(dbg.Widget()->focusWidget(), dbg.txtSend.Widget());
}

TEST_F(PacketsTest, CtsDropIsTracedOncePerPositionAndCount) {
    plat::FakeSerialPort& port = UseFake();
    OpenLine();
    port.setCts(false);
    // The CTS change reaches the program as an event, so the test polls for up to 1000 ms.
    ASSERT_TRUE(plat::WaitFor([&] { return !port.ctsHolding(); }, 1000));
    EXPECT_EQ(LDR().CTSled.BackColor(), 0x0000FF);
    port.outputText(QString(60, 'y'));
    XfrPosition = 300;
    ClearLog();
    // Three identical events with the same position and count add only one trace line.
    for (int i = 0; i < 3; ++i) P1_OnComm(plat::comm::EvCTS);
    EXPECT_EQ(LogWith("CTS Dropped"), QStringList{"CTS Dropped, Fileposition= 300, Bytes sent =40"});
    // A full block not yet started at the block's first position says nothing.
    port.outputText(QString(40, 'z'));
    XfrPosition = 100;
    P1_OnComm(plat::comm::EvCTS);
    EXPECT_EQ(LogWith("CTS Dropped").size(), 1);
    port.setCts(true);
    ASSERT_TRUE(plat::WaitFor([&] { return port.ctsHolding(); }, 1000));
    EXPECT_EQ(LDR().CTSled.BackColor(), 0x00FF00);
}

// This test uses no fixture. T1 must already run from the window's load with a 60000 interval,
// which is 120 ms at scale 0.002. That is well inside the 2000 ms wait.
TEST(ReplyTimer, RunsFromTheWindowsLoadAndTicksOnceWithoutAWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    plat::SetProgramFolder(dir.path());
    plat::SetTimeScale(0.002);
    // The flags are set by hand so the single tick's effect can be seen: it sets ReplyTimedOut,
    // clears AwaitingReply and disables T1.
    ReplyTimedOut = false;
    AwaitingReply = true;
    SclWindow& scl = SCL();
    EXPECT_TRUE(scl.T1.Enabled());
    EXPECT_EQ(scl.T1.Interval(), 60000);
    EXPECT_TRUE(plat::WaitFor([] { return ReplyTimedOut; }, 2000));
    EXPECT_FALSE(AwaitingReply);
    EXPECT_FALSE(scl.T1.Enabled());
}
