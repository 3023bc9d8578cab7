// Settings.txt: saving every setting by state and restoring it, against the
// processor emulator keeping its settings as the settings rows say.
#include "EmulatorFixture.h"
#include "common/FileSizeLimit.h"
#include "common/FolderSyncFails.h"
#include "common/QueuedInput.h"
#include "common/UserClicks.h"
#include "common/When.h"
#include "control/ExitWindow.h"
#include "control/SettingsFile.h"
#include "platform/core/Program.h"

#include <QTimer>

using controltest::EmulatorTest;

namespace {

const QByteArray kStates =
    "[SETTINGS BY STATE]\r\n"
    "Input 1 = 4C,1 : 4C,1 ; [Level:B0, Mode:B5]\r\n"
    "Input 2 = 4C,2 : 4C,2 ; [Level:B0]\r\n"
    "[GENERAL SETTINGS]\r\n"
    "OSD Timeout = 71\r\n";

class SettingsFileTest : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        // Replies come from the emulator in this process; only a stalled
        // machine delays them. The longest limit the reply timer takes keeps
        // a loaded machine from turning a late reply into a retry that these
        // tests would see as an extra packet (a test that expects silence
        // sets its own short limit).
        SCL().txtTO.SetText("65535");
        // Selections remembered by an earlier test's save in this process.
        SavedInputTab = SavedPresetIndex = 0;
        SavedDigitalOutput = false;
        SavedInputKnown = SavedPresetKnown = SavedOutputKnown = true;
        NoSdiInput = false;
        SettingsByState.Clear();
        ReadIniText(kStates, 2);
        BuildSettingsGrid();
        UseProcessorKeeping(kStates);
        sim_->setValue("4C", "1");
        prompts_ = std::make_unique<controltest::PromptAnswerer>();
    }

    // A processor with the sample's settings that keeps them as the settings
    // rows `states` say takes the place of the fixture's.
    void UseProcessorKeeping(const QByteArray& states) {
        const QByteArray sample = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
        const QByteArray catalogue = sample.left(sample.indexOf("[SETTINGS BY STATE]"));
        const vidrex::Config config = sim_->config();
        sim_ = vidrex::ProcessorThread(config, vidrex::ParseCommandTable(QString::fromLatin1(catalogue + states)));
        vidrex::AttachToFake(sim_, *port_);
    }
    // A value the processor keeps for one input (output type, ...), whether
    // that is selected now or not.
    void SetOnInput(const QByteArray& input, const QString& code, const QString& value) {
        SetIn("4C", input, code, value);
    }
    QString OnInput(const QByteArray& input, const QString& code) { return In("4C", input, code); }
    void SetIn(const QString& selectCode, const QByteArray& value, const QString& code, const QString& text) {
        sim_->setHeldValue(selectCode, QString::fromLatin1(value), code, text);
    }
    QString In(const QString& selectCode, const QByteArray& value, const QString& code) {
        return sim_->heldValue(selectCode, QString::fromLatin1(value), code);
    }
    static void SpeedFoundAtConnection(const QString& speed) {
        SclWindow& w = SCL();
        w.lstRate.Clear();
        for (const char* rate : {"?????", "19200", "57600"}) w.lstRate.AddItem(rate);
        w.txtOrigSpeed.SetText(speed);
        w.txtCrntSpeed.SetText(speed);
    }
    QByteArray SettingsFile() { return testsupport::ReadFile(InFolder("Settings.txt")); }

    std::unique_ptr<controltest::PromptAnswerer> prompts_;
};

QStringList SetsOnly(const QStringList& sent) {
    QStringList out;
    for (const QString& p : sent)
        if (p.startsWith("(STX)30")) out << p;
    return out;
}

}  // namespace

TEST_F(SettingsFileTest, SaveWritesOneLinePerParameterExactly) {
    SetOnInput("1", "B0", "50");
    SetOnInput("1", "B5", "3");
    SetOnInput("2", "B0", "60");
    sim_->setValue("71", "1234567");  // seven characters: length field 0b
    EXPECT_TRUE(SaveAllSettings());
    EXPECT_EQ(SettingsFile(),
              "SetState=Input 1,4C1; SetParameter=Level, B050\r\n"
              "SetState=Input 1,4C1; SetParameter=Mode, B53\r\n"
              "SetState=Input 2,4C2; SetParameter=Level, B060\r\n"
              "SetParameter=OSD Timeout, 711234567\r\n");
    EXPECT_TRUE(prompts_->Last().startsWith("Breakpoint: All settings have been saved from the KTL6"));
}

TEST_F(SettingsFileTest, RoundTripRestoresEveryStatesValues) {
    SetOnInput("1", "B0", "50");
    SetOnInput("2", "B0", "60");
    sim_->setValue("71", "30");
    RefreshSettings(7);
    SCL().SSTab1.SetTab(1);  // the user is on input 2
    ASSERT_TRUE(SaveAllSettings());
    EXPECT_EQ(sim_->value("4C"), "2");  // the selection was put back after the save

    SetOnInput("1", "B0", "10");
    SetOnInput("2", "B0", "11");
    sim_->setValue("71", "5");
    RestoreAllSettings();
    EXPECT_EQ(OnInput("1", "B0"), "50");
    EXPECT_EQ(OnInput("2", "B0"), "60");
    EXPECT_EQ(sim_->value("71"), "30");
    EXPECT_EQ(sim_->value("4C"), "2");
    EXPECT_EQ(SCL().SSTab1.Tab(), 1);
    EXPECT_TRUE(prompts_->Last().startsWith("Breakpoint: All settings have been restored to the KTL6"));
}

