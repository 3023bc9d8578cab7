// The main window shows what the processor holds after what a user does:
// an input or output switch, a preset or profile recall, a setting that
// reboots the processor; with the processor's port gone it keeps what it
// showed and says so. The emulator keeps its settings as ZIVO.ini's
// settings-by-state rows say (per input, per output type, per preset or
// profile, or once); every step is a click a user could make.
#include "EmulatorFixture.h"
#include "common/QueuedInput.h"
#include "common/UserClicks.h"
#include "control/Buttons.h"
#include "control/SettingsFile.h"
#include "control/UserLevelLayout.h"
#include "control/ValueEditors.h"
#include "link/DeviceState.h"
#include "platform/core/Events.h"
#include "startup/Messages.h"
#include "vidrex-sim/PtyLine.h"

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

using controltest::ControlTest;
using controltest::EmulatorTest;
using testsupport::ClickControl;
using testsupport::ClickListRow;
using testsupport::ClickTab;
using testsupport::DoubleClickListRow;

namespace {

// The sample configuration, with a configuration setting that only the
// presets hold and one that only the display profiles hold: settings a
// recall changes outside the frame that the recall reads anyway.
QByteArray Configuration() {
    QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
    ini.replace("Unit ID /N = [3] 77; BYTE A\r\n",
                "Unit ID /N = [3] 77; BYTE A\r\nCode Byte = [3] 7E; BYTE H\r\nBacklight = [3] 7F; 0..10\r\n");
    ini.replace("Sharpness:B4]", "Sharpness:B4, Code Byte:7E]");
    ini.replace("Black Offset:67]", "Black Offset:67, Backlight:7F]");
    return ini;
}

plat::Label& LabelOf(const CommandRecord& row) {
    SclWindow& w = SCL();
    auto& labels = row.Group == 1 ? w.lblSettingTop : row.Group == 2 ? w.lblSettingMid : w.lblSettingBtm;
    return labels[row.LabelIndex];
}

const CommandRecord& RowNamed(const QString& name) {
    for (const CommandRecord& row : Commands)
        if (row.Name == name) return row;
    ADD_FAILURE() << "no setting " << name.toStdString();
    return Commands[1];
}

plat::Label& LabelNamed(const QString& name) { return LabelOf(RowNamed(name)); }

// The captions of every setting label, in catalogue order.
QStringList Captions() {
    QStringList out;
    for (const CommandRecord& row : Commands)
        if (row.LabelIndex != 0) out << LabelOf(row).Caption();
    return out;
}

// The captions of every setting label when nothing of the processor is
// known: the name and "=" (a write-only setting: its name).
QStringList BlankCaptions() {
    QStringList out;
    for (const CommandRecord& row : Commands)
        if (row.LabelIndex != 0) out << (row.WriteOnly ? row.Name : row.Name + "=");
    return out;
}

// The preset, profile and output type the window shows as current, in words;
// empty when it shows none.
QString SelectionsShown() {
    SclWindow& w = SCL();
    QStringList shown;
    if (w.lstPreset.ListIndex() >= 0) shown << "preset " + w.lstPreset.Text();
    if (w.lstProfile.ListIndex() >= 0) shown << "profile " + w.lstProfile.Text();
    if (w.optAnalog.Value()) shown << w.optAnalog.Caption();
    if (w.optDigital.Value()) shown << w.optDigital.Caption();
    return shown.join(", ");
}

// Chooses a value in a setting's list pop-up, as the user does: a click on
// the label, then on the value.
void ChooseFromList(const QString& setting, int position) {
    ASSERT_TRUE(ClickControl(LabelNamed(setting)));
    ASSERT_TRUE(SCL().frmSelect.Visible());
    ASSERT_TRUE(ClickListRow(SCL().lstSelect, position));
}

// Types a value into a setting's text pop-up and presses Enter.
void TypeValue(const QString& setting, const QString& value) {
    SclWindow& w = SCL();
    ASSERT_TRUE(ClickControl(LabelNamed(setting)));
    ASSERT_TRUE(w.frmEnter.Visible());
    ASSERT_TRUE(ClickControl(w.txtValEnter));
    w.txtValEnter.SetText(QString());
    QTest::keyClicks(w.txtValEnter.Widget(), value);
    QTest::keyClick(w.txtValEnter.Widget(), Qt::Key_Return);
}

class ProcessorView : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        const QByteArray ini = Configuration();
        ASSERT_TRUE(ini.contains("Code Byte:7E]") && ini.contains("Backlight:7F]"));
        SettingsByState.Clear();
        ReadCatalogue(ini);
        SclWindow& w = SCL();
        // What reading ZIVO.ini set again, as the fixture has it.
        w.txtTO.SetText(testsupport::GenerousReplyLimit());
        w.DeviceModel.SetText("KTL6");
        w.txtFirmware.SetText("1.10");
        const vidrex::Config config = sim_->config();  // copied before the old processor goes
        sim_ = vidrex::ProcessorThread(config, vidrex::ParseCommandTable(QString::fromLatin1(ini)));
        vidrex::AttachToFake(sim_, *port_);
        w.lstRate.Clear();
        for (const char* rate : {"?????", "19200", "57600", "4800", "9600", "14400", "38400"}) w.lstRate.AddItem(rate);
        BuildSettingsGrid();
        // As after a connection.
        SetDeviceState("Powered");
        EnableButtons("ALL");
        ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    }

    // Every shown setting, the input tab, the output type, the preset and the
    // profile are what the processor holds now.
    void ExpectWindowShowsProcessor() {
        SclWindow& w = SCL();
        for (const CommandRecord& row : Commands) {
            if (row.LabelIndex == 0 || row.WriteOnly) continue;
            QString value = sim_->value(row.Code);
            if (row.Code == "A8") {
                value = w.DeviceModel.Text();
            } else if (row.Code == "A9") {
                value = w.txtFirmware.Text();
            } else if (row.IsList) {
                const int number = value.toInt();
                value.clear();
                for (const ValueItem& item : row.Items)
                    if (item.Value == number) value = item.Name;
            }
            EXPECT_EQ(LabelOf(row).Caption(), row.Name + "=" + value);
        }
        EXPECT_EQ(w.SSTab1.Tab() + 1, sim_->value("4C").toInt());
        EXPECT_EQ(w.optAnalog.Value(), sim_->value("60") == "1");
        EXPECT_EQ(w.optDigital.Value(), sim_->value("60") == "2");
        EXPECT_EQ(w.lstPreset.ListIndex(), sim_->value("E1").toInt());
        EXPECT_EQ(w.lstProfile.ListIndex(), sim_->value("E0").toInt());
    }

    // The set commands among the packets sent since the last call.
    QStringList SetsSent() {
        QStringList sets;
        for (const QString& p : Sent())
            if (p.startsWith("(STX)30")) sets << p;
        return sets;
    }
};

}  // namespace

