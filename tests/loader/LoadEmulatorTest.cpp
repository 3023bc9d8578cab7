// Firmware loads against the processor emulator: update mode by command and
// by menu, the block transfer with its prompts, aborts, the watchdog, the
// restart file across several files, and the whole Start click.
#include "LoaderFixture.h"

#include "link/LineOwner.h"
#include "loader/RsWindow.h"

#include <QRegularExpression>
#include <utility>

using namespace loadertest;

namespace {
bool Contains(const QStringList& packets, const QString& packet) { return packets.contains(packet); }
}  // namespace

TEST_F(LoaderEmulatorTest, UpdateCommandByModelAndVersion) {
    const struct { const char* model; const char* firmware; bool command; } cases[] = {
        {"KTL6", "1.10", false}, {"KTL6", "1.11", true}, {"KTL6", "1.11B", true}, {"ktl6", "1.2", true},
        {"KTL8", "", true},      {"KTL4", "1.50", false}, {"Vidrex", "2.00", false},
    };
    for (const auto& c : cases) {
        config_.model = c.model;
        config_.firmware = c.firmware;
        StartProcessor();
        SCL().DeviceModel.SetText(c.model);
        port_->clearLineLog();
        EXPECT_EQ(AsTheLoad([&] { return SendFirmwareUpdateCommand(); }), c.command) << c.model << " " << c.firmware;
        EXPECT_EQ(Contains(Packets(), Set("AD", "1")), c.command) << c.model << " " << c.firmware;
    }
    // The test switch sends nothing and counts as switched.
    SCL().chkNoFWupdate.SetValue(1);
    port_->clearLineLog();
    EXPECT_TRUE(AsTheLoad([&] { return SendFirmwareUpdateCommand(); }));
    EXPECT_TRUE(port_->lineLog().isEmpty());
}

TEST_F(LoaderEmulatorTest, DefaultsCommandFromVersion111OnAnyModel) {
    const struct { const char* model; const char* firmware; bool command; } cases[] = {
        {"KTL4", "1.20", true}, {"KTL6", "1.10", false}, {"KTL8", "", false}, {"KTL6", "1.11", true}};
    for (const auto& c : cases) {
        config_.model = c.model;
        config_.firmware = c.firmware;
        StartProcessor();
        SCL().DeviceModel.SetText(c.model);
        port_->clearLineLog();
        EXPECT_EQ(AsTheLoad([&] { return RestoreDeviceDefaults(); }), c.command) << c.model << " " << c.firmware;
        // Written without waiting for a reply: let it leave the port.
        plat::WaitFor([this] { return port_->outBufferCount() == 0; }, 1000);
        EXPECT_EQ(Contains(Packets(), Set("AC", "1")), c.command) << c.model << " " << c.firmware;
    }
}

TEST_F(LoaderEmulatorTest, OldFirmwareReachesTheBootLoaderThroughTheMenu) {
    config_.firmware = "1.10";
    StartProcessor();
    const QByteArray bytes = Firmware("fw.yrt", 250);
    WriteList({InFolder("fw.yrt")});
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);
    const QStringList packets = Packets();
    EXPECT_FALSE(Contains(packets, Set("AD", "1")));
    EXPECT_TRUE(Contains(packets, Set("A2", "5")));  // Menu
    EXPECT_EQ(packets.count(Set("A2", "6")), 3);      // Enter between the fields and at the end
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_EQ(sim_->lastFile(), bytes);
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_EQ(DeviceState, "IDLE");
}

TEST_F(LoaderEmulatorTest, RestartFileCountsEachLoadedFile) {
    config_.model = "KTL8";
    config_.firmwareAfterLoad = "2.00";
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    Firmware("1.yrt", 120);
    Firmware("2.yrt", 300);
    const QByteArray third = Firmware("3.yrt", 201);
    WriteList({InFolder("1.yrt"), InFolder("2.yrt"), "  " + InFolder("3.yrt") + " "});
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString line = QString::fromLatin1(Read(kRestartFileName));
        if (!line.isEmpty() && (seen.isEmpty() || seen.last() != line)) seen << line;
    });
    watch.start(0);
    RestartIndex = 1;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);
    EXPECT_EQ(seen, (QStringList{"COM1,19200,19200,1\r\n", "COM1,19200,19200,2\r\n", "COM1,19200,19200,3\r\n"}));
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_EQ(sim_->filesLoaded(), 2);
    EXPECT_EQ(sim_->lastFile(), third);
    EXPECT_EQ(FirmwareVersion, "2.00");
    EXPECT_EQ(Packets().count(Set("AD", "1")), 2);
}