TEST_F(SettingsFileTest, CancelledSaveKeepsTheOldFile) {
    testsupport::WriteFile(InFolder("Settings.txt"), "SetParameter=Old, 711\r\n");
    SettingsByState[2].Params.Add({"Ghost", "FE"});  // the processor does not know FE
    prompts_->cancelOn = "Could not Retrieve the KTL6 Paramter Ghost for State  Input 2";
    EXPECT_FALSE(SaveAllSettings());
    EXPECT_EQ(SettingsFile(), "SetParameter=Old, 711\r\n");
    EXPECT_TRUE(prompts_->cancelOn.isEmpty());  // that prompt came and was cancelled

    // A second save afterwards works.
    SettingsByState[2].Params.Clear();
    EXPECT_TRUE(SaveAllSettings());
    EXPECT_TRUE(SettingsFile().startsWith("SetState=Input 1,4C1;"));
}

// A processor that answers no query (the user answered Continue at each
// failure) and one whose port went away before the save: nothing was read,
// and the settings the user kept stay.
TEST_F(SettingsFileTest, ASaveThatReadNothingOrCouldNotSendReplacesNothing) {
    testsupport::WriteFile(InFolder("Settings.txt"), "SetParameter=Old, 711\r\n");
    SCL().txtTO.SetText("100");
    sim_->config().faults.noReplyTo = QSet<int>();
    for (int i = 1; i <= 200; ++i) sim_->config().faults.noReplyTo.insert(sim_->commandsReceived() + i);
    EXPECT_FALSE(SaveAllSettings());
    EXPECT_EQ(SettingsFile(), "SetParameter=Old, 711\r\n");
    EXPECT_TRUE(LastErrorMessage.startsWith("The settings were not saved: the KTL6 gave no value; the previous file "
                                            "is kept"))
        << LastErrorMessage.toStdString();

    port_->setExistingPorts({});
    port_->loseDevice();
    ASSERT_TRUE(plat::WaitFor([this] { return !port_->portOpen(); }, 2000));
    const int prompts = static_cast<int>(prompts_->prompts.size());
    EXPECT_FALSE(SaveAllSettings());
    EXPECT_EQ(SettingsFile(), "SetParameter=Old, 711\r\n");
    EXPECT_TRUE(LastErrorMessage.startsWith("The settings were not saved: commands of the save could not be sent"))
        << LastErrorMessage.toStdString();
    EXPECT_EQ(prompts_->prompts.size(), prompts) << "no prompt for each command that could not go out";
}

// A full disk: the save used to say "All settings have been saved" and leave
// an empty Settings.txt.
TEST_F(SettingsFileTest, SaveOnAFullDiskKeepsTheOldFileAndSaysTheSaveFailed) {
    const QByteArray old = "SetParameter=OSD Timeout, 7112\r\n";
    testsupport::WriteFile(InFolder("Settings.txt"), old);
    bool saved;
    {
        testsupport::FileSizeLimit limit(old.size() + 20);  // room for less than the new file
        saved = SaveAllSettings();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(SettingsFile(), old);
    EXPECT_TRUE(LastErrorMessage.startsWith("The settings were not saved: " + InFolder("Settings.txt") +
                                            " could not be written ("))
        << LastErrorMessage.toStdString();
    EXPECT_TRUE(LastErrorMessage.contains("); the previous file is kept"));
    EXPECT_FALSE(prompts_->prompts.join('\n').contains("have been saved"));
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).filter("Settings"), QStringList{"Settings.txt"});

    // With room again the next save works.
    EXPECT_TRUE(SaveAllSettings());
    EXPECT_TRUE(SettingsFile().startsWith("SetState=Input 1,4C1;"));
}

// The new file is in place but its folder could not be synced: the save is
// done, and says so with the doubt; the previous file is not "kept".
TEST_F(SettingsFileTest, AFolderNotSyncedAfterTheRenameIsASaveWithADoubt) {
    testsupport::WriteFile(InFolder("Settings.txt"), "SetParameter=OSD Timeout, 7112\r\n");
    LastErrorMessage.clear();
    bool saved;
    {
        const testsupport::FolderSyncFails folderSyncFails;
        saved = SaveAllSettings();
    }
    EXPECT_TRUE(saved);
    EXPECT_TRUE(SettingsFile().startsWith("SetState=Input 1,4C1;"));
    EXPECT_TRUE(prompts_->prompts.last().startsWith("Breakpoint: All settings have been saved from the KTL6 to " +
                                                    InFolder("Settings.txt") + ", but " +
                                                    testsupport::FolderSyncFails::Doubt()))
        << prompts_->prompts.last().toStdString();
    EXPECT_FALSE(LastErrorMessage.contains("previous file")) << LastErrorMessage.toStdString();
}

TEST_F(SettingsFileTest, AStateThatCannotBeSelectedWritesNoParameters) {
    ReadIniText("[SETTINGS BY STATE]\r\nInput 13 = 4C,13 : 4C,13 ; [Level:B0]\r\n", 2);  // no 13th input
    EXPECT_TRUE(SaveAllSettings());
    EXPECT_TRUE(prompts_->prompts.contains("Confirm Operation: Unable to set KTL6 state to Input 13"));
    EXPECT_FALSE(SettingsFile().contains("Input 13"));
}

