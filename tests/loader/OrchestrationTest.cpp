// Before and after the load: the speed question, the file choice, the search
// after the reboot, the speed put back, defaults and saved settings.
#include "LoaderFixture.h"
#include "common/FileSizeLimit.h"
#include "common/PromptAnswerer.h"
#include "control/UserLevelLayout.h"
#include "startup/Startup.h"

#include <optional>

using namespace loadertest;

TEST_F(LoaderEmulatorTest, CancelledSpeedQuestionEndsBeforeTheFileBox) {
    StartProcessor();
    SclWindow& w = SCL();
    w.chkConfirm.SetValue(1);
    w.txtxfrspeed.SetText("57600");
    testsupport::PromptAnswerer answers;
    answers.cancelOn = "Speed is";
    EXPECT_EQ(PrepareAndLoadFirmware(false), -3);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_EQ(answers.prompts[0].toStdString(),
              "Confirm Operation: KTL6 Speed is 19200, Setting the KTL6 baud rate to 57600");
    EXPECT_TRUE(testsupport::Dialogs().shown.empty());
    EXPECT_FALSE(Packets().join("").contains("A3"));
    EXPECT_EQ(LDR().cmdStart.Caption(), "Start");
}

TEST_F(LoaderEmulatorTest, CancelledFileBoxShowsNothingAfterIt) {
    StartProcessor();
    testsupport::Dialogs().QueueCancel();
    LDR().cmdStart.PerformClick();
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
    EXPECT_FALSE(SCL().lblMessage.Caption().contains("Load"));
    EXPECT_EQ(sim_->filesLoaded(), 0);
    EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal);
    // A processor already at the transfer speed was not asked to change it.
    EXPECT_FALSE(Packets().join("").contains("A3"));
}

TEST_F(LoaderEmulatorTest, SpeedPutBackOnlyWhenConfirmed) {
    for (bool confirm : {false, true}) {
        config_.baud = 57600;
        StartProcessor();
        SclWindow& w = SCL();
        w.chkConfirm.SetValue(1);
        w.txtOrigSpeed.SetText("19200");
        w.txtCrntSpeed.SetText("57600");
        // The processor answers at the first speed tried: this test is about
        // the question after the search, not the search's silent speeds.
        w.lstRate.Clear();
        for (const char* rate : {"?????", "57600", "19200"}) w.lstRate.AddItem(rate);
        testsupport::PromptAnswerer answers;
        if (!confirm) answers.cancelOn = "Baud rate";
        EXPECT_TRUE(AsTheLoad([&] { return ReconnectAfterReboot(); }));
        ASSERT_EQ(answers.prompts.size(), 1);
        EXPECT_EQ(answers.prompts[0].toStdString(),
                  "Confirm Operation: Should the Baud rate be Back to the original from 57600 baud");
        EXPECT_EQ(sim_->baud(), confirm ? 19200 : 57600);
        EXPECT_EQ(DeviceState, "IDLE");
        EXPECT_FALSE(w.tmrFindKTL6.Enabled());
    }
}

TEST_F(LoaderEmulatorTest, ProcessorNotFoundAfterTheReboot) {
    config_.baud = 9600;
    config_.a3AnswerAtNewSpeed = true;
    StartProcessor();
    SCL().lstRate.Clear();
    for (const char* rate : {"?????", "19200", "57600"}) SCL().lstRate.AddItem(rate);
    EXPECT_FALSE(AsTheLoad([&] { return ReconnectAfterReboot(); }));
    EXPECT_TRUE(SCL().lblMessage.Caption().startsWith("Communications was not re-established with the KTL6"));
    EXPECT_EQ(DeviceState, "?????");
}