TEST_F(LoaderEmulatorTest, AMissingFileAfterALoadedOneLeavesTheFirmwareValid) {
    config_.model = "KTL8";
    config_.firmwareAfterLoad = "2.00";
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    Firmware("1.yrt", 120);
    WriteList({InFolder("1.yrt"), InFolder("missing.yrt")});
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -1);
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_TRUE(FirmwareValid);  // no "Critical Situation" for a processor that runs the new firmware
}

TEST_F(LoaderEmulatorTest, AFileTooLargeToCountIsRefusedBeforeTheSwitch) {
    StartProcessor();
    // Sparse: takes no room, and its size counted in 32 bits is 150.
    QFile huge(InFolder("huge.yrt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize((qint64(1) << 32) + 150));
    huge.close();
    WriteList({InFolder("huge.yrt")});
    port_->clearLineLog();
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -1);
    EXPECT_TRUE(ErrorLine().startsWith("Could not set up the file transfer"));
    EXPECT_FALSE(Contains(Packets(), Set("AD", "1")));
    EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal);
}

TEST_F(LoaderEmulatorTest, BootLoaderFailureCancelledKeepsTheRestartFile) {
    config_.loaderFailAt = 150;
    StartProcessor();
    Firmware("fw.yrt", 400);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;
    answers.cancelOn = "Transfer Failed";
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: Transfer Failed, "));
    EXPECT_TRUE(ErrorLine().startsWith("Device unable to load firmware, possible line problem or corrupt file"));
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
    EXPECT_EQ(DeviceState, "INVALID");
    EXPECT_FALSE(LDR().lblWait.Visible());
    EXPECT_EQ(LDR().cmdStart.Caption(), "Start");
}

TEST_F(LoaderEmulatorTest, ContinueAfterAFailureSendsTheFileAgainFromItsFirstByte) {
    // Mid-file, and after the whole file (the failure text then comes in the
    // reboot wait).
    const struct { int failAt; int delayMs; } cases[] = {{250, 0}, {500, 3000}};
    for (const auto& c : cases) {
        config_.loaderFailAt = c.failAt;
        config_.loaderFailDelayMs = c.delayMs;
        StartProcessor();
        const QByteArray bytes = Firmware("fw.yrt", 500);
        WriteList({InFolder("fw.yrt")});
        LdrPromptAnswerer answers;
        // The user confirms only once the processor shows its ready text again.
        answers.holdBreakpoint = [this] { return sim_->mode() != vidrex::Processor::Mode::BootLoader; };
        // Once the processor has failed (until its quiet time ends; the
        // program's flag goes as soon as its prompt shows), it takes the next
        // file.
        When failed([this] { return sim_->mode() == vidrex::Processor::Mode::LoaderFailed; },
                    [this] { sim_->config().loaderFailAt = -1; });
        RestartIndex = 0;
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0) << c.failAt;
        ASSERT_EQ(answers.prompts.size(), 2) << c.failAt;
        EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: Transfer Failed, ")) << c.failAt;
        EXPECT_EQ(answers.prompts[1],
                  "Breakpoint: Make sure the KTL6 is Displaying message: 'Load yrt File now.'.      (Click 'Continue') ");
        EXPECT_EQ(sim_->filesLoaded(), 1) << c.failAt;
        EXPECT_EQ(sim_->lastFile(), bytes) << c.failAt;
    }
}