TEST_F(SettingsFileTest, SavingInSimulationLeavesTheFileAlone) {
    testsupport::WriteFile(InFolder("Settings.txt"), "SetParameter=Old, 711\r\n");
    SCL().chkNoFWupdate.SetValue(1);  // status lines without their pause
    SCL().chkSim.SetValue(1);
    Sent();
    EXPECT_TRUE(SaveAllSettings());
    EXPECT_EQ(SettingsFile(), "SetParameter=Old, 711\r\n");
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(SettingsFileTest, NoStatesOrNoFile) {
    SettingsByState.Clear();
    SCL().chkSaveRestore.SetValue(1);
    EXPECT_FALSE(SaveAllSettings());
    EXPECT_TRUE(SCL().lblMessage.Caption().startsWith(
        "Unable to save current settings as no settings data was provided in INI file."));
    EXPECT_EQ(SCL().chkSaveRestore.Value(), 0);
    EXPECT_FALSE(QFile::exists(InFolder("Settings.txt")));

    Sent();
    RestoreAllSettings();
    EXPECT_TRUE(SCL().lblMessage.Caption().startsWith("There is no 'Settings' file (settings.txt) to restore from"));
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(SettingsFileTest, RestoreStoresPresetsWithTheirOwnCommand) {
    ReadIniText("[SETTINGS BY STATE]\r\nPreset 0 = E1,4 : 53,0 ; [Level:B0]\r\nPreset 1 = E1,5 : 53,1 ; [Level:B0]\r\n", 2);
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetState=Preset 0,530; SetParameter=Level, B099\r\n"  // no input selected yet: passed over
                           "SetState=Input 1,4C1; SetParameter=Level, B050\r\n"
                           "SetState=Preset 0,530; SetParameter=Level, B020\r\n"
                           "SetState=Preset 1,531; SetParameter=Level, B021\r\n");
    Sent();
    RestoreAllSettings();
    const QStringList sets = SetsOnly(Sent());
    // Then the selections of before any save: input 1, preset 0, analog.
    EXPECT_EQ(sets, (QStringList{Set("4C", "1"), Set("B0", "50"), Set("B0", "20"), Set("53", "0"), Set("B0", "21"),
                                 Set("53", "1"), Set("4C", "1"), Set("E1", "0"), Set("60", "1")}));
}

TEST_F(SettingsFileTest, MalformedLinesAreSkippedWithATraceLine) {
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetParameter=OSD Timeout, 7144\r\n"
                           "garbage\r\n"
                           "\r\n"
                           "SetState=Input 2,4C2 SetParameter=Level, B060\n"  // no ";"
                           "SetState=Input 1,4C1; SetParameter=Level, B051\r");
    RestoreAllSettings();
    EXPECT_EQ(sim_->value("71"), "44");
    EXPECT_EQ(OnInput("1", "B0"), "51");
    EXPECT_NE(OnInput("2", "B0"), "60");  // that line was skipped
    const QString trace = SCL().D1.Text();
    for (int line : {2, 3, 4}) EXPECT_TRUE(trace.contains(QString("Settings.txt line %1 skipped").arg(line))) << line;
    EXPECT_FALSE(trace.contains("Settings.txt line 5 skipped"));
    EXPECT_EQ(prompts_->Last(), "Breakpoint: Not all settings have been restored to the KTL6: 3 lines of "
                                        "Settings.txt skipped before sending (see Details)");
}

