// Settings.txt: saving every setting by state and restoring it, against the
// processor emulator made to keep its picture settings per input.
#include "EmulatorFixture.h"
#include "control/ExitWindow.h"
#include "control/SettingsFile.h"
#include "platform/Program.h"

#include <QMap>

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
        // The emulator keeps one value per code; keep B0 and B5 per input by
        // swapping them as the input changes on the line.
        auto forward = port_->OnLineOutput;
        port_->OnLineOutput = [this, forward](const QByteArray& bytes) {
            line_ += bytes;
            int etx;
            while ((etx = line_.indexOf('\x03')) >= 0) {
                const QByteArray packet = line_.left(etx + 1);
                line_.remove(0, etx + 1);
                if (packet.mid(1, 2) == "30" && packet.mid(5, 2) == "4C") SwitchInput(packet.mid(8).split('\0').value(0));
            }
            forward(bytes);
        };
        sim_->setValue("4C", "1");
        input_ = "1";
        prompts_ = std::make_unique<controltest::PromptAnswerer>();
    }

    void SwitchInput(const QByteArray& input) {
        for (const char* code : {"B0", "B5"}) perInput_[input_][code] = sim_->value(code);
        input_ = input;
        for (const char* code : {"B0", "B5"}) sim_->setValue(code, perInput_[input_].value(code, "0"));
    }
    // Sets a value of one input directly on the emulator.
    void SetOnInput(const QByteArray& input, const QString& code, const QString& value) {
        if (input == input_) sim_->setValue(code, value);
        else perInput_[input][code] = value;
    }
    QString OnInput(const QByteArray& input, const QString& code) {
        return input == input_ ? sim_->value(code) : perInput_[input].value(code);
    }
    QByteArray SettingsFile() { return testsupport::ReadFile(InFolder("Settings.txt")); }

    QByteArray line_;
    QByteArray input_;
    QMap<QByteArray, QMap<QString, QString>> perInput_;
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
    EXPECT_TRUE(prompts_->prompts.last().startsWith("Breakpoint: All settings have been saved from the KTL6"));
}

TEST_F(SettingsFileTest, RoundTripRestoresEveryStatesValues) {
    SetOnInput("1", "B0", "50");
    SetOnInput("2", "B0", "60");
    sim_->setValue("71", "30");
    RefreshSettings(7);
    SCL().SSTab1.SetTab(1);  // the user is on input 2
    ASSERT_TRUE(SaveAllSettings());
    EXPECT_EQ(input_, "2");  // the selection was put back after the save

    SetOnInput("1", "B0", "10");
    SetOnInput("2", "B0", "11");
    sim_->setValue("71", "5");
    RestoreAllSettings();
    EXPECT_EQ(OnInput("1", "B0"), "50");
    EXPECT_EQ(OnInput("2", "B0"), "60");
    EXPECT_EQ(sim_->value("71"), "30");
    EXPECT_EQ(input_, "2");
    EXPECT_EQ(SCL().SSTab1.Tab(), 1);
    EXPECT_TRUE(prompts_->prompts.last().startsWith("Breakpoint: All settings have been restored to the KTL6"));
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
}

TEST_F(SettingsFileTest, LineWithFramingCharactersIsRefused) {
    // STX, ETX or NUL in a line would end its packet and start another
    // command: here one that puts the processor into standby.
    sim_->setValue("71", "30");
    const QByteArray smuggled = QByteArray("SetParameter=OSD Timeout, 7111\x02" "3005A1") + '\0' + "0" + '\0' + "\x03";
    for (const QByteArray& bad : {smuggled, QByteArray("SetParameter=OSD Timeout, 71") + '\0' + "12"}) {
        SCOPED_TRACE(ShowCtrlChars(QString::fromLatin1(bad)).toStdString());
        testsupport::WriteFile(InFolder("Settings.txt"), bad + "\r\nSetParameter=OSD Timeout, 7144\r\n");
        ASSERT_TRUE(sim_->poweredOn());
        Sent();
        RestoreAllSettings();
        EXPECT_TRUE(sim_->poweredOn());
        EXPECT_EQ(sim_->value("71"), "44");  // the good line still counts
        for (const QString& p : Sent()) EXPECT_FALSE(p.contains("A1")) << p.toStdString();
        EXPECT_TRUE(SCL().D1.Text().contains("Settings.txt line 1 skipped (" + kFramingCharRefusal + ")"));
        EXPECT_TRUE(LastErrorMessage.startsWith("Settings.txt line 1 skipped")) << LastErrorMessage.toStdString();
        sim_->setValue("71", "30");
    }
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
