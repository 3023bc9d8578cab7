// When a file counts as taken: by the boot loader's own rhythm through the
// whole file, judged on the wall clock. A boot loader that answers each block
// late or erases its flash first still takes the file; one that stays quiet
// for two watchdog periods does not; running firmware's status text is no
// sign of it; a program that stands still does not blame the boot loader;
// and a Start during the settings read gives the boot loader only the file.
#include "LoaderFixture.h"

#include "control/SettingsGrid.h"
#include "link/LineOwner.h"

#include <QElapsedTimer>
#include <QThread>

using namespace loadertest;

TEST_F(LoaderEmulatorTest, ABootLoaderThatAnswersLateOrErasesFirstTakesTheWholeFile) {
    const struct {
        const char* name;
        int blockMs, firstBlockMs, size;
    } cases[] = {
        {"each block 20 ms late", 20, 0, 12345},
        // Two thirds of a watchdog period without a sign.
        {"the flash erased first", 20, kLoaderWatchdogMs * 2 / 3, 12345},
        // The erase takes far longer than the line time of three blocks: the
        // boot loader holds the rest back with CTS meanwhile, and the port's
        // queue shows it.
        {"the flash erased first before a short file", 20, kLoaderWatchdogMs * 2 / 3, 300},
    };
    for (const auto& c : cases) {
        config_.model = "KTL8";
        config_.loaderBlockMs = c.blockMs;
        config_.loaderFirstBlockMs = c.firstBlockMs;
        StartProcessor();
        SCL().DeviceModel.SetText("KTL8");
        const QByteArray bytes = Firmware("fw.yrt", c.size);
        WriteList({InFolder("fw.yrt")});
        LdrPromptAnswerer answers;
        RestartIndex = 0;
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0) << c.name;
        EXPECT_TRUE(answers.prompts.isEmpty()) << c.name << ": " << answers.prompts.join(" | ").toStdString();
        EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes}) << c.name;
        EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName))) << c.name;
    }
}

TEST_F(LoaderEmulatorTest, AFirstBlockWithoutASignForTwoWatchdogPeriodsTimesOut) {
    config_.model = "KTL8";
    // Far longer than the one to two periods after which the load stops:
    // a program held back meanwhile still finds no sign when it looks.
    config_.loaderFirstBlockMs = kLoaderWatchdogMs * 10;
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    Firmware("fw.yrt", 3000);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2);
    EXPECT_EQ(answers.prompts,
              QStringList{"Confirm Operation: KTL8 Boot Loader timed out and aborted, 100 Bytes processed."});
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
}

TEST_F(LoaderEmulatorTest, AStatusLineOfRunningFirmwareDoesNotCountAFile) {
    // Not in its boot loader: the processor runs its firmware and prints a
    // status line holding '-' now and then; the file holds no packet.
    config_.statusEveryMs = 1000;
    StartProcessor();
    Firmware("fw.yrt", 3000);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(true); }), -2);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL6 Boot Loader timed out and aborted, "))
        << answers.prompts[0].toStdString();
    EXPECT_TRUE(LDR().Text1.Text().contains("Input 1 - 720p"));  // seen, and not counted
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
    EXPECT_EQ(sim_->filesLoaded(), 0);
}

// The program stands still the moment the file's last byte has left the
// port, and meanwhile the boot loader signs the last block: that sign is
// read before the program gets on to its wait after the file, and is still
// the sign after the file's last byte (a file of whole blocks brings no
// other).
TEST_F(LoaderEmulatorTest, TheLastSignReadWhileTheProgramStoodStillAfterTheFileCounts) {
    config_.model = "KTL8";
    config_.loaderBlockMs = 20;
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    const QByteArray bytes = Firmware("fw.yrt", 300);
    WriteList({InFolder("fw.yrt")});
    const auto farEnd = port_->OnLineOutput;
    port_->OnLineOutput = [&](const QByteArray& chunk) {
        farEnd(chunk);
        if (port_->lineLog().endsWith(bytes)) {
            // As a busy machine keeps the program off the processor: until
            // the emulator has signed the last block (a watchdog period at
            // most).
            const qint64 leftAtMs = plat::NowMs();
            QElapsedTimer stoodStill;
            stoodStill.start();
            while (LastSimEventAtMs(IsBootLoaderSign) < leftAtMs &&
                   stoodStill.elapsed() < plat::ScaledMs(kLoaderWatchdogMs))
                QThread::msleep(5);
        }
    };
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);
    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes});
    port_->OnLineOutput = farEnd;
}