TEST_F(SettingsFileTest, LinesWithControlCharactersAreRefused) {
    // STX, ETX or NUL in a line would end its packet and start another
    // command: here one that puts the processor into standby. Other control
    // characters and bytes beyond ASCII (a binary file, a line typed in a
    // terminal) are no part of a setting either.
    const QByteArray line = "SetParameter=OSD Timeout, 71";
    const struct {
        QByteArray bad;
        QString reason;
    } cases[] = {
        {line + "11\x02" "3005A1" + '\0' + "0" + '\0' + "\x03", kFramingCharRefusal},
        {line + '\0' + "12", kFramingCharRefusal},
        {line + "1\b2", "control character (BS)"},
        {line + "\x1b[2J", "control character (ESC)"},
        {line + "1\x11", "control character (DC1)"},
        {line + "1\x13", "control character (DC3)"},
        {line + "1\x7f", "control character (DEL)"},
        {"SetParameter=OSD\x1bTimeout, 7112", "control character (ESC)"},
        {line + "1\xe9", "character beyond ASCII in the value"},
        {"SetState=Input 1,4C\xff; SetParameter=Level, B050", "character beyond ASCII in the value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShowCtrlChars(QString::fromLatin1(c.bad)).toStdString());
        sim_->setValue("71", "30");
        testsupport::WriteFile(InFolder("Settings.txt"), c.bad + "\r\nSetParameter=OSD Timeout, 7144\r\n");
        ASSERT_TRUE(sim_->poweredOn());
        port_->clearLineLog();
        RestoreAllSettings();
        EXPECT_TRUE(sim_->poweredOn());
        EXPECT_EQ(sim_->value("71"), "44");  // the good line still counts
        for (char b : port_->lineLog()) {
            const auto u = static_cast<unsigned char>(b);
            EXPECT_TRUE(u == 0 || u == 2 || u == 3 || (u >= 32 && u < 127)) << int(u);
        }
        for (const QString& p : Sent()) EXPECT_FALSE(p.contains("A1")) << p.toStdString();
        EXPECT_TRUE(SCL().D1.Text().contains("Settings.txt line 1 skipped (" + c.reason + ")"));
        EXPECT_TRUE(LastErrorMessage.startsWith("Settings.txt line 1 skipped")) << LastErrorMessage.toStdString();
    }
}

TEST_F(SettingsFileTest, OverlongValueIsRefusedBeforeItReachesTheLine) {
    // The packet's length field has three hexadecimal digits at most: data
    // (code, NUL, value, NUL) of up to 4095 characters.
    for (const int length : {4092, 1'000'000}) {
        SCOPED_TRACE(length);
        sim_->setValue("71", "30");
        testsupport::WriteFile(InFolder("Settings.txt"), "SetParameter=OSD Timeout, 71" + QByteArray(length, '1') +
                                                             "\r\nSetParameter=OSD Timeout, 7144\r\n");
        port_->clearLineLog();
        prompts_->prompts.clear();
        RestoreAllSettings();
        EXPECT_LT(port_->lineLog().size(), 4096);
        EXPECT_EQ(sim_->value("71"), "44");
        const QString trace = SCL().D1.Text();
        const int at = trace.indexOf("Settings.txt line 1 skipped (value longer than a packet holds)");
        EXPECT_GE(at, 0);
        EXPECT_LT(trace.indexOf("\r\n", at) - at, 1000);  // the line is not copied into the trace whole
        EXPECT_FALSE(prompts_->prompts.join('\n').contains("Could not Restore"));
    }
    // The longest value that still forms a packet goes out; the processor
    // answers for itself.
    testsupport::WriteFile(InFolder("Settings.txt"), "SetParameter=OSD Timeout, 71" + QByteArray(4091, '1') + "\r\n");
    Sent();
    RestoreAllSettings();
    EXPECT_TRUE(Sent().first().startsWith("(STX)30fff71(NUL)1111"));
}

TEST_F(SettingsFileTest, OnlyCodesOfTheConfigurationAreRestored) {
    sim_->config().model = "KTL8";  // one that obeys the update command
    AddBootLoaderSetting("Update Mode");  // listed, but it sends the processor to its boot loader
    const QByteArray lines[] = {
        "SetParameter=Power, A10",
        "SetParameter=Update, AD1",
        "SetParameter=Speed, A36",
        "SetParameter=Defaults, AC1",
        "SetState=Input 1,A10; SetParameter=Level, B050",
        "SetState=Input 1,4C1; SetParameter=Level, A10",
    };
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        sim_->setValue("71", "30");
        testsupport::WriteFile(InFolder("Settings.txt"), line + "\r\nSetParameter=OSD Timeout, 7144\r\n");
        Sent();
        RestoreAllSettings();
        EXPECT_TRUE(sim_->poweredOn());
        EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal);
        EXPECT_EQ(sim_->baud(), 19200);
        EXPECT_EQ(sim_->value("71"), "44");
        for (const QString& p : SetsOnly(Sent()))
            for (const char* code : {"A1", "AD", "A3", "AC"}) EXPECT_FALSE(p.mid(9, 2) == code) << p.toStdString();
        EXPECT_TRUE(SCL().D1.Text().contains("Settings.txt line 1 skipped (command")) << SCL().D1.Text().left(300).toStdString();
    }
    // Codes are compared regardless of case.
    testsupport::WriteFile(InFolder("Settings.txt"), "SetState=Input 1,4c1; SetParameter=Level, b055\r\n");
    RestoreAllSettings();
    EXPECT_EQ(OnInput("1", "B0"), "55");
}

TEST_F(SettingsFileTest, RestoreWaitsForTheProcessorAfterARebootingSetting) {
    ReadIniText("[GENERAL SETTINGS]\r\nVideo Standard = 7A\r\n", 2);  // 7A(1) in the catalogue
    sim_->config().rebootMs = 1000;  // well within the 8 s the program waits
    SclWindow& w = SCL();
    SpeedFoundAtConnection("19200");
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetParameter=Video Standard, 7A1\r\n"
                           "SetState=Input 2,4C2; SetParameter=Level, B060\r\n"
                           "SetParameter=OSD Timeout, 7144\r\n");
    QStringList waitCaptions;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w.lblWait.Visible() && !waitCaptions.contains(w.lblWait.Caption())) waitCaptions << w.lblWait.Caption();
    });
    watch.start(1);
    Sent();
    RestoreAllSettings();
    watch.stop();
    const QStringList sent = Sent();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent[0], Set("7A", "1"));
    EXPECT_EQ(sent[1], Query("A1"));  // after the wait: is it there at its speed?
    EXPECT_EQ(sim_->value("7A"), "1");
    EXPECT_EQ(sim_->bytesIgnoredWhileRebooting(), 0);
    EXPECT_EQ(OnInput("2", "B0"), "60");
    EXPECT_EQ(sim_->value("71"), "44");
    EXPECT_TRUE(waitCaptions.contains("WAIT - Rebooting"));
    EXPECT_EQ(w.txtCrntSpeed.Text(), "19200");
    EXPECT_FALSE(w.D1.Text().contains("Timed Out"));
    EXPECT_TRUE(prompts_->Last().startsWith("Breakpoint: All settings have been restored to the KTL6"));
}