// A setting that no state row names is kept per input as well (Chroma
// Delay, and in the configuration frame IR Code Set and Unit ID): after the
// switch the window reads them, not the input frame alone.
TEST_F(ProcessorView, AfterAnInputOrOutputSwitchEveryRowShowsTheNewOnesValues) {
    SclWindow& w = SCL();
    const QList<QPair<QString, QString>> input2 = {
        {"B0", "61"}, {"C2", "-3"}, {"B5", "2"}, {"76", "E2"}, {"77", "Z"}, {"7A", "1"}};
    for (const auto& [code, value] : input2) sim_->setHeldValue("4C", "2", code, value);
    TypeValue("Chroma Delay", "3");
    EXPECT_EQ(LabelNamed("Chroma Delay").Caption(), "Chroma Delay=3");
    ExpectWindowShowsProcessor();

    Sent();
    ASSERT_TRUE(ClickTab(w.SSTab1, 1));
    EXPECT_EQ(SetsSent(), QStringList{Set("4C", "2")});
    EXPECT_EQ(LabelNamed("Chroma Delay").Caption(), "Chroma Delay=-3");
    EXPECT_EQ(LabelNamed("IR Code Set").Caption(), "IR Code Set=E2");
    ExpectWindowShowsProcessor();

    ASSERT_TRUE(ClickTab(w.SSTab1, 0));
    EXPECT_EQ(LabelNamed("Chroma Delay").Caption(), "Chroma Delay=3");
    ExpectWindowShowsProcessor();

    // The output type: its own resolution and colour settings.
    sim_->setHeldValue("60", "2", "61", "3");
    sim_->setHeldValue("60", "2", "69", "2");
    ASSERT_TRUE(w.optAnalog.Value());
    Sent();
    ASSERT_TRUE(ClickControl(w.optDigital));
    EXPECT_EQ(SetsSent(), QStringList{Set("60", "2")});
    EXPECT_EQ(LabelNamed("Resolution").Caption(), "Resolution=1080i");
    ExpectWindowShowsProcessor();
}