TEST_F(LoaderEmulatorTest, DefaultsAfterTheLoadByCommandOrMenuNotInSimulation) {
    struct Case {
        const char* firmware;
        bool simulate;
        bool command, menu;
    };
    const Case cases[] = {{"1.11", false, true, false}, {"1.10", false, false, true}, {"1.11", true, false, false}};
    for (const Case& c : cases) {
        config_.firmware = c.firmware;
        StartProcessor();
        SclWindow& w = SCL();
        w.chkDefaults.SetValue(1);
        w.chkSim.SetValue(c.simulate ? 1 : 0);
        port_->clearLineLog();
        AsTheLoad([&] { return FinishFirmwareLoad(0); });
        plat::WaitFor([this] { return port_->outBufferCount() == 0; }, 1000);
        const QStringList packets = Packets();
        EXPECT_EQ(packets.contains(Set("AC", "1")), c.command) << c.firmware << c.simulate;
        EXPECT_EQ(packets.contains(Set("A2", "5")), c.menu) << c.firmware << c.simulate;
        if (c.menu) {
            EXPECT_EQ(sim_->defaultsRestored(), 1);
        }
    }
}

TEST_F(LoaderEmulatorTest, SavedSettingsGoBackEvenWhenTheProcessorIsNotFound) {
    StartProcessor();
    SclWindow& w = SCL();
    w.chkSaveRestore.SetValue(1);
    // The sample catalogue has settings to save: a box that does not tick is
    // a fault of the set-up, not a reason to pass.
    ASSERT_EQ(w.chkSaveRestore.Value(), 1);
    w.lstRate.Clear();
    w.lstRate.AddItem("?????");  // nothing to search: the processor is not found
    AsTheLoad([&] { return FinishFirmwareLoad(0); });
    EXPECT_EQ(DeviceState, "?????");
    // Restoring without a settings file says so on the error line.
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("There is no 'Settings' file (settings.txt) to restore from"));
}

// The settings restored after a load are those saved before it: a save that
// failed used to let the load go on and an older Settings.txt come back. The
// advice names only what the window offers: after a connection at the
// advanced level "Save Settings" is ticked and cannot be changed.
TEST_F(LoaderEmulatorTest, ALoadDoesNotStartWhenTheSettingsWereNotSaved) {
    StartProcessor();
    SclWindow& w = SCL();
    for (const bool connectedAdvanced : {false, true}) {
        w.chkSaveRestore.SetValue(1);
        ASSERT_EQ(w.chkSaveRestore.Value(), 1) << connectedAdvanced;
        if (connectedAdvanced) ArrangeForUserLevel(0);  // as every connection at that level does
        ASSERT_EQ(w.chkSaveRestore.Enabled(), !connectedAdvanced);
        testsupport::PromptAnswerer answers;
        Write("Settings.txt", "SetParameter=OSD Timeout, 7112\r\n");
        bool ready;
        {
            testsupport::FileSizeLimit limit(40);
            ready = AsTheLoad([&] { return CheckReadyToLoad(); });
        }
        EXPECT_FALSE(ready);
        const QString advice = LDR().lblMessage.Caption();
        EXPECT_TRUE(advice.startsWith("The load has not started: the settings were not saved (the main window's "
                                      "message line says why); press Start again once they can be saved"))
            << advice.toStdString();
        EXPECT_EQ(advice.contains("untick 'Save Settings'"), !connectedAdvanced) << advice.toStdString();
        EXPECT_EQ(Read("Settings.txt"), "SetParameter=OSD Timeout, 7112\r\n");
        // With room for the file the load may go on.
        EXPECT_TRUE(AsTheLoad([&] { return CheckReadyToLoad(); }));
    }
}

TEST_F(LoaderEmulatorTest, SecondStartBeforeTheLoopIsIgnored) {
    StartProcessor();
    SclWindow& w = SCL();
    w.chkConfirm.SetValue(1);
    Firmware("fw.yrt", 100);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    When ready([&w] { return w.cmdContinue.Visible() && w.lblMessage.Caption().contains("Ready to load"); }, [&w] {
        EXPECT_EQ(LDR().cmdStart.Caption(), "Start");
        LDR().cmdStart.PerformClick();  // would start a second load inside the first
        w.cmdCancel.PerformClick();
    });
    LDR().cmdStart.PerformClick();
    EXPECT_TRUE(ready.done);
    EXPECT_EQ(testsupport::Dialogs().shown.size(), 1u);
    EXPECT_EQ(sim_->filesLoaded(), 0);
    EXPECT_FALSE(LoadRunning);
}