// Cancel clicked while the processor reboots after a line of the restore:
// the message line says at once that no more lines are sent and that the
// restore ends after the reboot, while the wait runs on (the processor
// answers nothing before it ends). No later line is sent, and the closing
// words count the lines.
TEST_F(SettingsFileTest, CancelDuringARebootWaitIsAcknowledgedWhenClicked) {
    ReadIniText("[GENERAL SETTINGS]\r\nVideo Standard = 7A\r\n", 2);
    sim_->config().rebootMs = 1000;
    SclWindow& w = SCL();
    SpeedFoundAtConnection("19200");
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetParameter=Video Standard, 7A1\r\nSetParameter=OSD Timeout, 7144\r\n");
    bool clicked = false;
    QString saidAtClick, stateAtClick;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (clicked || DeviceState != "REBOOTING") return;
        clicked = true;
        EXPECT_TRUE(testsupport::ClickControl(w.cmdCancel));
        saidAtClick = w.lblMessage.Caption();
        stateAtClick = w.txtState.Text();
    });
    user.start(1);
    Sent();
    RestoreAllSettings();
    user.stop();
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(saidAtClick.startsWith("Cancelled: no more lines of Settings.txt are sent to the KTL6; the restore "
                                       "ends once the KTL6 has rebooted"))
        << saidAtClick.toStdString();
    EXPECT_EQ(stateAtClick, "Rebooting");
    EXPECT_EQ(SetsOnly(Sent()).count(Set("71", "44")), 0);
    EXPECT_NE(sim_->value("71"), "44");
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("The restore was cancelled: 1 of the 2 lines"))
        << w.lblMessage.Caption().toStdString();
}

TEST_F(SettingsFileTest, ProcessorLostAfterARebootingSettingEndsTheRestore) {
    ReadIniText("[GENERAL SETTINGS]\r\nVideo Standard = 7A\r\n", 2);
    sim_->config().rebootMs = 1'000'000;  // never back
    SclWindow& w = SCL();
    w.txtTO.SetText("2000");  // silence is expected here
    SpeedFoundAtConnection("19200");
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetParameter=Video Standard, 7A1\r\nSetParameter=OSD Timeout, 7144\r\n");
    RestoreAllSettings();
    EXPECT_NE(sim_->value("71"), "44");
    EXPECT_TRUE(LastErrorMessage.startsWith("The KTL6 did not answer at 19200 Baud after the reboot"));
    EXPECT_FALSE(prompts_->prompts.join('\n').contains("All settings have been restored"));
}

TEST_F(SettingsFileTest, ByteOrderMarkBeforeTheFirstLineIsDropped) {
    testsupport::WriteFile(InFolder("Settings.txt"), "\xEF\xBB\xBFSetState=Input 1,4C1; SetParameter=Level, B055\r\n");
    Sent();
    RestoreAllSettings();
    EXPECT_EQ(OnInput("1", "B0"), "55");
    for (const QString& p : Sent()) EXPECT_FALSE(p.contains("SetParameter")) << p.toStdString();
    EXPECT_TRUE(prompts_->Last().startsWith("Breakpoint: All settings have been restored to the KTL6"));
    EXPECT_FALSE(prompts_->Last().contains("skipped"));
}

TEST_F(SettingsFileTest, ValuesComeBackExactlyAsSavedBlanksIncluded) {
    ReadIniText("[GENERAL SETTINGS]\r\nUnit ID = 77\r\n", 2);
    UseProcessorKeeping(kStates + "Unit ID = 77\r\n");
    for (const QString& value : {QString(" "), QString("Q")}) {
        sim_->setValue("77", value);
        ASSERT_TRUE(SaveAllSettings());
        EXPECT_TRUE(SettingsFile().endsWith("SetParameter=Unit ID, 77" + value.toLatin1() + "\r\n"));
        sim_->setValue("77", "x");
        RestoreAllSettings();
        EXPECT_EQ(sim_->value("77"), value);
    }
    EXPECT_FALSE(prompts_->prompts.join('\n').contains("Could not Restore"));
}

TEST_F(SettingsFileTest, CancelAtAFailedSettingStopsTheRestore) {
    // A damaged file whose every line the processor refuses: the user need
    // not click through all of them.
    QByteArray file;
    for (int i = 0; i < 50; ++i) file += "SetParameter=OSD Timeout, 71999\r\n";
    testsupport::WriteFile(InFolder("Settings.txt"), file);
    prompts_->cancelOn = "Could not Restore the KTL6 Parameter OSD Timeout";
    Sent();
    RestoreAllSettings();
    EXPECT_TRUE(prompts_->cancelOn.isEmpty());  // that prompt came and was cancelled
    const QStringList sets = SetsOnly(Sent());
    EXPECT_LE(sets.count(Set("71", "999")), 4);  // one line's tries
    EXPECT_TRUE(sets.contains(Set("4C", "1")));  // the selections are put back
    EXPECT_FALSE(prompts_->prompts.join('\n').contains("All settings have been restored"));
}

