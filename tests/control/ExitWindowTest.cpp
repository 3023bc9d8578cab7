/*
 * Tests of the End button and the final speed window. A plain press ends the program at once and
 * sends nothing on the line. A press with a modifier opens the final speed selection with the
 * current speed ticked. That window's Cancel and Escape keep the program running, while Exit and
 * Set and Exit end it.
 */
#include "ControlTestSupport.h"
#include "common/FakeLine.h"
#include "control/ExitWindow.h"
#include "doubles/FakeSerialPort.h"
#include "platform/core/Program.h"

#include <QPushButton>
#include <QTest>

using controltest::ControlTest;

namespace {
// Puts a fake port on the main window, open or closed as asked, and returns it so its line log and
// open state can be checked.
plat::FakeSerialPort& FakePort(bool open) { return testsupport::PutFakePortOnMainWindow(open); }
}  // namespace

TEST_F(ControlTest, ExitAfterAFailedSearchOnlyClosesThePort) {
    // The closed port first: the open port's message flashes on for a while
    // and would show again in the next case.
    for (int shift : {1, 0}) {
        // Each case ends the program, so the ending flag is cleared before the next case looks at
        // it.
        plat::ResetProgramEnding();
        DeviceNotFound = true;
        SclWindow& w = SCL();
        w.cmdEnd.SetEnabled(true);
        w.lblMessage.SetCaption("");
        plat::FakeSerialPort& port = FakePort(shift == 0);
        // Shift is 1 in the first case and 0 in the second, so only the second case, with the open
        // port, expects the closing message.
        cmdEnd_MouseDown(1, shift, 0, 0);
        EXPECT_TRUE(plat::ProgramEnding());
        EXPECT_FALSE(w.cmdEnd.Enabled());
        EXPECT_FALSE(port.portOpen());
        EXPECT_EQ(w.lblMessage.Caption().startsWith("Closing the Com Port."), shift == 0);
        EXPECT_FALSE(ExLoaded() && EX().Visible());
        // Closing after a failed search writes nothing to the line.
        EXPECT_TRUE(port.lineLog().isEmpty());
    }
}

TEST_F(ControlTest, ExitWithoutFinalSpeedEndsAtOnce) {
    SclWindow& w = SCL();
    struct Case { bool open; int sim; QString speed; };
    // No final speed, the simulation box ticked, or a closed port: in each case the exit skips the
    // speed change.
    for (const Case& c : {Case{true, 0, ""}, Case{true, 1, "9600"}, Case{false, 0, "9600"}}) {
        plat::ResetProgramEnding();
        plat::FakeSerialPort& port = FakePort(c.open);
        w.chkSim.SetValue(c.sim);
        ExitSpeed = c.speed;
        cmdEnd_MouseDown(1, 0, 0, 0);
        EXPECT_TRUE(plat::ProgramEnding());
        // Runs pending events, so anything the exit queued would reach the line before the log is
        // checked.
        plat::DoEvents();
        EXPECT_TRUE(port.lineLog().isEmpty());
    }
}

TEST_F(ControlTest, ModifierKeyOpensFinalSpeedSelectionWithTheCurrentSpeedTicked) {
    SclWindow& w = SCL();
    w.Show();
    w.txtCrntSpeed.SetText("19200");
    plat::FakeSerialPort& port = FakePort(true);
    // A real press with Ctrl held goes through Qt's event path, unlike the direct handler calls in
    // the other tests.
    QTest::mousePress(static_cast<QWidget*>(w.cmdEnd.Widget()), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    ASSERT_TRUE(ExLoaded());
    ExWindow& ex = EX();
    EXPECT_TRUE(ex.Visible());
    EXPECT_EQ(ex.Caption(), "Final Speed Selection");
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_FALSE(w.lblWait.Visible());
    // With the current speed at 19200, box 3 is the only one of the six ticked.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ex.Check1[i].Value(), i == 3 ? 1 : 0) << i;

    // Coming back to the window ticks the current speed's box again.
    ex.Check1[3].SetValue(0);
    // A window activation event is sent straight to the window, which re-ticks the box without the
    // window being shown anew.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(ex.Widget(), &activate);
    EXPECT_EQ(ex.Check1[3].Value(), 1);

    ex.cmdCancel.PerformClick();
    EXPECT_FALSE(ex.Visible());
    EXPECT_FALSE(plat::ProgramEnding());

    cmdEnd_MouseDown(1, 4, 0, 0);  // Alt
    EXPECT_TRUE(ex.Visible());
    ex.cmdSetandExit.PerformClick();  // only the current speed is ticked
    EXPECT_TRUE(plat::ProgramEnding());
    plat::DoEvents();
    EXPECT_TRUE(port.lineLog().isEmpty());
}

TEST_F(ControlTest, EscapeIsTheFinalSpeedWindowsCancel) {
    ExWindow& ex = EX();
    ex.Show();
    testsupport::PressKey(ex, Qt::Key_Escape);
    EXPECT_FALSE(ex.Visible());
    EXPECT_FALSE(plat::ProgramEnding());
}

TEST_F(ControlTest, FinalSpeedWindowExitAndEmptySelection) {
    ExWindow& ex = EX();
    ex.Show();
    ex.cmdExit.PerformClick();
    EXPECT_TRUE(plat::ProgramEnding());
    plat::ResetProgramEnding();
    // With every box cleared, Set and Exit still ends the program.
    for (int i = 0; i < 6; ++i) ex.Check1[i].SetValue(0);
    ex.cmdSetandExit.PerformClick();
    EXPECT_TRUE(plat::ProgramEnding());
}
