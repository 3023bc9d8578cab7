// The loader, restart, debugger and advanced-options windows driven by their
// controls.
#include "LoaderFixture.h"

#include "control/Buttons.h"
#include "link/LineOwner.h"
#include "loader/AdvWindow.h"
#include "loader/Priority.h"
#include "loader/RsWindow.h"

#include <QImage>
#include <QTest>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <algorithm>
#include <cstdlib>
#include <sys/resource.h>

using namespace loadertest;

namespace {
// Everything that left the port since the last call.
QByteArray Drained(plat::FakeSerialPort& port) {
    plat::WaitFor([&port] { return port.outBufferCount() == 0; }, 2000);
    const QByteArray log = port.lineLog();
    port.clearLineLog();
    return log;
}
}  // namespace

TEST_F(LoaderEmulatorTest, DebuggerTerminalOnSendOff) {
    StartProcessor();
    DbgWindow& dbg = DBG();
    dbg.Show();
    LDR().Text1.SetText("old");
    dbg.cmdDbgr.PerformClick();
    EXPECT_EQ(dbg.cmdDbgr.Caption(), "OFF");
    EXPECT_TRUE(DebuggerActive);
    EXPECT_TRUE(dbg.txtSend.Visible());
    EXPECT_EQ(Drained(*port_), "\r\n\r\ndebug\r\n");
    ASSERT_TRUE(plat::WaitFor([&] { return dbg.Text1.Text().contains('>'); }, 2000));
    EXPECT_TRUE(LDR().Text1.Text().contains('>'));
    EXPECT_TRUE(sim_->debuggerOn());

    dbg.txtSend.TypeText("ver\r");
    EXPECT_EQ(Drained(*port_), "ver\r\n");
    EXPECT_TRUE(dbg.txtSend.Text().isEmpty());
    dbg.cmdsend.PerformClick();  // an empty line
    EXPECT_EQ(Drained(*port_), "\r\n");

    // EXIT switches the terminal off first; with the port closed it is re-opened.
    AsTheLoad([&] { return port_->close(); });
    dbg.cmdExit.PerformClick();
    EXPECT_TRUE(port_->portOpen());
    EXPECT_TRUE(SCL().D1.Text().contains("Debugger attempted to send 'exit', Port is closed"));
    EXPECT_EQ(Drained(*port_), "exit\r\nexit\r\nexit\r\nexit\r\n");
    EXPECT_FALSE(DebuggerActive);
    EXPECT_EQ(dbg.cmdDbgr.Caption(), "ON");
    EXPECT_FALSE(dbg.txtSend.Visible());
    EXPECT_FALSE(dbg.Visible());
    EXPECT_TRUE(plat::WaitFor([this] { return !sim_->debuggerOn(); }, 2000, plat::Wake::Polling));

    // EXIT with the terminal off only hides the window.
    dbg.Show();
    dbg.cmdExit.PerformClick();
    EXPECT_TRUE(Drained(*port_).isEmpty());
}

namespace {
// Types text into a widget key by key, as a keyboard or an input method
// gives characters beyond ASCII: one key event carrying each.
void TypeInto(QWidget* widget, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (c < 128) QTest::keyClick(widget, static_cast<char>(c));
        else QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
    }
}
}  // namespace

// A character beyond 8 bits would go out as "?": the line is refused with a
// word and stays in the box; 8-bit characters go out as their bytes.
TEST_F(LoaderEmulatorTest, DebuggerRefusesALineItCannotSend) {
    StartProcessor();
    DbgWindow& dbg = DBG();
    dbg.Show();
    dbg.cmdDbgr.PerformClick();
    Drained(*port_);
    testsupport::Dialogs().Clear();
    for (const QString& line : {QString::fromUtf8("ver \u0101"), QString::fromUtf8("ver \U0001F600")}) {
        SCOPED_TRACE(line.toStdString());
        dbg.txtSend.SetText(QString());
        TypeInto(dbg.txtSend.Widget(), line);
        QTest::keyClick(dbg.txtSend.Widget(), Qt::Key_Return);
        EXPECT_TRUE(Drained(*port_).isEmpty());
        EXPECT_EQ(dbg.txtSend.Text(), line);
    }
    const QStringList boxes = testsupport::Dialogs().Messages();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith("The line was not sent")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QString::fromUtf8("'\u0101'"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].contains(QString::fromUtf8("'\U0001F600'"))) << boxes[1].toStdString();

    dbg.txtSend.SetText(QString());
    TypeInto(dbg.txtSend.Widget(), QString::fromUtf8("ver \u00e9"));
    QTest::keyClick(dbg.txtSend.Widget(), Qt::Key_Return);
    EXPECT_EQ(Drained(*port_), "ver \xe9\r\n");
    EXPECT_EQ(testsupport::Dialogs().Messages().size(), 2);
    dbg.cmdExit.PerformClick();
}

