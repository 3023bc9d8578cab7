// The settings grid, value editors and direct commands against the
// processor emulator.
#include "EmulatorFixture.h"
#include "control/ValueEditors.h"
#include "loader/LdrWindow.h"
#include "startup/helpers/Helpers.h"

#include <algorithm>

using controltest::EmulatorTest;

namespace {

// Searches the catalogue from row 1 up to its upper bound and returns the first row with the name,
// or 0 when none has it.
int RowNamed(const QString& name) {
    for (int i = 1; i <= Commands.UBound(); ++i)
        if (Commands[i].Name == name) return i;
    return 0;
}

// Chooses the label array by the row's group (1 top, 2 middle, any other bottom) and indexes it by
// the row's label index. A name not in the catalogue gives row 0.
plat::Label& LabelOf(const QString& name) {
    const CommandRecord& row = Commands[RowNamed(name)];
    SclWindow& w = SCL();
    auto& labels = row.Group == 1 ? w.lblSettingTop : row.Group == 2 ? w.lblSettingMid : w.lblSettingBtm;
    return labels[row.LabelIndex];
}

}  // namespace

TEST_F(EmulatorTest, RefreshShowsEveryValueOfTheSampleCatalogueAndSetsNothing) {
    BuildSettingsGrid();
    // The selections first: the processor keeps settings per input, output
    // type and profile.
    sim_->setValue("4C", "3");
    sim_->setValue("E1", "2");
    sim_->setValue("60", "1");
    sim_->setValue("E0", "1");
    sim_->setValue("B0", "42");
    sim_->setValue("B5", "2");
    sim_->setValue("6A", "150");
    sim_->setValue("77", "Q");
    // Drops the packets logged so far, so the later Sent() holds only what the refresh sends.
    Sent();
    RefreshSettings(7);

    SclWindow& w = SCL();
    EXPECT_EQ(LabelOf("Brightness").Caption(), "Brightness=42");
    EXPECT_EQ(LabelOf("Noise Filter").Caption(), "Noise Filter=Medium");
    EXPECT_EQ(LabelOf("Output Delay").Caption(), "Output Delay=150");
    EXPECT_EQ(LabelOf("Unit ID").Caption(), "Unit ID=Q");
    EXPECT_EQ(LabelOf("Model").Caption(), "Model=KTL6");
    EXPECT_EQ(LabelOf("Firmware").Caption(), "Firmware=1.10");
    EXPECT_EQ(LabelOf("Test Pattern").Caption(), "Test Pattern");  // write-only: never asked
    // Selection 4C at 3 shows as tab 2, while E1 at 2 and E0 at 1 show as the same list indexes.
    EXPECT_EQ(w.SSTab1.Tab(), 2);
    EXPECT_EQ(w.lstPreset.ListIndex(), 2);
    EXPECT_TRUE(w.optAnalog.Value());
    EXPECT_EQ(w.lstProfile.ListIndex(), 1);
    EXPECT_FALSE(w.lblWait.Visible());

    // Every shown setting has its value, and only queries went out: one per
    // readable label plus the four selections.
    int readable = 0;
    // Rows with label index 0 have no label in the grid, and write-only rows are never queried, so
    // neither is counted.
    for (const CommandRecord& row : Commands) {
        if (row.LabelIndex == 0) continue;
        const QString caption = LabelOf(row.Name).Caption();
        if (row.WriteOnly) continue;
        ++readable;
        EXPECT_TRUE(caption.startsWith(row.Name + "=")) << caption.toStdString();
        EXPECT_NE(caption, row.Name + "=N/A") << caption.toStdString();
    }
    const QStringList sent = Sent();
    // One query per readable label, plus one for each of the four selections.
    EXPECT_EQ(sent.size(), readable + 4);
    for (const QString& p : sent) EXPECT_TRUE(p.startsWith("(STX)20")) << p.toStdString();
    // The selections are read first, in the order 4C, E1, 60, E0, before any setting.
    EXPECT_EQ(sent.mid(0, 4), (QStringList{Query("4C"), Query("E1"), Query("60"), Query("E0")}));
}

