/*
 * Tests of the main window returned by SCL(): check boxes that rule each other out, prompts
 * answered by button and by key, and the keyword tables that enable and disable buttons.
 * Breakpoint and ConfirmOperation wait until they are answered, so each answer is set up
 * beforehand as a testsupport::When, which acts once its condition holds during that wait.
 */
#include "common/TestSupport.h"
#include "common/When.h"
#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "control/UserLevelLayout.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/Startup.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

TEST(SclWindow, RestoreDefaultsAndSaveSettingsExcludeEachOther) {
    SclWindow& w = SCL();
    w.chkDefaults.SetValue(1);  // set by the program: acts as a click
    // Checking chkDefaults disables chkSaveRestore and clears it, and clearing chkDefaults enables
    // it again; the same holds the other way round.
    EXPECT_FALSE(w.chkSaveRestore.Enabled());
    EXPECT_EQ(w.chkSaveRestore.Value(), 0);
    w.chkDefaults.SetValue(0);
    EXPECT_TRUE(w.chkSaveRestore.Enabled());
    w.chkSaveRestore.SetValue(1);
    EXPECT_FALSE(w.chkDefaults.Enabled());
    w.chkSaveRestore.SetValue(0);
    EXPECT_TRUE(w.chkDefaults.Enabled());
}

TEST(SclWindow, SimulateSetsTheMessageSuffix) {
    SclWindow& w = SCL();
    w.chkSim.SetValue(1);
    EXPECT_EQ(MessageSuffix, " (Simulation Mode)");
    w.chkSim.SetValue(0);
    EXPECT_EQ(MessageSuffix, "");
}

TEST(SclWindow, AFrameClickHidesTheValuePopups) {
    SclWindow& w = SCL();
    w.Show();
    for (plat::Frame* f : {&w.FrameTop, &w.FrameMid, &w.FrameBtm}) {
        // Both popups are shown again before each frame's click, so each of the three frames must
        // hide them on its own.
        w.frmEnter.SetVisible(true);
        w.frmSelect.SetVisible(true);
        f->PerformClick();
        EXPECT_FALSE(w.frmEnter.Visible());
        EXPECT_FALSE(w.frmSelect.Visible());
    }
}

// A breakpoint and a confirmation on the main window are answered by
// clicking their buttons, at both user levels: the beginner's narrow window
// must show them too.
TEST(SclWindow, PromptButtonsAnswerAtBothUserLevels) {
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    plat::SetTimeScale(0.02);
    SclWindow& w = SCL();
    ArrangeMainForm();
    w.Show();
    // Each call returns a watcher that clicks the button once it shows; assigning a new one to
    // answer destroys the watcher of the prompt already answered.
    const auto click = [](plat::CommandButton& button) {
        return std::make_unique<testsupport::When>([&button] { return button.Visible(); },
                                                   [&button] { button.PerformClick(); });
    };
    for (const int level : {1, 0}) {
        ArrangeForUserLevel(level);
        auto answer = click(w.cmdContinue);
        Breakpoint("All settings have been saved from the KTL8");
        // Breakpoint returns only after Continue, which is hidden again by then.
        EXPECT_FALSE(w.cmdContinue.Visible()) << level;
        answer = click(w.cmdCancel);
        // Cancel answers false and Continue answers true.
        EXPECT_FALSE(ConfirmOperation("Could not Restore the Input 1", false, true)) << level;
        answer = click(w.cmdContinue);
        EXPECT_TRUE(ConfirmOperation("Could not Restore the Input 1", false, true)) << level;
        EXPECT_FALSE(plat::ProgramEnding()) << level;
    }
}

// The prompt's Continue takes the focus, so Return answers it; Escape
// answers Cancel where the prompt has one.
TEST(SclWindow, PromptsAnswerReturnAndEscape) {
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    plat::SetTimeScale(0.02);
    SclWindow& w = SCL();
    w.Show();
    const auto press = [&w](Qt::Key key) {
        return std::make_unique<testsupport::When>([&w] { return w.cmdContinue.Visible(); }, [&w, key] {
            testsupport::PressKey(w, key);
            // A key that leaves the prompt showing is reported, and the program is ended rather
            // than left at a prompt nobody answers.
            if (w.cmdContinue.Visible()) {
                ADD_FAILURE() << "the key left the prompt waiting";
                plat::EndProgram(1);
            }
        });
    };
    auto answer = press(Qt::Key_Return);
    Breakpoint("All settings have been restored to the KTL8");
    answer = press(Qt::Key_Escape);
    EXPECT_FALSE(ConfirmOperation("Could not Restore the Input 1", false, true));
    // Key_Enter is the keypad's Enter; it answers Continue just as Return does.
    answer = press(Qt::Key_Enter);
    EXPECT_TRUE(ConfirmOperation("Could not Restore the Input 1", false, true));
    // A breakpoint has no Cancel: Escape leaves it waiting for Continue.
    bool stillWaiting = false;
    // Presses Escape, records whether the breakpoint still waits, then clicks Continue so that
    // Breakpoint returns.
    const testsupport::When escape([&w] { return w.cmdContinue.Visible(); }, [&] {
        testsupport::PressKey(w, Qt::Key_Escape);
        stillWaiting = w.cmdContinue.Visible();
        w.cmdContinue.PerformClick();
    });
    Breakpoint("here");
    EXPECT_TRUE(stillWaiting);
    EXPECT_FALSE(plat::ProgramEnding());
}