// A processor that runs its firmware answers the framed pieces of a file
// with error packets. Two of them show it: the transfer stops there. One may
// still be the late answer to the command before the file: it does not.
TEST_F(LoaderEmulatorTest, TwoPacketsInAnswerToTheFileShowRunningFirmware) {
    // Both pieces in the first block, and a watchdog period of 600 ms: the
    // replies are in long before the watchdog could stop the file for its
    // silence, also on a busy machine.
    plat::SetTimeScale(0.2);
    const char* const answered = "the processor answers the file with packets";
    for (const int pieces : {1, 2}) {
        StartProcessor();
        QByteArray bytes = Firmware("fw.yrt", 3000);
        for (int i = 0; i < pieces; ++i) bytes.replace(40 + 30 * i, 5, QByteArray("\x02" "zz0\x03", 5));
        Write("fw.yrt", bytes);
        WriteList({InFolder("fw.yrt")});
        SCL().D1.SetText(QString());
        LdrPromptAnswerer answers;
        answers.cancelOn = "Boot Loader timed out";
        RestartIndex = 0;
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(true); }), -2) << pieces;
        ASSERT_EQ(answers.prompts.size(), 1) << pieces;
        EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL6 Boot Loader timed out and aborted, "));
        EXPECT_EQ(SCL().D1.Text().contains(answered), pieces == 2) << pieces;
        EXPECT_EQ(sim_->commandsReceived(), pieces);
        EXPECT_EQ(sim_->filesLoaded(), 0);
    }
}

TEST_F(LoaderEmulatorTest, AProgramThatStandsStillMidFileDoesNotTakeTheBootLoaderForQuiet) {
    // The program stands still for more than two watchdog periods (6.6 s at
    // full time), and for less than the boot loader's own quiet time that
    // ends a file (9.7 s here, still inside the program's 10 s wait after
    // its last sign): at half the real times, 1.55 s to spare for a busy
    // machine to wake the program up again.
    plat::SetTimeScale(0.5);
    const int standStillMs = plat::ScaledMs(kLoaderWatchdogMs * 22 / 10);
    config_.model = "KTL8";
    config_.loaderEndIdleMs = 9700;
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    const QByteArray bytes = Firmware("fw.yrt", 5000);
    WriteList({InFolder("fw.yrt")});
    LdrPromptAnswerer answers;

    // Twice, while the boot loader goes on with what it has.
    int stops = 0;
    When first([] { return XfrPosition >= 1000; }, [&] { ++stops, QThread::msleep(standStillMs); });
    When second([] { return XfrPosition >= 3000; }, [&] { ++stops, QThread::msleep(standStillMs); });
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes});

}

