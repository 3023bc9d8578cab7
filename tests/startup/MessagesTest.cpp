#include "common/TestSupport.h"
#include "common/When.h"
#include "control/SclWindow.h"
#include "loader/LdrWindow.h"
#include "platform/core/Events.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetProgramFolder(dir.path());
        plat::SetTimeScale(0.02);
        SCL().Show();  // the user answers prompts on the window they see
    }
    QByteArray Log() { return testsupport::ReadFile(dir.filePath("LogFile.txt")); }
    QTemporaryDir dir;
};

// Presses a prompt button of the program's windows as soon as it shows.
void PressWhenShown(plat::CommandButton& button) {
    testsupport::WhenReady([&button] { return button.Visible(); }, [&button] { button.PerformClick(); });
}
}  // namespace

TEST_F(MessagesTest, WriteLogNeverWritesTwoEmptyLinesInARow) {
    WriteLog("a");
    WriteLog("");
    WriteLog("");
    WriteLog("   ");
    WriteLog("");
    EXPECT_EQ(Log(), "a\r\n\r\n   \r\n\r\n");
    LogToFile = false;
    WriteLog("not written");
    EXPECT_EQ(Log(), "a\r\n\r\n   \r\n\r\n");
}

TEST_F(MessagesTest, ErrorLineCountsDownTwentyTicksThenEmpties) {
    SclWindow& w = SCL();
    const int beepsBefore = plat::BeepCount();
    ShowError("Port failed");
    EXPECT_EQ(plat::BeepCount() - beepsBefore, 3);
    EXPECT_EQ(w.lblMessage.Caption(), "Port failed     ");
    EXPECT_EQ(w.lblMessage.ForeColor(), 255);
    EXPECT_EQ(MessageFlashCount, 20);
    w.lblMessage.SetCaption("overwritten by a status");
    // 20 ticks re-show the error; the 21st empties the line and stops the timer.
    ASSERT_TRUE(plat::WaitFor([] { return MessageFlashCount == 0; }, 3000));
    EXPECT_EQ(w.lblMessage.Caption(), "Port failed     ");
    ASSERT_TRUE(plat::WaitFor([&] { return !w.tmrmessage.Enabled(); }, 3000));
    EXPECT_EQ(w.lblMessage.Caption(), "");
    EXPECT_EQ(Log(), "Port failed     \r\n");
}

// An error shown while the countdown of the one before is at its end: the
// old countdown's last tick comes while the new error beeps, and must not
// empty the line of the new one.
TEST_F(MessagesTest, AnErrorShownAsTheLastOneEndsStaysShown) {
    SclWindow& w = SCL();
    ShowError("first");
    ASSERT_TRUE(plat::WaitFor([] { return MessageFlashCount == 0; }, 3000));
    ShowError("second");
    EXPECT_EQ(w.lblMessage.Caption(), "second     ");
    EXPECT_EQ(MessageFlashCount, 20);
}

// An error that tells how the work ended stays on the line once its
// countdown has ended, unless a newer message came meanwhile: the end of the
// countdown never puts the old error back in its place.
TEST_F(MessagesTest, ALastingErrorStaysOnlyWhileNothingNewerCame) {
    SclWindow& w = SCL();
    const struct {
        const char* what;
        std::function<void()> newer;
        const char* line;  // once the countdown has ended
    } cases[] = {
        {"nothing newer", [] {}, "No device found     "},
        {"a status", [] { ShowStatus("Reading the settings"); }, ""},
        {"the loader's error", [] { LdrShowError("The file is too large"); }, ""},
    };
    LDR().Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShowLastingError("No device found");
        c.newer();
        ASSERT_TRUE(plat::WaitFor([&] { return !w.tmrmessage.Enabled(); }, 3000));
        EXPECT_EQ(w.lblMessage.Caption().toStdString(), c.line);
    }
}

TEST_F(MessagesTest, DoubleClickEndsTheCountdown) {
    SclWindow& w = SCL();
    ShowError("x");
    w.lblMessage.PerformDblClick();
    EXPECT_EQ(w.lblMessage.Caption(), "");
    EXPECT_EQ(MessageFlashCount, 0);
    ASSERT_TRUE(plat::WaitFor([&] { return !w.tmrmessage.Enabled(); }, 1000));
    EXPECT_EQ(w.lblMessage.Caption(), "");
}