TEST_F(SettingsFileTest, SaveRestoreSaveOfTheSampleConfigurationGivesTheSameFile) {
    SettingsByState.Clear();
    WebSites.Clear();
    const QByteArray sample = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
    ReadIniText(sample, 2);
    BuildSettingsGrid();
    // A processor whose presets hold nothing: one that sets back what a
    // preset holds when the save selects it changes the settings of the
    // input selected then, so this round trip would not give the same file.
    QByteArray states;
    for (const QByteArray& line : sample.mid(sample.indexOf("[SETTINGS BY STATE]")).split('\n'))
        if (!line.startsWith("Preset ")) states += line + '\n';
    UseProcessorKeeping(states);
    // Every input and output type holds values of its own.
    for (const StateSettings& row : SettingsByState) {
        if (row.Code != "4C" && row.Code != "60") continue;
        if (row.Code == "4C") SetIn(row.Code, row.Value.toLatin1(), "B0", QString::number(10 + row.Value.toInt()));
        else SetIn(row.Code, row.Value.toLatin1(), "61", QString::number(row.Value.toInt() + 2));
    }
    sim_->setValue("71", "30");
    ASSERT_TRUE(SaveAllSettings());
    const QByteArray saved = SettingsFile();
    ASSERT_TRUE(saved.contains("SetState=Input HDMI-1,4C8; SetParameter=Brightness, B018\r\n"));

    for (const StateSettings& row : SettingsByState) {
        if (row.Code == "4C") SetIn(row.Code, row.Value.toLatin1(), "B0", "99");
        if (row.Code == "60") SetIn(row.Code, row.Value.toLatin1(), "61", "0");
    }
    sim_->setValue("71", "5");
    RestoreAllSettings();
    EXPECT_EQ(In("4C", "8", "B0"), "18");
    EXPECT_EQ(In("60", "2", "61"), "4");
    ASSERT_TRUE(SaveAllSettings());
    EXPECT_EQ(SettingsFile(), saved);
    EXPECT_FALSE(prompts_->prompts.join('\n').contains("Could not")) << prompts_->prompts.join('\n').toStdString();
}

TEST_F(SettingsFileTest, RestoreReappliesOnlySelectionsThatWereRead) {
    // Nothing saved in this run: input 1 (tab 0), preset 0 and the analog
    // output are sent back.
    testsupport::WriteFile(InFolder("Settings.txt"), "SetParameter=OSD Timeout, 7144\r\n");
    ASSERT_GT(SCL().lstPreset.ListCount(), 0);
    Sent();
    RestoreAllSettings();
    const QStringList defaults = SetsOnly(Sent());
    for (const QString& set : {Set("4C", "1"), Set("E1", "0"), Set("60", "1")})
        EXPECT_TRUE(defaults.contains(set)) << set.toStdString();

    // Saved after a refresh that read them: the input and output come back.
    sim_->setValue("60", "2");
    RefreshSettings(7);
    ASSERT_TRUE(SaveAllSettings());
    Sent();
    RestoreAllSettings();
    const QStringList sets = SetsOnly(Sent());
    EXPECT_TRUE(sets.contains(Set("60", "2")));
    EXPECT_TRUE(sets.contains(Set("4C", "1")));
}

TEST_F(SettingsFileTest, ExitWithAFinalSpeedMovesTheProcessorFirst) {
    ExitSpeed = "57600";
    // The processor answers at its new speed, so the program hears nothing
    // until it moves too: these time-outs are part of the exchange.
    SCL().txtTO.SetText("10000");
    Sent();
    cmdEnd_MouseDown(1, 0, 0, 0);
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_TRUE(Sent().contains(Set("A3", "6")));
}