TEST_F(LoaderEmulatorTest, DebuggerInSimulationWritesNothing) {
    StartProcessor();
    SCL().chkSim.SetValue(1);
    DbgWindow& dbg = DBG();
    dbg.Show();
    dbg.cmdDbgr.PerformClick();
    dbg.txtSend.TypeText("help\r");
    dbg.cmdDbgr.PerformClick();
    EXPECT_TRUE(Drained(*port_).isEmpty());
    // A double click in the terminal empties both terminal boxes.
    dbg.Text1.SetText("a");
    LDR().Text1.SetText("b");
    dbg.Text1.PerformDblClick();
    EXPECT_TRUE(dbg.Text1.Text().isEmpty());
    EXPECT_TRUE(LDR().Text1.Text().isEmpty());
}

TEST_F(LoaderEmulatorTest, AbortWritesTheAbortStringOnlyWhileTheBootLoaderListens) {
    StartProcessor();
    LdrWindow& ldr = LDR();
    ldr.SetStartButton(true);
    const LineWork load("the firmware load", LineWork::Kind::Load);  // as Start holds the line
    for (const char* state : {"Idle", "OC Loading", "Waiting", "Powered"}) {
        SetDeviceState(state);
        UserAbort = false;
        ldr.cmdStart.PerformClick();
        EXPECT_TRUE(UserAbort);
        EXPECT_EQ(DeviceState, "IDLE");
        EXPECT_TRUE(ldr.cmdEnd.Enabled());
        const bool listens = QString(state) == "OC Loading" || QString(state) == "Waiting";
        EXPECT_EQ(Drained(*port_), listens ? QByteArray("xxxxxxxxxx") : QByteArray()) << state;
    }
    // A closed port is opened again for the abort string.
    SetDeviceState("OC Loading");
    port_->close();
    ldr.cmdStart.PerformClick();
    EXPECT_TRUE(port_->portOpen());
    EXPECT_EQ(Drained(*port_), "xxxxxxxxxx");
    EXPECT_TRUE(SCL().D1.Text().contains("Loader aborting, attempted to send 'xxxxxxxx', Port is closed"));
}

TEST_F(LoaderEmulatorTest, CtsLampShowsTheLineFromTheMomentItIsShown) {
    StartProcessor();
    LdrWindow& ldr = LDR();
    EXPECT_NE(ldr.CTSled.label()->frameStyle(), QFrame::NoFrame);
    // CTS low before the load, and no change while it runs.
    port_->setCts(false);
    ASSERT_TRUE(plat::WaitFor([&] { return !port_->ctsHolding(); }, 2000));
    ldr.ShowCts(true);
    SetDeviceState("OC Loading");
    EXPECT_TRUE(ldr.CTSled.Visible());
    EXPECT_EQ(ldr.CTSled.BackColor(), 0x0000FF);
    EXPECT_TRUE(ldr.CTSled.Widget()->autoFillBackground());
    SetDeviceState("Idle");
}

// The colours the buttons are given fill their faces flat, as the user
// sees them: no gradient of the style shading the colour away.
TEST_F(LoaderTest, ButtonColoursFillTheButtonFace) {
    LdrWindow& ldr = LDR();
    DbgWindow& dbg = DBG();
    // Points of the face beside the caption, high and low.
    const auto faces = [](plat::CommandButton& button) {
        const QImage image = button.Widget()->grab().toImage();
        QList<QColor> seen;
        for (const int y : {image.height() / 4, image.height() / 2, image.height() * 3 / 4})
            seen << image.pixelColor(image.width() / 8, y);
        return seen;
    };
    const auto all = [](const QList<QColor>& seen, const QColor& wanted) {
        for (const QColor& c : seen)
            if (c.rgb() != wanted.rgb()) return false;
        return true;
    };
    const auto names = [](const QList<QColor>& seen) {
        QStringList out;
        for (const QColor& c : seen) out << c.name();
        return out.join(' ').toStdString();
    };
    ldr.SetStartButton(false);
    EXPECT_TRUE(all(faces(ldr.cmdStart), QColor(128, 255, 128))) << names(faces(ldr.cmdStart));
    ldr.SetStartButton(true);
    EXPECT_TRUE(all(faces(ldr.cmdStart), QColor(255, 0, 0))) << names(faces(ldr.cmdStart));
    ldr.SetStartButton(false);
    for (plat::CommandButton* button : {&dbg.cmdDbgr, &dbg.cmdExit})
        EXPECT_TRUE(all(faces(*button), QColor(128, 255, 128))) << names(faces(*button));
}