TEST_F(LoaderEmulatorTest, FailureAfterTheLastBlockFailsTheFile) {
    // At once after the last byte, and early and late in the reboot wait. The
    // late words come at a slower time scale: they have a fifth of a second
    // to cross the line before the wait ends, also on a busy machine.
    for (const auto& [delayMs, timeScale] : {std::pair{0, 0.05}, {3000, 0.05}, {8000, 0.1}}) {
        plat::SetTimeScale(timeScale);
        config_.loaderFailAt = 300;
        config_.loaderFailDelayMs = delayMs;
        StartProcessor();
        const QByteArray bytes = Firmware("fw.yrt", 300);
        WriteList({InFolder("fw.yrt")});
        port_->clearLineLog();
        LdrPromptAnswerer answers;
        answers.cancelOn = "Transfer Failed";
        RestartIndex = 0;
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2) << delayMs;
        ASSERT_EQ(answers.prompts.size(), 1) << delayMs;
        // Words at once after the last byte may come while the program still
        // waits for that block to leave: the emulator runs beside it, and the
        // in-process line takes no time. The block then does not count.
        const QRegularExpression shown(delayMs == 0 ? "^Confirm Operation: Transfer Failed, (200|300) Bytes processed\\.$"
                                                    : "^Confirm Operation: Transfer Failed, 300 Bytes processed\\.$");
        EXPECT_TRUE(shown.match(answers.prompts[0]).hasMatch()) << delayMs << ": " << answers.prompts[0].toStdString();
        EXPECT_TRUE(ErrorLine().startsWith("Device unable to load firmware")) << delayMs;
        // The file does not count, and no query goes into the boot loader,
        // which takes it for the first bytes of the next file.
        EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n") << delayMs;
        EXPECT_TRUE(port_->lineLog().endsWith(bytes.right(100))) << delayMs;
        EXPECT_EQ(DeviceState, "INVALID") << delayMs;
    }
}

TEST_F(LoaderEmulatorTest, ABlockThatCannotLeaveThePortFailsTheTransferAtOnce) {
    StartProcessor();
    Firmware("fw.yrt", 3000);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;
    answers.cancelOn = "Transfer Failed";
    int sentAtLoss = 0;
    When lose([] { return XfrPosition >= 1000; }, [&] {
        sentAtLoss = port_->lineLog().size();
        port_->loseDevice();
    });
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2);
    ASSERT_TRUE(lose.done);
    ASSERT_EQ(answers.prompts.size(), 1);
    // The position counts only blocks that left before the line went.
    const QString prompt = answers.prompts[0];
    ASSERT_TRUE(prompt.startsWith("Confirm Operation: Transfer Failed, ")) << prompt.toStdString();
    const int position = prompt.section(' ', 4, 4).toInt();
    EXPECT_GE(position, 1000);
    EXPECT_LE(position, sentAtLoss + 100);
    EXPECT_EQ(position % 100, 0);
    // Nothing of the file went out after the loss: no reopened port carries
    // the rest of it from the wrong place.
    EXPECT_LE(port_->lineLog().size(), sentAtLoss + 100);
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
    EXPECT_EQ(DeviceState, "INVALID");
}

TEST_F(LoaderEmulatorTest, ContinueAfterTheLineCameBackSendsTheWholeFileAgain) {
    StartProcessor();
    const QByteArray bytes = Firmware("fw.yrt", 2000);
    WriteList({InFolder("fw.yrt")});
    When lose([] { return XfrPosition >= 500; }, [this] { port_->loseDevice(); });
    // While the restart's breakpoint shows, the processor gives up the
    // cut-off file and restarts; it is put back into its boot loader by hand
    // (the line is down).
    When back(
        [this] {
            return LDR().cmdContinue.Visible() && LDR().lblMessage.Caption().startsWith("Breakpoint") &&
                   sim_->mode() == vidrex::Processor::Mode::Normal;
        },
        [this] {
                  const QByteArray ad("\x02" "3005AD\0" "1\0\x03", 11);
                  sim_->receive(ad, sim_->baud());
              });
    LdrPromptAnswerer answers;
    answers.holdBreakpoint = [&] { return !back.done || sim_->mode() != vidrex::Processor::Mode::BootLoader; };
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);
    ASSERT_TRUE(back.done);
    ASSERT_GE(answers.prompts.size(), 2);
    EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: Transfer Failed, "));
    EXPECT_EQ(sim_->lastFile(), bytes);
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
}

TEST_F(LoaderEmulatorTest, AnAbortLeftFromBeforeDoesNotAbortARestart) {
    config_.model = "KTL8";
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    AsTheLoad([&] { return ChangeSetting("AD", "1"); });
    ASSERT_TRUE(plat::WaitFor([this] { return sim_->mode() == vidrex::Processor::Mode::BootLoader; }, 2000, plat::Wake::Polling));
    const QByteArray bytes = Firmware("fw.yrt", 250);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;
    answers.cancelOn = "User aborted";
    UserAbort = true;
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(true); }), 0);
    EXPECT_TRUE(answers.prompts.isEmpty());
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_EQ(sim_->lastFile(), bytes);
}