// A preset or profile recalled sets back what it holds, also in another
// frame than the one the recall reads anyway.
TEST_F(ProcessorView, AfterAPresetOrProfileRecallEveryRowShowsWhatItSetBack) {
    SclWindow& w = SCL();
    // "User 2" (E1 5) and "Profile 3" (E0 2) hold values of their own.
    sim_->setHeldValue("E1", "5", "B0", "33");
    sim_->setHeldValue("E1", "5", "B3", "-7");
    sim_->setHeldValue("E1", "5", "7E", "1");
    sim_->setHeldValue("E0", "2", "63", "2.4");
    sim_->setHeldValue("E0", "2", "64", "200");
    sim_->setHeldValue("E0", "2", "7F", "9");
    sim_->setValue("7E", "FF");  // what the preset selected now holds
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    EXPECT_EQ(LabelNamed("Code Byte").Caption(), "Code Byte=FF");

    Sent();
    ASSERT_TRUE(DoubleClickListRow(w.lstPreset, 5));
    EXPECT_EQ(SetsSent(), QStringList{Set("E1", "5")});
    EXPECT_EQ(LabelNamed("Code Byte").Caption(), "Code Byte=1");
    EXPECT_EQ(LabelNamed("Brightness").Caption(), "Brightness=33");
    ExpectWindowShowsProcessor();

    ASSERT_TRUE(DoubleClickListRow(w.lstProfile, 2));
    EXPECT_EQ(SetsSent(), QStringList{Set("E0", "2")});
    EXPECT_EQ(LabelNamed("Backlight").Caption(), "Backlight=9");
    EXPECT_EQ(LabelNamed("Output Gamma").Caption(), "Output Gamma=2.4");
    ExpectWindowShowsProcessor();
}

// The processor reboots after Video Standard, and comes back with its first
// output type and resolution: the window shows that, the state the processor
// answered, and no longer says it is rebooting.
// From the start of the wait, while the processor is silent, no row shows a
// value from before the reboot, and Device State says it is rebooting.
TEST_F(ProcessorView, AfterARebootingSettingTheWindowShowsWhatTheProcessorCameBackWith) {
    SclWindow& w = SCL();
    sim_->config().resetAtReboot = {"60", "61"};
    ASSERT_TRUE(ClickControl(w.optDigital));
    ChooseFromList("Resolution", 2);
    EXPECT_EQ(LabelNamed("Resolution").Caption(), "Resolution=720p");

    // What the window shows when the wait is first seen running.
    bool looked = false;
    QStringList captionsInWait;
    QString stateInWait;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (looked || !w.lblWait.Visible() || w.lblWait.Caption() != "WAIT - Rebooting") return;
        looked = true;
        captionsInWait = Captions();
        stateInWait = w.txtState.Text();
    });
    watch.start(1);
    ChooseFromList("Video Standard", 1);  // PAL; the click returns once the processor was found again
    watch.stop();
    ASSERT_TRUE(looked);
    EXPECT_EQ(captionsInWait, BlankCaptions());
    EXPECT_EQ(stateInWait, "Rebooting");
    EXPECT_EQ(sim_->value("7A"), "1");
    EXPECT_EQ(sim_->value("60"), "1");
    EXPECT_EQ(LabelNamed("Video Standard").Caption(), "Video Standard=PAL");
    EXPECT_EQ(LabelNamed("Resolution").Caption(), "Resolution=480p");
    EXPECT_TRUE(w.optAnalog.Value());
    ExpectWindowShowsProcessor();
    EXPECT_EQ(w.txtState.Text(), "Powered");
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_FALSE(w.lblMessage.Caption().contains("System is Rebooting")) << w.lblMessage.Caption().toStdString();
    EXPECT_FALSE(w.lblWait.Visible());
    EXPECT_FALSE(w.frmSelect.Visible());
}