// At the beginner level a load that keeps the settings stops at two
// breakpoints in the narrow main window; the user answers both there.
TEST_F(LoaderEmulatorTest, BeginnerAnswersTheBreakpointsOfALoadThatKeepsTheSettings) {
    // Not about the transfer's watchdog: a loaded machine must not make the
    // boot loader seem quiet.
    plat::SetTimeScale(0.1);
    StartProcessor();
    SclWindow& w = SCL();
    w.txtTO.SetText("2500");
    DebugMode = false;
    ArrangeMainForm();
    ArrangeForUserLevel(1);
    w.chkSaveRestore.SetValue(1);  // "Save Settings = True" in ZIVO.ini
    ASSERT_EQ(w.chkSaveRestore.Value(), 1);
    Firmware("fw.yrt", 300);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    testsupport::PromptAnswerer answers;
    LDR().cmdStart.PerformClick();
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_EQ(answers.prompts.filter("Breakpoint: All settings have been saved from the KTL6").size(), 1)
        << answers.prompts.join('\n').toStdString();
    EXPECT_EQ(answers.prompts.filter("Breakpoint: All settings have been restored to the KTL6").size(), 1)
        << answers.prompts.join('\n').toStdString();
    EXPECT_FALSE(plat::ProgramEnding());
}

// Start acts only where a click can do something: it is greyed while the
// load saves the settings before the file and puts them back after it, and
// its Abort is greyed while the file's failure prompt waits (Cancel answers
// that); during the file it is the Abort, and after the load Start again.
TEST_F(LoaderEmulatorTest, StartIsGreyedWhereAClickCouldDoNothing) {
    config_.loaderFailAt = 250;
    StartProcessor();
    SclWindow& w = SCL();
    w.chkSaveRestore.SetValue(1);
    ASSERT_EQ(w.chkSaveRestore.Value(), 1) << "the sample catalogue names settings to save";
    Firmware("fw.yrt", 500);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    testsupport::PromptAnswerer mainPrompts;
    LdrWindow& ldr = LDR();
    const auto usable = [&ldr] { return ldr.cmdStart.Widget()->isEnabled(); };
    const auto aroundTheFile = [&ldr] { return LoadRunning && ldr.cmdStart.Caption() == "Start"; };
    std::optional<bool> inSave, inFile, inPrompt, inPutBack;
    When save([&] { return aroundTheFile() && Packets().size() >= 2; }, [&] { inSave = usable(); });
    When file([] { return XfrPosition >= 100 && !LoaderFailed; }, [&] { inFile = usable(); });
    // The failure prompt is answered Continue, and the file then goes through
    // once the processor shows its boot loader again.
    When prompt([&ldr] { return ldr.cmdContinue.Visible() && ldr.lblMessage.Caption().contains("Transfer Failed"); },
                [&] {
                    inPrompt = usable();
                    sim_->config().loaderFailAt = -1;
                    ldr.cmdContinue.PerformClick();
                });
    When ready([&] {
        return prompt.done && ldr.cmdContinue.Visible() && ldr.lblMessage.Caption().startsWith("Breakpoint") &&
               sim_->mode() == vidrex::Processor::Mode::BootLoader;
    }, [&ldr] { ldr.cmdContinue.PerformClick(); });
    When putBack([&] { return ready.done && sim_->filesLoaded() == 1 && aroundTheFile(); }, [&] { inPutBack = usable(); });
    ldr.cmdStart.PerformClick();
    EXPECT_FALSE(LoadRunning);
    ASSERT_TRUE(save.done && file.done && prompt.done && putBack.done)
        << "moments reached: save " << save.done << ", file " << file.done << ", prompt " << prompt.done
        << ", put-back " << putBack.done << "; " << LDR().lblMessage.Caption().toStdString();
    EXPECT_EQ(inSave, false) << "Start took clicks during the load's own save";
    EXPECT_EQ(inFile, true) << "Abort was greyed during the file";
    EXPECT_EQ(inPrompt, false) << "Abort took clicks while the failure prompt waited";
    EXPECT_EQ(inPutBack, false) << "Start took clicks during the put-back";
    EXPECT_TRUE(usable()) << "Start stays greyed after the load";
}