TEST_F(LoaderEmulatorTest, RestartAfterAKillTakesUpTheFileThatWasBeingSent) {
    config_.model = "KTL8";
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    const QByteArray first = Firmware("1.yrt", 300);
    const QByteArray second = Firmware("2.yrt", 3000);
    WriteList({InFolder("1.yrt"), InFolder("2.yrt")});
    // The program ends while the second file is on its way.
    When kill([this] { return sim_->filesLoaded() == 1 && XfrPosition >= 1000; }, [] { plat::EndProgram(0); });
    RestartIndex = 0;
    AsTheLoad([&] { return LoadTheFiles(false); });
    ASSERT_TRUE(kill.done);
    plat::ResetProgramEnding();
    EXPECT_EQ(sim_->lastFile(), first);
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,1\r\n");

    // Next run: the processor waits in its boot loader, the restart window
    // takes up the load from the file it names.
    ASSERT_TRUE(plat::WaitFor([this] { return sim_->mode() == vidrex::Processor::Mode::Normal; }, 5000, plat::Wake::Polling));
    AsTheLoad([&] { return ChangeSetting("AD", "1"); });
    ASSERT_TRUE(plat::WaitFor([this] { return sim_->mode() == vidrex::Processor::Mode::BootLoader; }, 2000, plat::Wake::Polling));
    RS().Show();
    RS().Check1.SetValue(1);
    RS().cmdReStart.PerformClick();
    EXPECT_EQ(sim_->lastFile(), second);
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
}

TEST_F(LoaderEmulatorTest, NoTransferSpeedRefusesBeforeTheProcessorIsTouched) {
    SclWindow& w = SCL();
    StartProcessor();
    IniTransferSpeed.clear();
    w.txtxfrspeed.SetText(QString());
    port_->clearLineLog();
    LDR().Show();
    LDR().cmdStart.PerformClick();
    EXPECT_TRUE(LDR().lblMessage.Caption().contains("TRANSFERSPEED")) << LDR().lblMessage.Caption().toStdString();
    EXPECT_TRUE(testsupport::Dialogs().shown.empty());  // no file box either

    // A restart line without its speed.
    Firmware("fw.yrt", 150);
    WriteList({InFolder("fw.yrt")});
    Write(kRestartFileName, "COM1,19200,,0\r\n");
    LDR().lblMessage.SetCaption(QString());
    RS().Show();
    RS().Check1.SetValue(1);
    RS().cmdReStart.PerformClick();
    EXPECT_TRUE(LDR().lblMessage.Caption().contains("TRANSFERSPEED")) << LDR().lblMessage.Caption().toStdString();
    EXPECT_TRUE(QFile::exists(InFolder(kRestartFileName)));

    plat::DoEvents();
    EXPECT_TRUE(port_->lineLog().isEmpty());
    EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal);
    EXPECT_EQ(LDR().cmdStart.Caption(), "Start");
}

TEST_F(LoaderEmulatorTest, AbortWhileSendingFollowsTheBlockAndEndsTheLoad) {
    StartProcessor();
    Firmware("fw.yrt", 3000);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;
    answers.cancelOn = "User aborted";
    When sending([] { return XfrPosition >= 1000; }, [] { LDR().cmdStart.PerformClick(); });
    RestartIndex = 0;
    const LineWork load("the firmware load", LineWork::Kind::Load);  // as Start holds the line
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2);
    ASSERT_TRUE(sending.done);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: User aborted the transfer, "));
    EXPECT_TRUE(ErrorLine().startsWith("End user selecetd to abort the Firmware load in progress"));
    EXPECT_TRUE(port_->lineLog().endsWith("xxxxxxxxxx"));
    EXPECT_TRUE(plat::WaitFor([this] { return sim_->aborts() == 1; }, 2000, plat::Wake::Polling));
    EXPECT_EQ(sim_->filesLoaded(), 0);
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
}