TEST(SettingsLineValue, TakesTheLengthFieldsCountButNeverReadsPastThePacket) {
    const QString S = QString(QChar(2)), N = QString(QChar(0)), E = QString(QChar(3));
    struct Case { QString reply, value; };
    const Case cases[] = {
        {S + "2106B0" + N + "50" + N + "11" + E, "50"},
        {S + "210b71" + N + "1234567" + N + "11" + E, "1234567"},
        {S + "2105B0" + N + "50" + N + "11" + E, "5"},           // a short length field cuts the value
        {S + "21ffB0" + N + "50" + N + "11" + E, "50"},          // a long one stops at the closing NUL
        {S + "2104B0" + N + N + "11" + E, ""},
        {S + "21zzB0" + N + "50" + N + "11" + E, ""},            // no length at all
        {S + "2106B0", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SettingsLineValue(c.reply), c.value) << ShowCtrlChars(c.reply).toStdString();
}

TEST_F(SettingsFileTest, BeginnersRefreshSendsNothing) {
    UserLevel = 1;
    Sent();
    RefreshSettings(7);
    EXPECT_TRUE(Sent().isEmpty());
}

// The closing words used to read "All settings have been restored" after
// every line had been refused; lines refused alone, without a line skipped,
// are no restore of all settings either.
TEST_F(SettingsFileTest, LinesTheProcessorRefusedAreCountedAndTheOthersRestored) {
    const QByteArray lines = "SetParameter=OSD Timeout, 71999\r\n"                  // out of range: refused
                             "SetState=Input 2,4C2; SetParameter=Level, B060\r\n"
                             "SetState=Input 13,4C13; SetParameter=Level, B070\r\n"  // state refused
                             "SetParameter=OSD Position, 722\r\n";
    const struct {
        QByteArray file;
        const char* words;
    } cases[] = {
        {lines + "SetParameter=Nonsense, FE1\r\n",  // not sent
         "Breakpoint: Not all settings have been restored to the KTL6: 2 lines that the KTL6 refused, 1 line of "
         "Settings.txt skipped before sending (see Details)"},
        {lines,
         "Breakpoint: Not all settings have been restored to the KTL6: 2 lines that the KTL6 refused (see Details)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        prompts_->prompts.clear();
        SetOnInput("2", "B0", "10");
        SetOnInput("2", "72", "0");
        ReadIniText("[SETTINGS BY STATE]\r\nInput 13 = 4C,13 : 4C,13 ; [Level:B0]\r\n", 2);  // no 13th input
        testsupport::WriteFile(InFolder("Settings.txt"), c.file);
        RestoreAllSettings();
        EXPECT_EQ(OnInput("2", "B0"), "60");
        EXPECT_EQ(OnInput("2", "72"), "2");  // the input selected last that the processor took
        const QStringList prompts = prompts_->prompts;
        EXPECT_TRUE(prompts.contains("Confirm Operation: Could not Restore the KTL6 Parameter OSD Timeout"));
        EXPECT_TRUE(prompts.contains("Confirm Operation: Could not set the KTL6 state to Input 13"));
        EXPECT_EQ(prompts_->Last(), c.words);
    }
}

TEST_F(SettingsFileTest, APresetTheProcessorDoesNotStoreIsCounted) {
    ReadIniText("[SETTINGS BY STATE]\r\nPreset 9 = E1,4 : 53,99 ; [Level:B0]\r\n", 2);  // no preset 99 to store
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetState=Input 1,4C1; SetParameter=Level, B050\r\n"
                           "SetState=Preset 9,5399; SetParameter=Level, B020\r\n");
    RestoreAllSettings();
    EXPECT_TRUE(prompts_->prompts.contains("Confirm Operation: Could not save the settings for Preset 9"));
    EXPECT_EQ(prompts_->Last(), "Breakpoint: Not all settings have been restored to the KTL6: 1 preset or "
                                        "profile that the KTL6 did not store (see Details)");
}

TEST_F(SettingsFileTest, ReadOnlyCodesAreNotSent) {
    // Firmware (A9) and Temperature (7D) are marked /R in the catalogue.
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetParameter=Firmware, A91.10\r\n"
                           "SetState=Input 1,4C1; SetParameter=Temperature, 7D30\r\n"
                           "SetParameter=OSD Timeout, 7144\r\n");
    Sent();
    RestoreAllSettings();
    for (const QString& p : SetsOnly(Sent()))
        EXPECT_TRUE(p.mid(9, 2) != "A9" && p.mid(9, 2) != "7D") << p.toStdString();
    EXPECT_EQ(sim_->value("71"), "44");
    const QString trace = SCL().D1.Text();
    EXPECT_TRUE(trace.contains("Settings.txt line 1 skipped (command A9 is read-only in ZIVO.ini)"));
    EXPECT_TRUE(trace.contains("Settings.txt line 2 skipped (command 7D is read-only in ZIVO.ini)"));
    EXPECT_FALSE(prompts_->prompts.join('\n').contains("Could not"));
    EXPECT_TRUE(prompts_->Last().endsWith("2 lines of Settings.txt skipped before sending (see Details)"));
}

// A 100 MB file held the window for minutes and wrote a log line for every
// line of it.
TEST_F(SettingsFileTest, AFileFarLargerThanSettingsAreIsRefusedWhole) {
    QByteArray file = "SetParameter=OSD Timeout, 7144\r\n";
    file += QByteArray(1024 * 1024 + 1 - file.size(), 'x');
    testsupport::WriteFile(InFolder("Settings.txt"), file);
    Sent();
    RestoreAllSettings();
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_NE(sim_->value("71"), "44");
    EXPECT_TRUE(LastErrorMessage.startsWith("Nothing was restored: " + InFolder("Settings.txt") +
                                            " is larger than 1 MB, far more than a settings file holds"));
    EXPECT_TRUE(prompts_->prompts.isEmpty());
}

TEST_F(SettingsFileTest, TheTraceSumsUpSkippedLinesAfterTheFirstFew) {
    QByteArray file;
    for (int i = 0; i < 500; ++i) file += "SetParameter=Nonsense, FE1\r\n";
    file += "SetParameter=OSD Timeout, 7144\r\n";
    testsupport::WriteFile(InFolder("Settings.txt"), file);
    RestoreAllSettings();
    EXPECT_EQ(sim_->value("71"), "44");
    const QString trace = SCL().D1.Text();
    EXPECT_EQ(trace.count("skipped (command FE is not a setting of ZIVO.ini)"), 10);
    EXPECT_TRUE(trace.contains("Settings.txt line 10 skipped"));
    EXPECT_FALSE(trace.contains("Settings.txt line 11 skipped"));
    EXPECT_TRUE(trace.contains("Settings.txt: 490 more lines skipped, the first of them line 11"));
    EXPECT_TRUE(prompts_->Last().endsWith(": 500 lines of Settings.txt skipped before sending (see Details)"));
}

// Cancel shows through the restore and ends it between two lines, also in a
// long run of lines that are skipped without sending anything.
TEST_F(SettingsFileTest, CancelIsReachableThroughALongRestore) {
    const struct {
        const char* name;
        QByteArray line;
    } cases[] = {
        {"lines that are sent", "SetParameter=OSD Timeout, 7144\r\n"},
        {"lines that are skipped", "SetParameter=Nonsense, FE1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file;
        for (int i = 0; i < 20000; ++i) file += c.line;
        testsupport::WriteFile(InFolder("Settings.txt"), file);
        SclWindow& w = SCL();
        bool clicked = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (clicked || w.cmdContinue.Visible() || !w.cmdCancel.Visible()) return;
            clicked = true;
            w.cmdCancel.PerformClick();
        });
        user.start(1);
        Sent();
        RestoreAllSettings();
        user.stop();
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(w.cmdCancel.Visible());
        EXPECT_TRUE(w.lblMessage.Caption().startsWith("The restore was cancelled: ")) << w.lblMessage.Caption().toStdString();
        EXPECT_LT(SetsOnly(Sent()).count(Set("71", "44")), 100);
        // No prompt: neither words of success nor a failure of the line the
        // click stopped.
        EXPECT_TRUE(prompts_->prompts.isEmpty()) << prompts_->prompts.join(" | ").toStdString();
    }
}