// The same in standby: the processor reboots and comes back in standby. The
// window reads every row again as the processor answers without switching it
// on, and shows "Standby"; one that answers nothing in standby leaves every
// row with its name and "=" alone. No row keeps its value from before.
TEST_F(ProcessorView, AfterARebootingSettingInStandbyNoRowKeepsItsOldValue) {
    for (const bool answersInStandby : {true, false}) {
        SetUp();
        SclWindow& w = SCL();
        sim_->config().resetAtReboot = {"60", "61"};
        ASSERT_TRUE(ClickControl(w.optDigital));
        ChooseFromList("Resolution", 2);
        ASSERT_EQ(LabelNamed("Resolution").Caption(), "Resolution=720p");
        ASSERT_EQ(LabelNamed("Video Standard").Caption(), "Video Standard=NTSC");
        // Switched off and on: in standby, and not to be switched on again.
        sim_->config().powerOnAfter = 1000;
        sim_->config().answersInStandby = answersInStandby;
        sim_->restartInStandby();
        ASSERT_TRUE(plat::WaitFor([&] { return sim_->mode() == vidrex::Processor::Mode::Normal; }, 5000,
                                  plat::Wake::Polling));
        PowerState = "STANDBY";
        SetDeviceState("Standby");
        Sent();

        ChooseFromList("Video Standard", 1);  // PAL; the click returns once the processor was found again
        EXPECT_EQ(sim_->value("7A"), answersInStandby ? "1" : "0") << answersInStandby;
        EXPECT_FALSE(sim_->poweredOn()) << answersInStandby;
        EXPECT_EQ(w.txtState.Text(), "Standby") << answersInStandby;
        EXPECT_FALSE(Sent().contains(Set("A1", "1"))) << answersInStandby;
        if (answersInStandby) {
            EXPECT_EQ(LabelNamed("Video Standard").Caption(), "Video Standard=PAL");
            EXPECT_EQ(LabelNamed("Resolution").Caption(), "Resolution=480p");
            ExpectWindowShowsProcessor();
        } else {
            for (const CommandRecord& row : Commands) {
                if (row.LabelIndex == 0 || row.WriteOnly) continue;
                EXPECT_EQ(LabelOf(row).Caption(), row.Name + "=");
            }
        }
        EXPECT_FALSE(w.lblWait.Visible());
    }
}

// During a slow settings read (each reply 100 ms late) the user clicks what
// would start other work on the line, as the window system hands clicks
// over: Get Current State again, Save, another input tab, the other output
// type. Each is refused with a status line and sends nothing; the read sends
// just what a read alone sends, and the tab and option show the processor's.
TEST_F(ProcessorView, ClicksThatWouldStartOtherWorkDuringAReadAreRefusedAndSendNothing) {
    SclWindow& w = SCL();
    Sent();
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    const QStringList alone = Sent();
    ASSERT_GT(alone.size(), 40);

    plat::SetTimeScale(0.25);
    sim_->config().replyDelayMs = 400;  // 100 ms at this time scale
    auto* bar = static_cast<QTabBar*>(w.SSTab1.Widget());
    bool queued = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (queued || port_->lineLog().count('\x03') < 10) return;
        queued = true;
        // Get Current State and Save are greyed while the read runs; the
        // click on them is refused as well as the others.
        EXPECT_FALSE(w.cmdRefreshAll.Widget()->isEnabled());
        EXPECT_FALSE(w.cmdSave.Widget()->isEnabled());
        EXPECT_TRUE(testsupport::QueueClickOnWidget(w.cmdRefreshAll.Widget(), w.cmdRefreshAll.Widget()->rect().center()));
        EXPECT_TRUE(testsupport::QueueClickOnWidget(w.cmdSave.Widget(), w.cmdSave.Widget()->rect().center()));
        EXPECT_TRUE(testsupport::QueueClick(w.SSTab1, bar->tabRect(2).center()));
        EXPECT_TRUE(testsupport::QueueClick(w.optDigital));
    });
    user.start(1);
    LastLogLineBlank = false;
    QFile::remove(InFolder("LogFile.txt"));
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    user.stop();
    ASSERT_TRUE(queued);
    EXPECT_EQ(Sent(), alone);
    EXPECT_EQ(LogLines().filter("Input not acted on: Not started: Get Current State runs on the line").size(), 4);
    EXPECT_TRUE(w.cmdRefreshAll.Widget()->isEnabled()) << "enabled again once the read has ended";
    EXPECT_TRUE(LogLines().filter("dropped").isEmpty()) << LogLines().filter("dropped").join('|').toStdString();
    ExpectWindowShowsProcessor();
    // The refusal held while the read ran; it is gone once the read has ended.
    EXPECT_TRUE(plat::WaitFor([&] { return !w.lblMessage.Caption().startsWith("Not started: "); }, 5000))
        << w.lblMessage.Caption().toStdString();
}