TEST_F(EmulatorTest, ChangeByTextSendsTheValuePaddedToTheDecimalsThenAsks) {
    BuildSettingsGrid();
    SclWindow& w = SCL();
    struct Case { QString name, typed, sent, caption; };
    // The last case runs after the first: 250 goes out, yet the label still reads 77, the value
    // the first case left.
    const Case cases[] = {
        {"Brightness", "77", "77", "Brightness=77"},
        {"Input Gamma", "1", "1.00", "Input Gamma=1.00"},
        {"Input Gamma", "0.9", "0.90", "Input Gamma=0.90"},
        {"Black Offset", "1.125", "1.125", "Black Offset="},  // sent as typed; the processor refuses it
        {"Brightness", "250", "250", "Brightness=77"},        // out of range: still sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.typed.toStdString());
        plat::Label& label = LabelOf(c.name);
        const int group = Commands[RowNamed(c.name)].Group;
        // A left press on the label opens the entry frame. Any group other than 1 goes through the
        // middle grid's handler.
        if (group == 1) lblSettingTop_MouseDown(label.Index(), 1, 0, 0, 0);
        else lblSettingMid_MouseDown(label.Index(), 1, 0, 0, 0);
        ASSERT_TRUE(w.frmEnter.Visible());
        Sent();
        // Emptying the field keeps an earlier case's text from joining the new value. The carriage
        // return submits it.
        w.txtValEnter.SetText("");
        w.txtValEnter.TypeText(c.typed + "\r");
        const QString code = Commands[RowNamed(c.name)].Code;
        // Exactly one set with the padded value, then one query of the same code.
        EXPECT_EQ(Sent(), (QStringList{Set(code, c.sent), Query(code)}));
        EXPECT_FALSE(w.frmEnter.Visible());
        // A caption of only the name and "=" marks a case whose shown value is not checked.
        if (!c.caption.endsWith("=")) {
            EXPECT_EQ(label.Caption(), c.caption);
        }
    }
}

TEST_F(EmulatorTest, ChangeByListSendsTheItemsValue) {
    BuildSettingsGrid();
    SclWindow& w = SCL();
    plat::Label& label = LabelOf("Aspect Ratio");
    lblSettingTop_MouseDown(label.Index(), 1, 0, 0, 0);
    ASSERT_TRUE(w.frmSelect.Visible());
    EXPECT_EQ(w.lstSelect.List(1), "4:3, Stretch");
    Sent();
    // Choosing index 4 alone sends the set with value 4. The query that follows brings the caption
    // "Anamorphic".
    w.lstSelect.SetListIndex(4);
    EXPECT_EQ(Sent(), (QStringList{Set("B8", "4"), Query("B8")}));
    EXPECT_EQ(label.Caption(), "Aspect Ratio=Anamorphic");
    // The emulator's own store confirms the value arrived, not only the packet log.
    EXPECT_EQ(sim_->value("B8"), "4");
    EXPECT_FALSE(w.frmSelect.Visible());
}

TEST_F(EmulatorTest, AnErrorReplyShowsNotAvailableAndATimeOutNothing) {
    CommandRecord ghost;
    ghost.Name = "Ghost";
    ghost.Code = "FE";  // unknown to the processor: error 3
    ghost.IsRange = true;
    ghost.Group = 3;
    Commands.Add(ghost);
    BuildSettingsGrid();
    RefreshSettings(4);
    EXPECT_EQ(LabelOf("Ghost").Caption(), "Ghost=N/A");

    // Leaves unanswered the next command the emulator receives, which is the first query of the
    // second refresh.
    sim_->config().faults.noReplyTo = {sim_->commandsReceived() + 1};
    SCL().txtTO.SetText("10000");  // the time-out waited out: 500 ms
    RefreshSettings(4);
    // The first query of the group timed out: name and "=" only.
    const auto first = std::find_if(Commands.begin(), Commands.end(),
                                     [](const CommandRecord& row) { return row.Group == 3 && row.LabelIndex == 1; });
    ASSERT_NE(first, Commands.end());
    // A timed-out query leaves the name and "=" only, where an error reply gave "N/A".
    EXPECT_EQ(LabelOf(first->Name).Caption(), first->Name + "=");
}

TEST_F(EmulatorTest, UserChangesOfInputOutputAndPresetSendOnceAndRefreshedSelectionsSendNothing) {
    BuildSettingsGrid();
    SclWindow& w = SCL();
    // Output type 2 before the refresh, so the window starts on digital and choosing analog is a
    // real change.
    sim_->setValue("60", "2");
    RefreshSettings(7);
    // Keeps only set packets, since a user change may be followed by queries this test does not
    // count.
    auto sets = [](const QStringList& sent) {
        QStringList out;
        for (const QString& p : sent)
            if (p.startsWith("(STX)30")) out << p;
        return out;
    };
    Sent();
    // Tab 4 sends 4C with 5, the reverse of the refresh's 4C value 3 showing tab 2.
    w.SSTab1.SetTab(4);
    EXPECT_EQ(sets(Sent()), QStringList{Set("4C", "5")});
    EXPECT_EQ(sim_->value("4C"), "5");
    EXPECT_EQ(w.SSTab1.Tab(), 4);

    w.optAnalog.SetValue(true);
    EXPECT_EQ(sets(Sent()), QStringList{Set("60", "1")});
    w.optDigital.SetValue(true);
    EXPECT_EQ(sets(Sent()), QStringList{Set("60", "2")});

    w.lstPreset.SetListIndex(3);
    EXPECT_TRUE(Sent().isEmpty());  // a selection alone sends nothing
    // The double click sends the selected index 3 as E1.
    w.lstPreset.PerformDblClick();
    EXPECT_EQ(sets(Sent()), QStringList{Set("E1", "3")});
    w.lstPreset.SetListIndex(5);
    // Compared unfiltered: the save sends exactly one packet and no query.
    w.cmdSaveAs.PerformClick();
    EXPECT_EQ(Sent(), QStringList{Set("53", "1")});
    w.lstProfile.SetListIndex(0);
    w.cmdSaveAs2.PerformClick();
    EXPECT_EQ(Sent(), QStringList{Set("52", "1")});
}