TEST_F(LoaderEmulatorTest, StartDuringTheSettingsReadGivesTheBootLoaderOnlyTheFile) {
    // Every reply comes a little after the time-out, so that the read has a
    // reply still due at any moment; the loaded case and one whose speed
    // change the processor refuses.
    plat::SetTimeScale(0.2);
    const struct {
        const char* name;
        bool speedRefused;
    } cases[] = {{"the file is loaded", false}, {"the speed change is refused", true}};
    for (const auto& c : cases) {
        config_.model = "KTL8";
        config_.replyDelayMs = 270;
        config_.a3KeepsSpeed = c.speedRefused;
        StartProcessor();
        SclWindow& w = SCL();
        w.DeviceModel.SetText("KTL8");
        w.txtTO.SetText("250");
        w.txtxfrspeed.SetText(c.speedRefused ? "57600" : "19200");
        LogToFile = true;
        QFile::remove(InFolder("LogFile.txt"));
        BuildSettingsGrid();
        const QByteArray bytes = Firmware("fw.yrt", 1234);
        testsupport::Dialogs().Clear();
        testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
        LdrPromptAnswerer answers;
        port_->clearLineLog();
        // Start is clicked while the fifth query of the read waits for its reply.
        qsizetype queriesAtClick = -1;
        When start([this] { return port_->lineLog().count("\x02" "2003") >= 5 && AwaitingReply; },
                   [this, &queriesAtClick] {
                       queriesAtClick = port_->lineLog().count("\x02" "2003");
                       LDR().cmdStart.PerformClick();
                   });

        RefreshSettings(7);
        ASSERT_TRUE(start.done) << c.name;
        // The read stopped; the load starts as soon as the line is free.
        EXPECT_TRUE(LineFreeAwaited()) << c.name;
        // No query after the one on the line at the click, which may still be
        // sent again after a time-out (three tries in all).
        EXPECT_LE(port_->lineLog().count("\x02" "2003") - queriesAtClick, 2) << c.name;
        ASSERT_TRUE(plat::WaitFor([] { return !LineFreeAwaited() && !LoadRunning; }, 60000)) << c.name;

        const QStringList log = LogLines();
        EXPECT_FALSE(log.filter("Settings read stopped").isEmpty()) << c.name;
        EXPECT_TRUE(log.filter("un-recognized").isEmpty()) << c.name;
        EXPECT_TRUE(log.filter("Command failed, using Menu Navigation").isEmpty()) << c.name;
        if (c.speedRefused) {
            EXPECT_TRUE(sim_->files().isEmpty()) << c.name;
            EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal) << c.name;
            EXPECT_FALSE(port_->lineLog().contains("\x02" "3005AD")) << c.name;
            continue;
        }
        // The boot loader took the file and nothing else: after the switch
        // the line carried the file alone until the processor was sought again.
        EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes}) << c.name;
        const QByteArray line = port_->lineLog();
        const qsizetype switched = line.indexOf(QByteArray("\x02" "3005AD\0" "1\0\x03", 11));
        ASSERT_GE(switched, 0) << c.name;
        EXPECT_EQ(line.mid(switched + 11, bytes.size()), bytes) << c.name;
        const QByteArray after = line.mid(switched + 11 + bytes.size());
        EXPECT_TRUE(after.isEmpty() || after.startsWith('\x02')) << c.name;
        EXPECT_TRUE(answers.prompts.isEmpty()) << c.name << ": " << answers.prompts.join(" | ").toStdString();
        EXPECT_EQ(DeviceState, "IDLE") << c.name;
    }
}

TEST_F(LoaderEmulatorTest, ACommandFromAnotherWindowDuringALoadIsNotSent) {
    config_.model = "KTL8";
    StartProcessor();
    SclWindow& w = SCL();
    w.DeviceModel.SetText("KTL8");
    BuildSettingsGrid();
    RefreshSettings(7);
    const QString shown = w.lblSettingTop[1].Caption();
    ASSERT_TRUE(shown.contains('=')) << shown.toStdString();
    w.D1.SetText(QString());
    const QByteArray bytes = Firmware("fw.yrt", 3000);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    LdrPromptAnswerer answers;
    // "Get Current State" on the main window while the file goes out.
    When refresh([] { return XfrPosition >= 1000; }, [&w] { w.cmdRefreshAll.PerformClick(); });
    LDR().Show();
    LDR().cmdStart.PerformClick();
    ASSERT_TRUE(refresh.done);
    EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes});
    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    // The labels keep what they showed; the user is told why.
    EXPECT_EQ(w.lblSettingTop[1].Caption(), shown);
    EXPECT_NE(DeviceState, "NOT REACHABLE");
    const QString trace = w.D1.Text();
    EXPECT_TRUE(trace.contains("Input not acted on: Not started: the firmware load runs on the line")) << "traced";
    EXPECT_FALSE(trace.contains("Sent: (STX)20034C")) << "the refresh's first query did not reach the line";
}