TEST_F(LoaderTest, StartCaptionComparedExactlyAndReadinessChecked) {
    SclWindow& w = SCL();
    w.DeviceModel.SetText("KTL6");
    w.txtxfrspeed.SetText("57600");
    PowerState = "ON";
    SetDeviceState("?????");
    LdrWindow& ldr = LDR();
    ldr.Show();
    ldr.cmdStart.SetCaption("abort");  // not the Abort caption: a start
    ldr.txtFileName.SetText("x");
    ldr.cmdStart.PerformClick();
    EXPECT_FALSE(UserAbort);
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("Unable to locate or Power UP the KTL6, KTL6 state = ?????"));
    EXPECT_EQ(ldr.cmdStart.Caption(), "Start");  // the loader form was reset
    EXPECT_TRUE(ldr.txtFileName.Text().isEmpty());
    EXPECT_FALSE(LoadRunning);
}

TEST_F(LoaderTest, ActivationKeepsTheFileNameDuringARestartOrALoad) {
    LdrWindow& ldr = LDR();
    for (bool restart : {true, false}) {
        for (bool load : {true, false}) {
            RestartInProgress = restart;
            LoadRunning = load;
            ldr.Hide();
            ldr.txtFileName.SetText("fw.yrt");
            ldr.Show();
            EXPECT_EQ(ldr.txtFileName.Text().isEmpty(), !restart && !load) << restart << load;
        }
    }
    LoadRunning = false;
}

TEST_F(LoaderTest, FinishReportsFailuresByFirmwareState) {
    SCL().DeviceModel.SetText("KTL6");
    auto& d = testsupport::Dialogs();
    const QString critical =
        "Critical Situation\r\nThe KTL6 no longer appears to have valid firmware loaded.\r\nA load must be performed now "
        "using 'RESTART'";
    struct Case {
        qint16 result;
        bool valid;
        QString status;
        bool box;
    };
    const Case cases[] = {
        {-1, true, "Load could not start, file problems. The KTL6 may have to be power cycled", false},
        {-1, false, "", true},
        {-2, true, "The Load failed, but the firmware in the device still may be valid.", false},
        {-2, false, "", true},
        {-3, false, "", false},
    };
    for (const Case& c : cases) {
        d.Clear();
        SCL().lblMessage.SetCaption(QString());
        FirmwareValid = c.valid;
        AsTheLoad([&] { return FinishFirmwareLoad(c.result); });
        const QString line = SCL().lblMessage.Caption();
        if (c.status.isEmpty())
            EXPECT_FALSE(line.contains("Load") || line.contains("firmware")) << c.result << c.valid;
        else
            EXPECT_TRUE(line.startsWith(c.status)) << c.result << c.valid;
        EXPECT_EQ(d.Messages(), c.box ? QStringList{critical} : QStringList{}) << c.result << c.valid;
    }
}