TEST_F(EmulatorTest, BootLoaderChoiceMovesThePortAndOpensTheLoaderWindow) {
    AddBootLoaderSetting("Go Update");
    BuildSettingsGrid();
    SclWindow& w = SCL();
    // The speed the port moves to after the boot-loader choice, checked below as the port's baud
    // rate.
    w.txtxfrspeed.SetText("57600");
    lblSettingBtm_MouseDown(LabelOf("Go Update").Index(), 1, 0, 0, 0);
    Sent();
    // Index 0 is the setting's only item, whose value is 1.
    w.lstSelect.SetListIndex(0);
    EXPECT_EQ(Sent(), QStringList{Set("AD", "1")});
    EXPECT_EQ(port_->baudRate(), 57600);
    EXPECT_TRUE(LDR().Visible());
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("System is Going to YRT Loader"));
}

TEST_F(EmulatorTest, RebootChoiceWaitsThenProbesTheSpeedFoundAtConnectionByValue) {
    BuildSettingsGrid();
    SclWindow& w = SCL();
    // A speed list in another order than the speed table: the probe must
    // still try 19200, not whatever stands at its table position.
    w.lstRate.Clear();
    for (const char* rate : {"?????", "4800", "9600", "19200", "57600"}) w.lstRate.AddItem(rate);
    plat::Label& label = LabelOf("Video Standard");
    struct Case { QString origSpeed, crntSpeed, state, caption; bool error; };
    // The emulator runs at 19200. The first case probes the speed found at connection and is
    // answered. The second probes 57600, gets no answer, and ends not connected.
    for (const Case& c : {Case{"19200", "19200", "Powered", "Video Standard=PAL", false},
                          Case{"57600", "", "Not Connected", "Video Standard=", true}}) {
        SCOPED_TRACE(c.origSpeed.toStdString());
        w.txtOrigSpeed.SetText(c.origSpeed);
        // Cleared so the message checks read only this case's outcome.
        w.lblMessage.SetCaption("");
        lblSettingBtm_MouseDown(label.Index(), 1, 0, 0, 0);
        ASSERT_TRUE(w.frmSelect.Visible());
        // What the wait label says while the program waits for the reboot.
        QStringList waitCaptions;
        // The 1 ms watch fires only while the event loop runs inside the selection below. It
        // records each distinct wait caption and is stopped right after.
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (w.lblWait.Visible() && !waitCaptions.contains(w.lblWait.Caption())) waitCaptions << w.lblWait.Caption();
        });
        watch.start();
        Sent();
        // Index 1 sends 7A with 1, the reboot.
        w.lstSelect.SetListIndex(1);
        watch.stop();
        const QStringList sent = Sent();
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.first(), Set("7A", "1"));
        EXPECT_TRUE(sent.contains(Query("A1")));  // the probe
        EXPECT_TRUE(waitCaptions.contains("WAIT - Rebooting")) << waitCaptions.join(", ").toStdString();
        EXPECT_FALSE(w.lblWait.Visible());
        // Afterwards the wait label is hidden again, its caption back to the processing text.
        EXPECT_EQ(w.lblWait.Caption(), "WAIT - Processing");
        EXPECT_EQ(w.txtCrntSpeed.Text(), c.crntSpeed);
        EXPECT_EQ(w.txtState.Text(), c.state);
        EXPECT_EQ(w.lblMessage.Caption().startsWith("The KTL6 did not answer at 57600 Baud after the reboot"), c.error)
            << w.lblMessage.Caption().toStdString();
        EXPECT_FALSE(w.lblMessage.Caption().startsWith("System is Rebooting"));
        // Read again once the processor answered; without an answer no value
        // from before the reboot stays.
        EXPECT_EQ(label.Caption(), c.caption);
        EXPECT_FALSE(w.frmSelect.Visible());
        // The failed case can leave the port closed. It is reopened at 19200, so the next case
        // starts connected.
        if (!w.P1().portOpen()) {
            const testsupport::TestsOwnLineWork reopen;
            w.P1().setSettings("19200,n,8,1");
            ASSERT_TRUE(w.P1().open());
        }
    }
}
