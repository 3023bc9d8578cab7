// A file counts as loaded only when the boot loader showed that it took it:
// files sent to no boot loader, a line lost after the last block, and a speed
// change that did not take all end with the file not counted, the restart
// file kept and the user told.
#include "LoaderFixture.h"

#include "loader/RsWindow.h"

using namespace loadertest;

namespace {
// Firmware as binary as the real thing: now and then a framed piece, which a
// processor in normal mode answers with an error reply.
QByteArray BinaryFirmware(int n) {
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 100) % 26);
    for (int at = 40; at + 5 < n; at += 400) bytes.replace(at, 5, QByteArray("\x02" "zz0\x03", 5));
    return bytes;
}

int Count(const QString& text, const QString& part) { return static_cast<int>(text.count(part)); }
}  // namespace

TEST_F(LoaderEmulatorTest, RestartIntoNoListeningBootLoaderDoesNotCountTheFile) {
    struct Case {
        const char* name;
        bool inBootLoader;
        int processorBaud, loaderBaud;
        bool useRestartFile;
        const char* restartLine;
        int stoppedBy;  // the prompt's position is below this
    };
    const Case cases[] = {
        // The boot loader waits at 57600; the restart file says 38400.
        {"boot loader at 57600", true, 19200, 57600, true, "COM1,19200,38400,0\r\n", 3001},
        // Started into the boot loader by hand, as the user believed; the
        // processor runs normally and the file goes at 57600. Its error
        // replies to the file stop it soon.
        {"normal mode at 19200", false, 19200, 0, false, "COM1,19200,57600,0\r\n", 3001},
        {"normal mode at 57600", false, 57600, 0, false, "COM1,19200,57600,0\r\n", 2000},
    };
    for (const Case& c : cases) {
        config_.startInBootLoader = c.inBootLoader;
        config_.baud = c.processorBaud;
        config_.loaderBaud = c.loaderBaud;
        StartProcessor();
        Write("fw.yrt", BinaryFirmware(3000));
        auto& dialogs = testsupport::Dialogs();
        dialogs.Clear();
        LdrPromptAnswerer answers;
        answers.cancelOn = "Boot Loader timed out";

        if (c.useRestartFile) {
            WriteList({InFolder("fw.yrt")});
            Write(kRestartFileName, c.restartLine);
            RS().Show();
            RS().Check1.SetValue(1);
        } else {
            ChooseForRestartByHand("fw.yrt");
        }
        RS().cmdReStart.PerformClick();

        ASSERT_EQ(answers.prompts.size(), 1) << c.name;
        EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL6 Boot Loader timed out and aborted, "))
            << c.name << ": " << answers.prompts[0].toStdString();
        EXPECT_LT(answers.prompts[0].section(' ', 9, 9).toInt(), c.stoppedBy) << c.name;
        EXPECT_TRUE(ErrorLine().startsWith("Load process timed out")) << c.name;
        EXPECT_EQ(Read(kRestartFileName), c.restartLine) << c.name;
        EXPECT_FALSE(SCL().lblMessage.Caption().contains("re-established")) << c.name;
        // The critical situation: the load must be restarted.
        ASSERT_EQ(dialogs.Messages().size(), 1) << c.name;
        EXPECT_TRUE(dialogs.Messages()[0].startsWith("Critical Situation")) << c.name;
        // Nothing went to the processor after the file: a boot loader still
        // waits, and took neither the file nor a search's query.
        EXPECT_EQ(sim_->filesLoaded(), 0) << c.name;
        EXPECT_EQ(sim_->mode(), c.inBootLoader ? vidrex::Processor::Mode::BootLoader : vidrex::Processor::Mode::Normal)
            << c.name;
        EXPECT_EQ(LDR().cmdStart.Caption(), "Start") << c.name;
    }
}

TEST_F(LoaderEmulatorTest, ContinueAfterATimeOutDoesNotPourTheFileIntoNormalMode) {
    StartProcessor();
    const QByteArray bytes = BinaryFirmware(2000000);
    Write("fw.yrt", bytes);
    WriteList({InFolder("fw.yrt")});
    // The line stalls mid-file; the boot loader ends the part it has, counts
    // it as its file and reboots into normal mode.
    When stall([] { return XfrPosition >= 500; }, [this] { port_->setStalled(true); });
    LdrPromptAnswerer answers;
    int sentBeforeResend = 0;
    // The user confirms the breakpoint without looking; the line works again.
    answers.holdBreakpoint = [&] {
        if (sim_->mode() != vidrex::Processor::Mode::Normal) return true;
        port_->setStalled(false);
        sentBeforeResend = static_cast<int>(port_->lineLog().size());
        answers.cancelOn = "Boot Loader timed out";
        return false;
    };
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2);
    ASSERT_EQ(answers.prompts.size(), 3);
    EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL6 Boot Loader timed out and aborted, "));
    EXPECT_TRUE(answers.prompts[1].startsWith("Breakpoint: "));
    EXPECT_TRUE(answers.prompts[2].startsWith("Confirm Operation: KTL6 Boot Loader timed out and aborted, "));
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
    // The load is not counted. The processor answered the resent file with
    // packets, which stopped it: it runs its firmware.
    EXPECT_EQ(DeviceState, "IDLE");
    // Stopped a few kilobytes in, not 2 MB later.
    EXPECT_LT(port_->lineLog().size() - sentBeforeResend, 65536);
}