TEST_F(LoaderTest, RestartWindowWithoutRestartFile) {
    SclWindow& w = SCL();
    w.lstPort.Clear();
    for (const char* port : {"?????", "COM1", "COM2"}) w.lstPort.AddItem(port);
    RsWindow& rs = RS();
    rs.Show();
    EXPECT_EQ(rs.List1.Items(), (QStringList{"?????", "COM1", "COM2"}));
    EXPECT_FALSE(rs.Check1.Enabled());
    EXPECT_TRUE(rs.Label3.Caption().startsWith("Select the file to be loaded, Select the COM port"));

    auto& d = testsupport::Dialogs();
    rs.cmdReStart.PerformClick();
    EXPECT_EQ(d.Messages(), QStringList{"You must select a COM port and a File to load"});

    rs.List1.SetListIndex(0);
    EXPECT_EQ(w.txtPort.Text(), "?????");
    rs.List1.SetListIndex(2);
    EXPECT_EQ(w.txtPort.Text(), "COM2");

    d.QueueCancel();
    LDR().Text1.SetText("boot loader text");
    rs.cmdBrowse.PerformClick();
    EXPECT_TRUE(LDR().Text1.Text().isEmpty());
    Write("fw.yrt", "firmware");
    d.QueueFile(InFolder("fw.yrt"));
    rs.cmdBrowse.PerformClick();
    EXPECT_EQ(LDR().Text1.Text(), InFolder("fw.yrt"));
    EXPECT_EQ(rs.Text1.Text(), InFolder("fw.yrt"));
    auto* terminal = qobject_cast<QPlainTextEdit*>(LDR().Text1.Widget());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->textCursor().position(), terminal->document()->characterCount() - 1);
    EXPECT_EQ(Read(kFileListName), (InFolder("fw.yrt") + "\r\n").toUtf8());

    // Simulated, so the list is passed over; the search question is cancelled.
    w.chkSim.SetValue(1);
    w.chkConfirm.SetValue(1);
    w.Show();
    When question([&w] { return w.cmdCancel.Visible(); }, [&w] { w.cmdCancel.PerformClick(); });
    rs.cmdReStart.PerformClick();
    EXPECT_TRUE(question.done);
    EXPECT_EQ(w.txtPort.Text(), "COM2");
    EXPECT_EQ(w.txtOrigSpeed.Text(), "19200");
    EXPECT_EQ(w.txtxfrspeed.Text(), "57600");
    EXPECT_EQ(w.txtCrntSpeed.Text(), "57600");
    EXPECT_EQ(RestartIndex, 0);
    EXPECT_EQ(PowerState, "ON");
    EXPECT_FALSE(RestartInProgress);
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
}

// A name typed into the box counts as one chosen with Browse, once it names
// a file; the box shows what Restart would load.
TEST_F(LoaderTest, RestartTakesATypedFileNameAsBrowseDoes) {
    SclWindow& w = SCL();
    w.lstPort.Clear();
    for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
    w.chkSim.SetValue(1);
    RsWindow& rs = RS();
    rs.Show();
    rs.List1.SetListIndex(1);
    auto& d = testsupport::Dialogs();
    Write(kFileListName, "old list\r\n");
    ASSERT_TRUE(QDir(Folder()).mkdir("folder.yrt"));
    const struct {
        QString typed;
        QString message;
    } refused[] = {
        {InFolder("missing.yrt"), "'" + InFolder("missing.yrt") + "' is no file to load: there is no such file"},
        {InFolder("folder.yrt"), "'" + InFolder("folder.yrt") + "' is no file to load: it is a folder"},
        {QStringLiteral("  "), QStringLiteral("You must select a COM port and a File to load")},
    };
    for (const auto& c : refused) {
        d.Clear();
        rs.Text1.SetText(QString());
        rs.Text1.TypeText(c.typed);
        rs.cmdReStart.PerformClick();
        EXPECT_EQ(d.Messages(), QStringList{c.message}) << c.typed.toStdString();
        EXPECT_EQ(Read(kFileListName), "old list\r\n") << c.typed.toStdString();
        EXPECT_TRUE(rs.Visible());
    }
    Write("typed.yrt", "firmware");
    d.Clear();
    rs.Text1.SetText(QString());
    rs.Text1.TypeText(InFolder("typed.yrt"));
    w.chkConfirm.SetValue(0);
    rs.cmdReStart.PerformClick();
    EXPECT_TRUE(d.Messages().isEmpty()) << d.Messages().join(" | ").toStdString();
    EXPECT_EQ(Read(kFileListName), (InFolder("typed.yrt") + "\r\n").toUtf8());
    EXPECT_EQ(LDR().Text1.Text(), InFolder("typed.yrt"));
    EXPECT_EQ(w.txtPort.Text(), "COM1");
}