// The processor's port goes away (here the in-process port's device): the
// refresh stops at its first command, says so once, changes no value, tab or
// option, and writes no "Sent:" line for what was not sent.
TEST_F(ProcessorView, WithThePortGoneNothingChangesAndTheWindowSaysSo) {
    SclWindow& w = SCL();
    ASSERT_TRUE(w.optAnalog.Value());
    const QStringList shown = Captions();
    port_->setExistingPorts({});  // nothing to open again either
    port_->loseDevice();
    ASSERT_TRUE(plat::WaitFor([&] { return !port_->portOpen(); }, 2000));
    sim_->setValue("60", "2");  // what a refresh would have shown
    w.D1.SetText(QString());
    port_->clearLineLog();
    LastErrorMessage.clear();
    const int beeps = plat::BeepCount();

    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    EXPECT_EQ(Captions(), shown);
    EXPECT_TRUE(w.optAnalog.Value());
    EXPECT_FALSE(w.optDigital.Value());
    EXPECT_EQ(w.SSTab1.Tab(), 0);
    EXPECT_EQ(w.txtState.Text(), "Not Reachable");
    EXPECT_TRUE(ErrorLine().startsWith("The KTL6 cannot be reached on COM1: ")) << ErrorLine().toStdString();
    EXPECT_EQ(plat::BeepCount() - beeps, 3);  // one error line
    EXPECT_FALSE(w.lblWait.Visible());
    const QString trace = w.D1.Text();
    EXPECT_FALSE(trace.contains("Sent: ")) << trace.toStdString();
    EXPECT_EQ(trace.count("Not sent: "), 1) << trace.toStdString();
    EXPECT_TRUE(port_->lineLog().isEmpty());

    // What the user changes does not happen: the option and the tab stay
    // with what the processor showed last.
    ASSERT_TRUE(ClickControl(w.optDigital));
    EXPECT_TRUE(w.optAnalog.Value());
    ASSERT_TRUE(ClickTab(w.SSTab1, 3));
    EXPECT_EQ(w.SSTab1.Tab(), 0);
    TypeValue("Brightness", "9");
    EXPECT_EQ(Captions(), shown);
    EXPECT_EQ(w.txtState.Text(), "Not Reachable");

    // The line is back: the next refresh reads everything again.
    port_->setExistingPorts({1});
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    EXPECT_EQ(w.txtState.Text(), "Powered");
    EXPECT_TRUE(w.optDigital.Value());
    ExpectWindowShowsProcessor();
}

// The line goes and comes back; meanwhile the processor may have been
// switched off and on, and so be in standby. The first exchange after the
// line is back asks for the power state, before any command of the user's;
// one in standby is then connected to as always, which switches it on, or
// stays "Standby" when it does not switch on. Device State ends as the
// processor is: never "Powered" from memory. The user's first act is Get
// Current State, or a click on an input tab.
TEST_F(ProcessorView, AfterALostLineDeviceStateIsWhatTheProcessorAnswers) {
    const struct {
        const char* name;
        bool restarted;     // switched off and on while the line was gone
        bool switchesOn;    // takes the power-on command
        bool tabClick;      // the first act is an input tab, not Get Current State
        const char* state;  // Device State at the end
    } cases[] = {
        {"back as it was", false, true, false, "Powered"},
        {"back in standby", true, true, false, "Powered"},
        {"back in standby, a tab clicked", true, true, true, "Powered"},
        {"back in standby, stays there", true, false, false, "Standby"},
    };
    for (const auto& c : cases) {
        SetUp();
        SclWindow& w = SCL();
        w.lstPort.Clear();
        for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
        w.lstPort.SetListIndex(1);
        w.lstRate.SetListIndex(1);
        sim_->config().rebootMs = 50;
        sim_->config().powerOnDelayMs = 50;
        if (!c.switchesOn) sim_->config().powerOnAfter = 1000;

        port_->setExistingPorts({});
        port_->loseDevice();
        ASSERT_TRUE(plat::WaitFor([&] { return !port_->portOpen(); }, 2000)) << c.name;
        ASSERT_TRUE(ClickControl(w.cmdRefreshAll)) << c.name;
        ASSERT_EQ(w.txtState.Text(), "Not Reachable") << c.name;
        if (c.restarted) {
            sim_->restartInStandby();
            ASSERT_TRUE(plat::WaitFor([&] { return sim_->mode() == vidrex::Processor::Mode::Normal; }, 5000,
                                      plat::Wake::Polling))
                << c.name;
        }
        port_->setExistingPorts({1});
        Sent();
        if (c.tabClick) ASSERT_TRUE(ClickTab(w.SSTab1, 2)) << c.name;
        else ASSERT_TRUE(ClickControl(w.cmdRefreshAll)) << c.name;

        const QStringList sent = Sent();
        ASSERT_FALSE(sent.isEmpty()) << c.name;
        EXPECT_EQ(sent.first(), Query("A1")) << c.name;
        EXPECT_EQ(w.txtState.Text(), c.state) << c.name;
        EXPECT_EQ(DeviceState == "POWERED", sim_->poweredOn()) << c.name;
        EXPECT_EQ(sent.contains(Set("A1", "1")), c.restarted) << c.name;
        if (sim_->poweredOn()) ExpectWindowShowsProcessor();
    }
}