TEST_F(LoaderEmulatorTest, AListOfThreeFilesStillArrivesByteExact) {
    config_.model = "KTL8";
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    const QList<QByteArray> files = {Firmware("1.yrt", 150), BinaryFirmware(12345), Firmware("3.yrt", 1000)};
    Write("2.yrt", files[1]);
    WriteList({InFolder("1.yrt"), InFolder("2.yrt"), InFolder("3.yrt")});
    LdrPromptAnswerer answers;
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);
    EXPECT_TRUE(answers.prompts.isEmpty());
    EXPECT_EQ(sim_->files(), files);
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
}

TEST_F(LoaderEmulatorTest, LineLostAfterTheLastBlockFailsTheFile) {
    config_.model = "KTL8";
    config_.dropLineAfterFile = true;
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    // A last block of 50 bytes: the prompt counts the file's bytes, no more.
    Firmware("fw.yrt", 2950);
    auto& dialogs = testsupport::Dialogs();
    dialogs.QueueFile(InFolder("fw.yrt"));
    LdrPromptAnswerer answers;
    answers.cancelOn = "Transfer Failed";
    LDR().Show();
    LDR().cmdStart.PerformClick();
    EXPECT_EQ(sim_->filesLoaded(), 1);  // the processor may have it; the program cannot know
    EXPECT_EQ(answers.prompts, QStringList{"Confirm Operation: Transfer Failed, 2950 Bytes processed."});
    EXPECT_EQ(LDR().CTSled.BackColor(), 0x808080);  // it went grey with the port
    EXPECT_TRUE(ErrorLine().startsWith("Device unable to load firmware"));
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
    EXPECT_FALSE(Packets().join("").contains("A9"));
    EXPECT_FALSE(SCL().lblMessage.Caption().startsWith("Communications was not re-established"));
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(dialogs.Messages()[0].startsWith("Critical Situation"));
}

TEST_F(LoaderEmulatorTest, SpeedChangeThatDidNotTakeRefusesTheLoadBeforeTheSwitch) {
    // A twentieth of the real times: nothing here waits for the boot loader.
    plat::SetTimeScale(0.05);
    config_.a3KeepsSpeed = true;
    StartProcessor();
    SclWindow& w = SCL();
    w.txtxfrspeed.SetText("57600");
    // The processor stays deaf at the new speed: every wait after the speed
    // change is silence, so a short reply limit (150 ms) keeps the test
    // quick. The one answer it needs, to the speed change, is handled before
    // the reply timer even when the program stood still meanwhile: the
    // emulator on its own thread has posted it by then.
    w.txtTO.SetText("3000");
    Firmware("fw.yrt", 300);
    auto& dialogs = testsupport::Dialogs();
    dialogs.QueueFile(InFolder("fw.yrt"));
    LdrPromptAnswerer answers;
    answers.cancelOn = "User aborted";
    // Should the load wait for an announcement it cannot see, the test ends it.
    When stuck([this] { return sim_->mode() == vidrex::Processor::Mode::BootLoader && DeviceState != "WAITING"; },
               [] { LDR().cmdStart.PerformClick(); });
    LDR().Show();
    LDR().cmdStart.PerformClick();
    EXPECT_FALSE(stuck.done);
    EXPECT_FALSE(Packets().contains(Set("AD", "1")));
    EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal);
    EXPECT_EQ(dialogs.Messages(),
              QStringList{"Lost communications with KTL6 trying to set Baud Rate to 57600 baud"});
    for (const auto& shown : dialogs.shown) EXPECT_NE(shown.kind, "open") << "no file box after the refusal";
    EXPECT_TRUE(LastErrorMessage.startsWith(
        "Firmware load stopped: the KTL6 did not change to the transfer speed of 57600 baud"))
        << LastErrorMessage.toStdString();
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_EQ(LDR().cmdStart.Caption(), "Start");
    EXPECT_FALSE(LoadRunning);

    // The switch itself (the next file of a list) refuses as well.
    port_->clearLineLog();
    EXPECT_FALSE(AsTheLoad([&] { return SetFirmwareUpdateMode(); }));
    EXPECT_FALSE(Packets().contains(Set("AD", "1")));
    EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal);
}

TEST_F(LoaderEmulatorTest, GoneLineIsNamedOnceInTheSearchAfterTheReboot) {
    StartProcessor();
    port_->setExistingPorts({});  // the adapter went away: COM1 no longer opens
    SCL().txtPort.SetText("COM1");
    SCL().D1.SetText(QString());
    EXPECT_FALSE(AsTheLoad([&] { return ReconnectAfterReboot(); }));
    EXPECT_EQ(Count(SCL().D1.Text(), "Port COM1 skipped"), 1) << SCL().D1.Text().left(2000).toStdString();
}