TEST_F(LoaderTest, RestartWindowFileProblemsAndCancel) {
    Write(kRestartFileName, "COM3,19200,57600,2\r\n");
    RsWindow& rs = RS();
    rs.Show();
    EXPECT_TRUE(rs.Check1.Enabled());
    rs.Check1.SetValue(1);
    // The file went away meanwhile: the window says so and stays.
    QFile::remove(InFolder(kRestartFileName));
    ASSERT_TRUE(QDir(Folder()).mkdir(kRestartFileName));
    rs.cmdReStart.PerformClick();
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith("Restart Command1:Error opening file for input\r\n"));
    EXPECT_TRUE(rs.Visible());
    ASSERT_TRUE(QDir(Folder()).rmdir(kRestartFileName));

    Write(kRestartFileName, "COM3,19200,57600,2\r\n");
    rs.cmdCancel.PerformClick();
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_FALSE(rs.Visible());
    rs.Show();
    EXPECT_FALSE(rs.Check1.Enabled());
}

TEST_F(LoaderTest, RestartWindowAtStartupWaitsForBothWindows) {
    When shown([] { return RsLoaded() && RS().Visible(); }, [] {
        RS().Hide();
        LDR().Show();
        QTimer::singleShot(20, testsupport::RunningTest(), [] { LDR().cmdEnd.PerformClick(); });
    });
    RunRestartWindowAtStartup();
    EXPECT_TRUE(shown.done);
    EXPECT_FALSE(LDR().Visible());
}

TEST_F(LoaderTest, ThreadPriorityStepsWithinItsRange) {
    AdvWindow& adv = ADV();
    adv.Show();
    const int before = plat::BeepCount();
    adv.txtThreadPriority.SetText("15");
    adv.cmdPriUP.PerformClick();
    EXPECT_EQ(adv.txtThreadPriority.Text(), "15");
    adv.txtThreadPriority.SetText("-15");
    adv.cmdPriDN.PerformClick();
    EXPECT_EQ(adv.txtThreadPriority.Text(), "-15");
    EXPECT_EQ(plat::BeepCount(), before + 2);
    // Numbers no int can hold only beep as well.
    for (const char* text : {"1e400", "-1e400", "9999999999", "-2147483648"}) {
        adv.txtThreadPriority.SetText(text);
        adv.cmdPriDN.PerformClick();
        adv.cmdPriUP.PerformClick();
        EXPECT_EQ(adv.txtThreadPriority.Text(), text);
    }
    EXPECT_EQ(plat::BeepCount(), before + 10);

    // Lowering needs no privilege; the box and the thread agree.
    adv.Hide();
    adv.Show();
    const int start = priority::GetThreadPriority();
    EXPECT_EQ(adv.txtThreadPriority.Text(), QString::number(start));
    // A run started at nice 19 is as low as a thread goes: nothing moves.
    const int lowered = getpriority(PRIO_PROCESS, 0) < 19 ? start - 1 : start;
    adv.cmdPriDN.PerformClick();
    EXPECT_EQ(adv.txtThreadPriority.Text(), QString::number(lowered));
    EXPECT_EQ(priority::GetThreadPriority(), lowered);
}

TEST_F(LoaderTest, ProcessPriorityClassAppliesAtOnce) {
    EXPECT_EQ(priority::ClassOfNice(0), priority::kNormal);
    EXPECT_EQ(priority::ClassOfNice(5), priority::kNormal);
    EXPECT_EQ(priority::ClassOfNice(12), priority::kIdle);
    EXPECT_EQ(priority::ClassOfNice(-15), priority::kHigh);
    EXPECT_EQ(priority::ClassOfNice(-19), priority::kRealtime);
    // Relative to the priority the tests were started at (a niced run starts
    // in the idle class, its thread above the class's nice 19); without
    // privileges only the idle class, the lowest priority, can be reached
    // from every start. The thread keeps its place relative to the class.
    const int startNice = getpriority(PRIO_PROCESS, 0);
    const int startClass = priority::ClassOfNice(startNice);
    const int threadPriority = priority::NiceOfClass(startClass) - startNice;
    AdvWindow& adv = ADV();
    adv.Show();
    EXPECT_TRUE(adv.optProcessPriority[startClass].Value());
    // From the idle class, the user picks another class first (which may be
    // refused) so that picking idle again acts.
    if (startClass == priority::kIdle) adv.optProcessPriority[priority::kNormal].SetValue(true);
    adv.optProcessPriority[priority::kIdle].SetValue(true);
    const int idleNice = std::clamp(priority::NiceOfClass(priority::kIdle) - threadPriority, -20, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), idleNice);
    EXPECT_EQ(priority::GetPriorityClass(), priority::kIdle);
    EXPECT_EQ(priority::GetThreadPriority(), priority::NiceOfClass(priority::kIdle) - idleNice);
    adv.Hide();
    adv.Show();
    EXPECT_TRUE(adv.optProcessPriority[priority::kIdle].Value());
}