// Where the frames, lines and labels stand is seen in the grid's placement
// and in the fit of every control; here, what the tab strip offers.
TEST(SclWindow, BeforeAConnectionTheInputTabsEndWithSdi) {
    SclWindow& w = SCL();
    EXPECT_EQ(w.SSTab1.Tabs(), 12);
    EXPECT_EQ(w.SSTab1.TabCaption(11), "S D I");
}

TEST(SclWindow, SaveBeforeAnyConnectionNamesTheModelTwice) {
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    DeviceState = "?????";
    SclWindow& w = SCL();
    w.DeviceModel.SetText("KTL8");
    w.Show();
    w.cmdSave.PerformClick();  // no processor in this build of the test
    // The model from DeviceModel appears twice: once as the device to power up and once before its
    // state.
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("Unable to locate or Power UP the KTL8, KTL8 state = "));
}

TEST(SclWindow, ClosingTheMainWindowEndsTheProgram) {
    SCL().Show();
    SCL().UserClose();
    EXPECT_TRUE(plat::ProgramEnding());
}

TEST(ButtonKeywords, EnableAndDisableByKeywordTable) {
    SclWindow& w = SCL();
    // The twelve buttons the keyword tables act on, in the order enabledNames reports them.
    auto all = [&] {
        return std::vector<plat::CommandButton*>{&w.cmdOpen,     &w.cmdStart,    &w.cmdEnd,     &w.cmdSupport,
                                                 &w.cmdDecodeIR, &w.cmdDebugger, &w.cmdAdvanced, &w.cmdSave,
                                                 &w.cmdRestore,  &w.cmdRefreshAll, &w.cmdSaveAs, &w.cmdSaveAs2};
    };
    auto enabledNames = [&] {
        QStringList names;
        for (plat::CommandButton* b : all())
            if (b->Enabled()) names << b->Name();
        return names;
    };
    auto setAll = [&](bool on) {
        for (plat::CommandButton* b : all()) b->SetEnabled(on);
    };

    setAll(true);
    // DisableButtons("ALL") still leaves five enabled: Open, Support, Decode IR, Debugger and
    // Advanced.
    DisableButtons("ALL");
    EXPECT_EQ(enabledNames(), (QStringList{"cmdOpen", "cmdSupport", "cmdDecodeIR", "cmdDebugger", "cmdAdvanced"}));

    setAll(true);
    DisableButtons("SAVEAS");  // also holds SAVE
    EXPECT_FALSE(w.cmdSave.Enabled());
    EXPECT_FALSE(w.cmdSaveAs.Enabled());
    // SaveAs2 is not held in SAVEAS, so it stays enabled.
    EXPECT_TRUE(w.cmdSaveAs2.Enabled());

    setAll(false);
    UserLevel = 0;
    // At user level 0, SAVEAS2 holds SAVE and SAVEAS as well, so all three save buttons come on.
    EnableButtons("SAVEAS2");
    EXPECT_EQ(enabledNames(), (QStringList{"cmdSave", "cmdSaveAs", "cmdSaveAs2"}));

    setAll(false);
    // Keywords match regardless of case, and one string may name several, separated by a space.
    EnableButtons("open end");
    EXPECT_EQ(enabledNames(), (QStringList{"cmdOpen", "cmdEnd"}));

    setAll(false);
    EnableButtons("FIRMWARE");  // holds "IR"
    EXPECT_EQ(enabledNames(), QStringList{"cmdDecodeIR"});

    setAll(false);
    UserLevel = 1;
    // At user level 1, ALL enables seven buttons but none of Save, Restore, Refresh All and the
    // two Save As buttons.
    EnableButtons("ALL");
    EXPECT_EQ(enabledNames(), (QStringList{"cmdOpen", "cmdStart", "cmdEnd", "cmdSupport", "cmdDecodeIR",
                                           "cmdDebugger", "cmdAdvanced"}));
}

TEST(ButtonKeywords, EnablingAHiddenButtonLeavesItHidden) {
    SclWindow& w = SCL();
    w.cmdDebugger.SetVisible(false);
    EnableButtons("DEBUG");
    EXPECT_TRUE(w.cmdDebugger.Enabled());
    // Enabling changes Enabled only; the button's visibility stays as it was.
    EXPECT_FALSE(w.cmdDebugger.Visible());
}