TEST_F(MessagesTest, SimulationSuffixOnErrorsAndStatusLines) {
    SclWindow& w = SCL();
    w.chkSim.SetValue(1);
    SimulatedCommandText = "(STX)2003A1(NUL)(ETX)";
    ShowError("E");
    EXPECT_EQ(w.lblMessage.Caption(), "E      (Simulation Mode)");
    w.chkNoFWupdate.SetValue(1);  // no pause: the line is emptied at once
    ShowStatus("S");
    EXPECT_EQ(w.lblMessage.Caption(), "");
    EXPECT_EQ(Log(), "E     \r\nS      (Simulation Mode),  Data=(STX)2003A1(NUL)(ETX)\r\n");
    w.chkSim.SetValue(0);
    EXPECT_EQ(MessageSuffix, "");
}

TEST_F(MessagesTest, EmptyStatusKeepsTheLineButIsLogged) {
    SclWindow& w = SCL();
    ShowStatus("first", true);
    EXPECT_EQ(w.lblMessage.Caption(), "first     ");
    EXPECT_EQ(w.lblMessage.ForeColor(), 0);
    ShowStatus("");
    EXPECT_EQ(w.lblMessage.Caption(), "first     ");
    EXPECT_EQ(Log(), "first     \r\n\r\n     \r\n");
}

TEST_F(MessagesTest, ConfirmOperationAnswers) {
    SclWindow& w = SCL();
    // Without the Confirm box the text is only reported.
    EXPECT_TRUE(ConfirmOperation("Load file?"));
    EXPECT_FALSE(w.cmdContinue.Visible());
    EXPECT_EQ(w.lblMessage.Caption(), "Load file?     ");

    w.chkConfirm.SetValue(1);
    PressWhenShown(w.cmdCancel);
    EXPECT_FALSE(ConfirmOperation("Load file?"));
    EXPECT_FALSE(w.cmdContinue.Visible());
    EXPECT_FALSE(w.cmdCancel.Visible());
    EXPECT_EQ(w.lblMessage.Caption(), "");

    PressWhenShown(w.cmdContinue);
    EXPECT_TRUE(ConfirmOperation("Load file?"));
    // Forced prompts ignore the box.
    w.chkConfirm.SetValue(0);
    PressWhenShown(w.cmdCancel);
    EXPECT_FALSE(ConfirmOperation("Really?", false, true));
}

TEST_F(MessagesTest, ErrorCountdownLeavesAWaitingPromptAlone) {
    SclWindow& w = SCL();
    w.chkConfirm.SetValue(1);
    ShowError("old error");
    QString seenDuringPrompt;
    const testsupport::After press(400, [&] {  // several countdown ticks later
        seenDuringPrompt = w.lblMessage.Caption();
        w.cmdContinue.PerformClick();
    });
    EXPECT_TRUE(ConfirmOperation("Go on?"));
    EXPECT_TRUE(seenDuringPrompt.startsWith("Confirm Operation: Go on?\r\n"));
    EXPECT_TRUE(seenDuringPrompt.endsWith(" (Click 'Continue' or 'Cancel')"));
}

TEST_F(MessagesTest, BreakpointLogsAnEmptyLineOnce) {
    SclWindow& w = SCL();
    WriteLog("");
    PressWhenShown(w.cmdContinue);
    Breakpoint("here");
    EXPECT_EQ(Log(), "\r\nBreakpoint: here\r\n");
    EXPECT_EQ(w.lblMessage.Caption(), "");
}

TEST_F(MessagesTest, LoaderTwinsUseTheLoaderWindow) {
    LdrWindow& l = LDR();
    l.Show();
    LdrShowError("L");
    EXPECT_EQ(l.lblMessage.Caption(), "L     ");
    EXPECT_EQ(LdrMessageFlashCount, 20);
    EXPECT_EQ(LastErrorMessage, "L     ");
    SCL().chkConfirm.SetValue(1);
    PressWhenShown(l.cmdCancel);
    EXPECT_FALSE(LdrConfirmOperation("Abort?"));
    PressWhenShown(l.cmdContinue);
    LdrBreakpoint("b");
    EXPECT_FALSE(l.cmdCancel.Visible());
}

TEST_F(MessagesTest, TraceBoxShowsNewestFirstWithTimeStamps) {
    DebugTrace("one");
    DebugTrace("two");
    const QStringList lines = SCL().D1.Text().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("  two"));
    EXPECT_TRUE(lines[1].endsWith("  one"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d\\.\\d{1,2}  two$").match(lines[0]).hasMatch());
    EXPECT_EQ(Log(), "one\r\ntwo\r\n");
}