// Cancel while a line's command waits for a reply that does not come: the
// restore ends there with its cancel words. The command is not sent again
// after the tries of the exchange running, and the line it could not set is
// no failure to ask the user about: the user asked to stop. A line skipped
// before it was never sent.
TEST_F(SettingsFileTest, CancelWhileACommandWaitsInVainEndsWithTheCancelWordsAlone) {
    SclWindow& w = SCL();
    w.txtTO.SetText(testsupport::GenerousReplyLimit());
    testsupport::WriteFile(InFolder("Settings.txt"),
                           "SetParameter=OSD Timeout, 7141\r\n"
                           "SetParameter=OSD Timeout, 7142\r\n"
                           "SetParameter=Nonsense, FE1\r\n"
                           "SetParameter=OSD Timeout, 7143\r\n"  // both tries unanswered
                           "SetParameter=OSD Timeout, 7144\r\n"
                           "SetParameter=OSD Timeout, 7145\r\n");
    const int unanswered = sim_->commandsReceived() + 3;
    sim_->config().faults.noReplyTo = {unanswered, unanswered + 1};
    const testsupport::When cancel([&] { return sim_->commandsReceived() >= unanswered; },
                                   [&] { EXPECT_TRUE(testsupport::QueueClick(w.cmdCancel)); });
    const QString errorBefore = ErrorLine();
    Sent();
    RestoreAllSettings();
    ASSERT_TRUE(cancel.done);
    QStringList timeoutSets;
    for (const QString& set : SetsOnly(Sent()))
        if (set.contains("71(NUL)4")) timeoutSets << set;
    EXPECT_EQ(timeoutSets, (QStringList{Set("71", "41"), Set("71", "42"), Set("71", "43"), Set("71", "43")}));
    EXPECT_TRUE(w.lblMessage.Caption().startsWith(
        "The restore was cancelled: 3 of the 6 lines of Settings.txt were sent to the KTL6, 3 were not sent     "))
        << w.lblMessage.Caption().toStdString();
    EXPECT_TRUE(prompts_->prompts.isEmpty()) << prompts_->prompts.join(" | ").toStdString();
    EXPECT_EQ(ErrorLine(), errorBefore);
    EXPECT_FALSE(w.cmdCancel.Visible());
}

// A processor that answers each command 100 ms late, and a restore of 144
// lines: after ten of them the user clicks Cancel, or presses Escape, as the
// window system hands such input over (queued, while a command waits for its
// reply). The restore sends no line after the one on its way then, and its
// closing words say that it was cancelled and count the lines sent and not
// sent; they never say that all settings have been restored, and no prompt
// comes.
TEST_F(SettingsFileTest, CancelOrEscapeStopsASlowRestoreWithinTheCommandRunning) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        SetUp();
        plat::SetTimeScale(0.25);
        sim_->config().replyDelayMs = 400;  // 100 ms at this time scale
        constexpr int kLines = 144;
        QByteArray file;
        for (int i = 0; i < kLines; ++i) file += "SetParameter=OSD Timeout, 71" + QByteArray::number(10 + i % 50) + "\r\n";
        testsupport::WriteFile(InFolder("Settings.txt"), file);
        SclWindow& w = SCL();
        const auto setsOnTheLine = [this] { return static_cast<int>(port_->lineLog().count("\x02" "30" "06" "71")); };
        int setsAtClick = -1;
        const testsupport::When user([&] { return setsOnTheLine() >= 10; }, [&] {
            setsAtClick = setsOnTheLine();
            EXPECT_TRUE(escape ? testsupport::QueueKey(w, Qt::Key_Escape) : testsupport::QueueClick(w.cmdCancel));
        });
        // What the window reads again once the restore has ended need not be slow.
        const testsupport::When ended([&] { return w.lblMessage.Caption().startsWith("The restore was cancelled"); },
                                      [this] { sim_->config().replyDelayMs = 0; });
        port_->clearLineLog();
        const QString errorBefore = ErrorLine();
        RestoreAllSettings();
        ASSERT_GE(setsAtClick, 1);
        ASSERT_LT(setsAtClick, kLines);  // the restore still ran
        const int sets = setsOnTheLine();
        // The set on its way when the click came may still be answered, and
        // one more may have gone out just before the click was queued.
        EXPECT_LE(sets, setsAtClick + 1);
        const QString words = QStringLiteral("The restore was cancelled: %1 of the %2 lines of Settings.txt were sent "
                                             "to the KTL6, %3 were not sent")
                                  .arg(sets)
                                  .arg(kLines)
                                  .arg(kLines - sets);
        EXPECT_TRUE(LogLines().contains(words + "     ")) << words.toStdString();
        EXPECT_TRUE(w.lblMessage.Caption().startsWith(words)) << w.lblMessage.Caption().toStdString();
        EXPECT_TRUE(prompts_->prompts.isEmpty()) << prompts_->prompts.join(" | ").toStdString();
        EXPECT_EQ(ErrorLine(), errorBefore);  // no failure on the error line either
        EXPECT_FALSE(w.cmdCancel.Visible());
    }
}