// The processor stops answering while the window shows it connected: it was
// switched off and on and came back at another speed than the window's, on
// the same line or after the line was lost meanwhile. Get Current State gets
// no answer to its power question, and the window says so at once: Device
// State "Not Connected", every row blank, and the message line, which keeps
// saying it once the error has flashed. Connect then searches every speed,
// finds the processor at its new one, and the window shows what it answers.
TEST_F(ProcessorView, AProcessorThatDoesNotAnswerIsNotShownConnected) {
    for (const bool lineLost : {false, true}) {
        SCOPED_TRACE(lineLost ? "the line lost meanwhile" : "the line stayed");
        SetUp();
        SclWindow& w = SCL();
        w.lstPort.Clear();
        for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
        w.lstPort.SetListIndex(1);
        w.lstRate.SetListIndex(1);  // 19200, where the processor was found
        sim_->config().rebootMs = 50;
        if (lineLost) {
            port_->setExistingPorts({});
            port_->loseDevice();
            ASSERT_TRUE(plat::WaitFor([&] { return !port_->portOpen(); }, 2000));
            ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
            ASSERT_EQ(w.txtState.Text(), "Not Reachable");
        }
        sim_->restartInStandby(57600);
        ASSERT_TRUE(plat::WaitFor([&] { return sim_->mode() == vidrex::Processor::Mode::Normal; }, 5000,
                                  plat::Wake::Polling));
        if (lineLost) port_->setExistingPorts({1});
        w.txtTO.SetText("4000");  // 200 ms: silence is expected
        Sent();
        ASSERT_EQ(SelectionsShown().count(", "), 2) << SelectionsShown().toStdString();  // all three

        ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
        const QStringList sent = Sent();
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_LE(sent.size(), 2) << sent.join(' ').toStdString();  // a setting's query at most, then the question
        EXPECT_EQ(sent.last(), Query("A1"));
        EXPECT_EQ(w.txtState.Text(), "Not Connected");
        EXPECT_EQ(DeviceState, "NOT CONNECTED");
        EXPECT_EQ(Captions(), BlankCaptions());
        // Nor is a preset, profile or output type read before shown as current.
        EXPECT_EQ(SelectionsShown(), "");
        const QString said = "The KTL6 does not answer on COM1 at 19200 Baud";
        EXPECT_TRUE(ErrorLine().startsWith(said)) << ErrorLine().toStdString();
        ASSERT_TRUE(plat::WaitFor([&] { return !w.tmrmessage.Enabled(); }, 10000));
        EXPECT_TRUE(w.lblMessage.Caption().startsWith(said)) << w.lblMessage.Caption().toStdString();
        EXPECT_FALSE(w.lblWait.Visible());
        EXPECT_EQ(w.lstRate.ListIndex(), 0);  // Connect searches every speed

        w.txtTO.SetText(testsupport::GenerousReplyLimit());
        ASSERT_TRUE(ClickControl(w.cmdOpen));
        EXPECT_EQ(w.txtCrntSpeed.Text(), "57600");
        EXPECT_EQ(w.txtState.Text(), "Powered");
        EXPECT_TRUE(sim_->poweredOn());
        ExpectWindowShowsProcessor();
        EXPECT_FALSE(w.lblMessage.Caption().startsWith(said));
    }
}