TEST_F(LoaderEmulatorTest, SpeedOptionsMoveOnlyThePcSide) {
    StartProcessor();
    SclWindow& w = SCL();
    w.txtCrntSpeed.SetText("19200");
    AdvWindow& adv = ADV();
    adv.Show();
    EXPECT_TRUE(adv.optSpeed[3].Value());  // 19200, selected without acting
    EXPECT_EQ(port_->baudRate(), 19200);
    port_->clearLineLog();
    adv.optSpeed[5].SetValue(true);
    EXPECT_EQ(port_->baudRate(), 57600);
    EXPECT_TRUE(port_->portOpen());
    EXPECT_EQ(w.lstRate.Text(), "57600");
    EXPECT_EQ(w.txtCrntSpeed.Text(), "19200");
    EXPECT_TRUE(Drained(*port_).isEmpty());

    // 14400 is not in the speed list: its selection stays.
    w.lstRate.RemoveItem(w.lstRate.Find("14400"));
    adv.optSpeed[2].SetValue(true);
    EXPECT_EQ(port_->baudRate(), 14400);
    EXPECT_EQ(w.lstRate.Text(), "57600");

    // Another program took the device meanwhile: the port does not open at
    // the new speed, the user is told so, and the speed list keeps its pick.
    port_->setPortsInUse({1});
    adv.optSpeed[4].SetValue(true);
    EXPECT_TRUE(w.lblMessage.Caption().startsWith(
        "The com port could not be opened at 38400 baud: fake:COM1 is in use by another program"))
        << w.lblMessage.Caption().toStdString();
    EXPECT_FALSE(port_->portOpen());
    EXPECT_EQ(w.lstRate.Text(), "57600");
    port_->setPortsInUse({});

    port_->close();
    adv.optSpeed[0].SetValue(true);
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("The com port has not been initialized yet, Can not change speed"));
    EXPECT_FALSE(port_->portOpen());

    // A speed that no option names leaves none selected, on screen too.
    adv.Hide();
    w.txtCrntSpeed.SetText("115200");
    adv.Show();
    for (int i : adv.optSpeed.Indexes()) {
        EXPECT_FALSE(adv.optSpeed[i].Value()) << i;
        EXPECT_FALSE(static_cast<QRadioButton*>(adv.optSpeed[i].Widget())->isChecked()) << i;
    }
}

TEST_F(LoaderTest, FileListsSavedAndDeleted) {
    AdvWindow& adv = ADV();
    adv.Show();
    auto& d = testsupport::Dialogs();
    d.QueueFile(InFolder("saved.yrl"));
    adv.cmdSaveFileList.PerformClick();
    EXPECT_TRUE(SCL().lblMessage.Caption().startsWith("There is no current file list to save"));
    EXPECT_EQ(d.shown.back().kind, "save");
    EXPECT_EQ(d.shown.back().title, "Save File As...");
    EXPECT_EQ(d.shown.back().text, FirmwareFolder + "*.yr?");

    WriteList({"/fw/a.yrt"});
    Write("saved.yrl", "old");
    d.QueueFile(InFolder("saved.yrl"));
    adv.cmdSaveFileList.PerformClick();
    EXPECT_EQ(Read("saved.yrl"), "/fw/a.yrt\r\n");
    // Saving the current list over itself keeps it.
    d.QueueFile(InFolder(kFileListName));
    adv.cmdSaveFileList.PerformClick();
    EXPECT_EQ(Read(kFileListName), "/fw/a.yrt\r\n");

    d.QueueFile(InFolder("saved.yrl"));
    adv.cmdDelFileList.PerformClick();
    EXPECT_FALSE(QFile::exists(InFolder("saved.yrl")));
    EXPECT_EQ(d.shown.back().kind, "open");
    EXPECT_EQ(d.shown.back().title, "Select File to be deleted");
    d.QueueFile(InFolder("missing.yrl"));
    adv.cmdDelFileList.PerformClick();  // nothing reported
    EXPECT_TRUE(d.Messages().isEmpty());
    adv.cmdDone.PerformClick();
    EXPECT_FALSE(adv.Visible());
}