TEST_F(LoaderEmulatorTest, AbortEndsTheWaitForTheBootLoader) {
    StartProcessor();
    SCL().chkNoFWupdate.SetValue(1);  // nothing asks the processor to switch
    Firmware("fw.yrt", 300);
    WriteList({InFolder("fw.yrt")});
    When waiting([] { return DeviceState == "WAITING"; }, [] {
        EXPECT_FALSE(LDR().cmdEnd.Enabled());
        LDR().cmdStart.PerformClick();
    });
    RestartIndex = 0;
    const LineWork load("the firmware load", LineWork::Kind::Load);  // as Start holds the line
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);  // the test switch skips the transfer
    EXPECT_TRUE(waiting.done);
    EXPECT_FALSE(Contains(Packets(), Set("AD", "1")));
    EXPECT_TRUE(port_->lineLog().contains("xxxxxxxxxx"));
    EXPECT_FALSE(port_->lineLog().contains("AAAA"));
}

TEST_F(LoaderEmulatorTest, QuietBootLoaderTimesOut) {
    // Stopped within four watchdog periods; a drain wait that never ends is
    // reported long before the usual limit.
    StuckAfterMs(20000);
    StartProcessor();
    Firmware("fw.yrt", 3000);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    When stall([] { return XfrPosition >= 500; }, [this] { port_->setStalled(true); });
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL6 Boot Loader timed out and aborted, "));
    // No file goes out while the prompt waits: the state box says so.
    EXPECT_EQ(answers.states, QStringList{"Load Timed Out"});
    EXPECT_TRUE(ErrorLine().startsWith("Load process timed out during the Firmware load process"));
    EXPECT_FALSE(SCL().lblWait.Visible());
}

TEST_F(LoaderEmulatorTest, StartRunsTheWholeLoadAndFindsTheProcessorAgain) {
    config_.firmwareAfterLoad = "1.20";
    // Its speed changes are answered at once (the tries of a change whose
    // answer is lost are tested with the speed change).
    config_.a3AnswerAtNewSpeed = false;
    StartProcessor();
    SclWindow& w = SCL();
    w.txtxfrspeed.SetText("57600");
    // After the reboot it is found at the transfer speed, past one it does
    // not hear.
    w.lstRate.Clear();
    for (const char* rate : {"?????", "19200", "57600"}) w.lstRate.AddItem(rate);
    const QByteArray bytes = Firmware("fw.yrt", 250);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    LDR().Show();
    LDR().cmdStart.PerformClick();
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_EQ(sim_->lastFile(), bytes);
    EXPECT_EQ(Read(kFileListName), (InFolder("fw.yrt") + "\r\n").toUtf8());
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    // Found again at the transfer speed and put back to the speed it had.
    EXPECT_EQ(DeviceState, "IDLE");
    EXPECT_EQ(w.txtCrntSpeed.Text(), "19200");
    EXPECT_EQ(sim_->baud(), 19200);
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("Communications re-established with the KTL6"));
    EXPECT_EQ(LDR().cmdStart.Caption(), "Start");
    EXPECT_FALSE(LoadRunning);
}

TEST_F(LoaderEmulatorTest, RestartWindowTakesUpTheLoadFromTheRestartFile) {
    config_.model = "KTL8";
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    AsTheLoad([&] { return ChangeSetting("AD", "1"); });
    ASSERT_TRUE(plat::WaitFor([this] { return sim_->mode() == vidrex::Processor::Mode::BootLoader; }, 2000, plat::Wake::Polling));
    Firmware("1.yrt", 150);
    const QByteArray second = Firmware("2.yrt", 150);
    WriteList({InFolder("1.yrt"), InFolder("2.yrt")});
    Write(kRestartFileName, "COM1,19200,19200,1\r\n");
    SCL().txtPort.SetText("COM9");
    SCL().txtCrntSpeed.SetText("4800");
    PowerState = "STANDBY";

    RsWindow& rs = RS();
    rs.Show();
    EXPECT_TRUE(rs.Check1.Enabled());
    rs.Check1.SetValue(1);
    EXPECT_FALSE(rs.cmdBrowse.Enabled());
    EXPECT_FALSE(rs.List1.Enabled());
    port_->clearLineLog();
    rs.cmdReStart.PerformClick();
    EXPECT_FALSE(rs.Visible());
    EXPECT_TRUE(LDR().Visible());
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_EQ(sim_->lastFile(), second);
    EXPECT_FALSE(Contains(Packets(), Set("AD", "1")));
    EXPECT_EQ(SCL().txtPort.Text(), "COM1");
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_FALSE(RestartInProgress);
    EXPECT_EQ(DeviceState, "IDLE");
}
