// The settings grid and a value change over a real pseudo-terminal, the
// emulator at the far end, the program's own termios port at this end.
#include "ControlTestSupport.h"
#include "control/SettingsFile.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "startup/Startup.h"
#include "vidrex-sim/Processor.h"
#include "vidrex-sim/PtyLine.h"

using controltest::ControlTest;

TEST_F(ControlTest, RefreshChangeSaveAndRestoreOverAPseudoTerminal) {
    // Program time runs at a fifth, so a 250 ms limit from ZIVO.ini lasts 50 ms.
    plat::SetTimeScale(0.2);
    const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
    ReadCatalogue(ini);
    // Only one state row remains, Input 1 with its Level on B0, so the save writes just the one
    // line checked below.
    SettingsByState.Clear();
    ReadIniText("[SETTINGS BY STATE]\r\nInput 1 = 4C,1 : 4C,1 ; [Level:B0]\r\n", 2);
    vidrex::Config config;
    // The emulator starts powered on, since this test reaches the grid without a Connect click.
    config.poweredOn = true;
    config.baud = 38400;
    vidrex::Processor sim(config, vidrex::ParseCommandTable(QString::fromLatin1(ini)));
    vidrex::PtyLine line(sim);
    ASSERT_TRUE(line.open());
    // The pseudo-terminal appears in the program folder as ComPorts/COM1.
    ASSERT_TRUE(line.linkAs(InFolder("ComPorts/COM1")));

    ASSERT_NO_FATAL_FAILURE(OpenTermiosPortOnMainWindow(38400));
    SclWindow& w = SCL();
    controltest::PromptAnswerer prompts;

    sim.setValue("B5", "1");
    BuildSettingsGrid();
    RefreshSettings(7);
    const int row = LabelCommandMap[6];  // Noise Filter, sixth label of the top frame
    ASSERT_EQ(Commands[row].Name, "Noise Filter");
    EXPECT_EQ(w.lblSettingTop[6].Caption(), "Noise Filter=Low");

    // Clicking label 6 opens the list, and choosing index 3 sends the set at once, so B5 and the
    // caption both change without a refresh.
    lblSettingTop_MouseDown(6, 1, 0, 0, 0);
    w.lstSelect.SetListIndex(3);
    EXPECT_EQ(sim.value("B5"), "3");
    EXPECT_EQ(w.lblSettingTop[6].Caption(), "Noise Filter=High");

    sim.setValue("B0", "64");
    ASSERT_TRUE(SaveAllSettings());
    // Code and value are joined in the file, so B0 and 64 give B064.
    EXPECT_EQ(testsupport::ReadFile(InFolder("Settings.txt")), "SetState=Input 1,4C1; SetParameter=Level, B064\r\n");
    // B0 is changed after the save, so only the restore can put 64 back.
    sim.setValue("B0", "12");
    RestoreAllSettings();
    EXPECT_EQ(sim.value("B0"), "64");
    EXPECT_EQ(w.lblSettingTop[1].Caption(), "Brightness=64");
}

// A new user's road through the program: start, Connect, see every setting,
// change one, save, the value changes on the processor, restore.
TEST_F(ControlTest, StartConnectChangeSaveAndRestoreTheWholeRoad) {
    plat::SetTimeScale(0.05);
    const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
    // Written into the program folder for Main to read at start.
    testsupport::WriteFile(InFolder("ZIVO.ini"), ini);
    vidrex::Config config;
    config.model = "KTL8";
    config.firmware = "1.11";
    config.baud = 19200;
    // Not powered on here, so the Connect click must bring PowerState to ON.
    vidrex::Processor sim(config, vidrex::ParseCommandTable(QString::fromLatin1(ini)));
    vidrex::PtyLine line(sim);
    ASSERT_TRUE(line.open());
    ASSERT_TRUE(line.linkAs(InFolder("ComPorts/COM1")));
    controltest::PromptAnswerer prompts;

    Main();
    ASSERT_FALSE(plat::ProgramEnding());
    SclWindow& w = SCL();
    w.txtTO.SetText(testsupport::GenerousReplyLimit());  // ZIVO.ini's 250 ms are 12.5 ms here
    w.chkConfirm.SetValue(0);
    w.cmdOpen.PerformClick();
    ASSERT_EQ(PowerState, "ON") << w.lblMessage.Caption().toStdString();
    EXPECT_EQ(w.txtPort.Text(), "COM1");
    // Every command with a label that is not write-only must show a value after Connect; Group 1
    // is the top frame, 2 the middle frame and any other group the bottom frame.
    for (const CommandRecord& row : Commands) {
        if (row.LabelIndex == 0 || row.WriteOnly) continue;
        auto& labels = row.Group == 1 ? w.lblSettingTop : row.Group == 2 ? w.lblSettingMid : w.lblSettingBtm;
        const QString caption = labels[row.LabelIndex].Caption();
        EXPECT_TRUE(caption.startsWith(row.Name + "=") && caption != row.Name + "=N/A") << caption.toStdString();
    }

    lblSettingTop_MouseDown(1, 1, 0, 0, 0);  // Brightness
    // Cleared first, so that the typed 64 and Return make up the whole entry.
    w.txtValEnter.SetText("");
    w.txtValEnter.TypeText("64\r");
    EXPECT_EQ(w.lblSettingTop[1].Caption(), "Brightness=64");
    w.cmdSave.PerformClick();
    EXPECT_TRUE(testsupport::ReadFile(InFolder("Settings.txt")).contains("SetParameter=Brightness, B064\r\n"));

    // The Refresh All click reads 12 back before the restore puts 64 back on the processor and in
    // the label.
    sim.setValue("B0", "12");
    w.cmdRefreshAll.PerformClick();
    EXPECT_EQ(w.lblSettingTop[1].Caption(), "Brightness=12");
    w.cmdRestore.PerformClick();
    EXPECT_EQ(sim.value("B0"), "64");
    EXPECT_EQ(w.lblSettingTop[1].Caption(), "Brightness=64");
}