// A setting's query in a read gets no answer, so the power question follows
// it; the processor answers that it is on ("1"). That is the power's answer,
// not the setting's: the input tab, the preset and the output type are not
// taken for known from it (a save would remember them as the processor's),
// and the read goes on with the rest.
TEST_F(ProcessorView, ThePowerAnswerAfterAnUnansweredQueryIsNoSettingsAnswer) {
    const struct {
        const char* code;
        const bool& known;
    } cases[] = {{"4C", InputTabKnown}, {"E1", PresetKnown}, {"60", OutputTypeKnown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SetUp();
        SclWindow& w = SCL();
        // Values the power answer does not hold: input 3, preset 2, digital.
        sim_->setValue("4C", "3");
        sim_->setValue("E1", "2");
        sim_->setValue("60", "2");
        Sent();
        ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
        ASSERT_TRUE(InputTabKnown && PresetKnown && OutputTypeKnown);
        const qsizetype position = Sent().indexOf(Query(c.code));
        ASSERT_GE(position, 0);
        // The same read again, this query left unanswered.
        sim_->config().faults.noReplyTo = {sim_->commandsReceived() + int(position) + 1};
        w.txtTO.SetText("4000");  // 200 ms: silence is expected
        ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
        const QStringList sent = Sent();
        ASSERT_GT(sent.size(), position + 1);
        ASSERT_EQ(sent[position + 1], Query("A1"));
        EXPECT_FALSE(c.known);
        EXPECT_EQ(int(InputTabKnown) + int(PresetKnown) + int(OutputTypeKnown), 2);
        EXPECT_EQ(w.txtState.Text(), "Powered");
    }
}

// After a lost line the processor answers every command with an error
// packet, and one setting's query with nothing. Neither the error answering
// the power question asked first nor the one answering the question after
// the unanswered query tells its power: Device State stays as it was, not
// "Powered" from memory, nor "Standby".
TEST_F(ProcessorView, AnErrorPacketAnsweringThePowerQuestionSetsNoDeviceState) {
    SclWindow& w = SCL();
    w.lstPort.Clear();
    for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
    w.lstPort.SetListIndex(1);
    w.lstRate.SetListIndex(1);
    port_->setExistingPorts({});
    port_->loseDevice();
    ASSERT_TRUE(plat::WaitFor([&] { return !port_->portOpen(); }, 2000));
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    ASSERT_EQ(w.txtState.Text(), "Not Reachable");
    port_->setExistingPorts({1});
    sim_->config().faults.errorCode = 1;
    sim_->config().faults.noReplyTo = {sim_->commandsReceived() + 2};  // the first query after the question
    w.txtTO.SetText("4000");  // 200 ms: silence is expected
    Sent();
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    const QStringList sent = Sent();
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(sent[0], Query("A1"));
    EXPECT_NE(sent[1], Query("A1"));
    EXPECT_EQ(sent[2], Query("A1"));
    EXPECT_EQ(w.txtState.Text(), "Not Reachable");
    EXPECT_EQ(DeviceState, "NOT REACHABLE");
}

// The processor was switched off and on since the rows were read, came back
// with other values and does not switch on. Connect finds it in standby and
// cannot switch it on: no row shows what the connection before read, and the
// message line keeps saying why once the error has flashed.
TEST_F(ProcessorView, AConnectionThatCannotSwitchTheProcessorOnShowsNoRowOfTheOneBefore) {
    SclWindow& w = SCL();
    w.lstPort.Clear();
    for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
    w.lstPort.SetListIndex(1);
    w.lstRate.SetListIndex(1);
    TypeValue("Brightness", "77");
    ASSERT_EQ(LabelNamed("Brightness").Caption(), "Brightness=77");
    sim_->config().rebootMs = 50;
    sim_->config().powerOnAfter = 1000;
    sim_->restartInStandby();
    sim_->setValue("B0", "50");
    ASSERT_TRUE(
        plat::WaitFor([&] { return sim_->mode() == vidrex::Processor::Mode::Normal; }, 5000, plat::Wake::Polling));

    ASSERT_TRUE(ClickControl(w.cmdOpen));
    EXPECT_FALSE(sim_->poweredOn());
    EXPECT_EQ(w.txtState.Text(), "Standby");
    EXPECT_EQ(Captions(), BlankCaptions());
    EXPECT_EQ(SelectionsShown(), "");
    EXPECT_EQ(ErrorLine().trimmed(), "Could not Power up the KTL6");
    ASSERT_TRUE(plat::WaitFor([&] { return !w.tmrmessage.Enabled(); }, 10000));
    EXPECT_EQ(w.lblMessage.Caption().trimmed(), "Could not Power up the KTL6");
    EXPECT_TRUE(w.FrameTop.Visible());  // an advanced user keeps the whole window
}

// A beginner's window stays the narrow beginner window whatever Connect
// finds: a processor that stays in standby, or none at all. The message line
// inside it says so, and keeps saying it once the error has flashed; the
// Details box shows every trace line whole, breaking it at its right edge.
TEST_F(ProcessorView, TheBeginnersWindowKeepsItsLevelAndTellsWhatConnectFound) {
    const struct {
        const char* name;
        int comeBackAt;  // a speed the search never tries: nothing found
        const char* said;
    } cases[] = {
        {"stays in standby", 0, "Could not Power up the KTL6"},
        {"none found", 115200, "All requested Com Ports Checked, No Vidrex Device Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserLevel = 0;
        ArrangeForUserLevel(UserLevel);  // as the fixture's own connection left it
        SetUp();
        SclWindow& w = SCL();
        w.lstPort.Clear();
        for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
        UserLevel = 1;
        ArrangeForUserLevel(UserLevel);
        const QSize size(w.Width(), w.Height());
        sim_->config().rebootMs = 50;
        sim_->config().powerOnAfter = 1000;
        sim_->restartInStandby(c.comeBackAt);
        ASSERT_TRUE(plat::WaitFor([&] { return sim_->mode() == vidrex::Processor::Mode::Normal; }, 5000,
                                  plat::Wake::Polling));
        if (c.comeBackAt != 0) w.txtTO.SetText("4000");  // 200 ms: silence is expected

        ASSERT_TRUE(ClickControl(w.cmdOpen));
        EXPECT_EQ(QSize(w.Width(), w.Height()), size);
        for (plat::Control* hidden : std::initializer_list<plat::Control*>{&w.FrameTop, &w.FrameMid, &w.FrameBtm,
                                                                             &w.Frame3, &w.chkSim, &w.cmdRefreshAll})
            EXPECT_FALSE(hidden->Visible()) << hidden->Name().toStdString();
        ASSERT_TRUE(plat::WaitFor([&] { return !w.tmrmessage.Enabled(); }, 10000));
        EXPECT_TRUE(w.lblMessage.Caption().startsWith(c.said)) << w.lblMessage.Caption().toStdString();
        EXPECT_TRUE(testsupport::Reachable(w.lblMessage));

        DebugTrace("A trace line far longer than the narrow Details box is wide: " + QString(200, 'x'));
        auto* details = qobject_cast<QPlainTextEdit*>(w.D1.Widget());
        ASSERT_NE(details, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(details->horizontalScrollBar()->maximum(), 0);
    }
}

// Both value pop-ups open wholly inside the window, whichever label is
// clicked and wherever on it: at the right end of the right-hand column, at
// the bottom of the lowest row.
TEST_F(ProcessorView, ValuePopUpsLieWhollyInsideTheWindow) {
    SclWindow& w = SCL();
    constexpr int kEdgeGap = 4;  // pixels, as for every control of a window
    const QRect inside = w.Widget()->rect().adjusted(kEdgeGap, kEdgeGap, -kEdgeGap, -kEdgeGap);
    int opened = 0;
    for (const CommandRecord& row : Commands) {
        if (row.LabelIndex == 0 || row.ReadOnly) continue;
        plat::Label& label = LabelOf(row);
        const QRect box = label.Widget()->rect();
        for (const QPoint& at : {box.bottomRight() - QPoint(1, 1), box.topLeft() + QPoint(1, 1)}) {
            w.FrameClick();
            ASSERT_TRUE(ClickControl(label, at)) << row.Name.toStdString();
            plat::Frame* popup = w.frmEnter.Visible() ? &w.frmEnter : w.frmSelect.Visible() ? &w.frmSelect : nullptr;
            if (!popup) continue;  // a setting without an editor
            ++opened;
            const QRect rect(popup->Widget()->mapTo(w.Widget(), QPoint(0, 0)), popup->Widget()->size());
            EXPECT_TRUE(inside.contains(rect)) << row.Name.toStdString() << " at " << rect.x() << "," << rect.y()
                                               << " " << rect.width() << "x" << rect.height();
            EXPECT_TRUE(popup->Unreachable().isEmpty()) << row.Name.toStdString();
        }
    }
    EXPECT_GT(opened, 40);
    w.FrameClick();
}

// The processor on a real pseudo-terminal whose far end closes: the port
// sees the hang-up, and a refresh afterwards stops at once.
TEST_F(ControlTest, APseudoTerminalWhoseFarEndClosedEndsTheRefreshAtOnce) {
    plat::SetTimeScale(0.2);
    const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
    ReadCatalogue(ini);
    vidrex::Config config;
    config.poweredOn = true;
    vidrex::Processor sim(config, vidrex::ParseCommandTable(QString::fromLatin1(ini)));
    vidrex::PtyLine line(sim);
    ASSERT_TRUE(line.open());
    ASSERT_TRUE(line.linkAs(InFolder("ComPorts/COM1")));

    ASSERT_NO_FATAL_FAILURE(OpenTermiosPortOnMainWindow(19200));
    SclWindow& w = SCL();
    SetDeviceState("Powered");
    sim.setValue("60", "1");
    sim.setValue("B0", "42");
    BuildSettingsGrid();
    EnableButtons("ALL");
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    ASSERT_EQ(w.lblSettingTop[1].Caption(), "Brightness=42");
    ASSERT_TRUE(w.optAnalog.Value());
    const QStringList shown = Captions();

    line.unplug();
    ASSERT_TRUE(plat::WaitFor([&] { return !w.P1().portOpen(); }, 2000));
    w.D1.SetText(QString());
    ASSERT_TRUE(ClickControl(w.cmdRefreshAll));
    EXPECT_EQ(Captions(), shown);
    EXPECT_TRUE(w.optAnalog.Value());
    EXPECT_EQ(w.txtState.Text(), "Not Reachable");
    EXPECT_TRUE(ErrorLine().startsWith("The KTL6 cannot be reached on COM1: ")) << ErrorLine().toStdString();
    EXPECT_FALSE(w.D1.Text().contains("Sent: "));
    EXPECT_EQ(w.D1.Text().count("Not sent: "), 1);
}
