// A whole file load over a pseudo-terminal, through the program's termios
// port, into the emulated boot loader.
#include "LoaderFixture.h"
#include "link/PortServices.h"
#include "loader/RsWindow.h"

#include <algorithm>

using namespace loadertest;

namespace {
// The main window set for a KTL8 on COM1 at 19200, with the processor on a
// pseudo-terminal linked as COM1. It runs on a thread of its own, which reads
// the line at once while the program is busy.
void PutOnCom1(vidrex::ProcessorThread& sim, const QString& replyLimit) {
    QString error;
    ASSERT_TRUE(sim.putOnPty(plat::InProgramFolder("ComPorts/COM1"), &error)) << error.toStdString();
    SclWindow& w = SCL();
    w.txtPort.SetText("COM1");
    w.txtOrigSpeed.SetText("19200");
    w.txtCrntSpeed.SetText("19200");
    w.txtxfrspeed.SetText("19200");
    w.txtTO.SetText(replyLimit);
    w.DeviceModel.SetText("KTL8");
    w.chkConfirm.SetValue(0);
}
}  // namespace

TEST_F(LoaderTest, FileLoadsOverAPseudoTerminal) {
    // A fifth of the real times: the program waits 2 s after the file, the
    // failure words come 1 s into that wait, margins a busy machine that
    // holds the emulator's thread back does not eat.
    plat::SetTimeScale(0.2);
    // A file that loads, one that the boot loader rejects after its last
    // byte, with the failure words late in the reboot wait, and one after
    // which the line goes away before the reboot wait is over.
    const struct { int failAt; bool dropLine; qint16 result; } cases[] = {
        {-1, false, 0}, {4321, false, -2}, {-1, true, -2}};
    for (const auto& c : cases) {
        vidrex::Config config;
        config.model = "KTL8";
        config.poweredOn = true;
        config.baud = 19200;
        config.firmwareAfterLoad = "3.00";
        config.loaderFailAt = c.failAt;
        config.loaderFailDelayMs = 5000;
        config.dropLineAfterFile = c.dropLine;
        // As in the other loader tests: a quiet time of 8 s ends the file,
        // inside the program's wait of 10 s after it, and the reboot takes
        // no time of its own.
        config.loaderEndIdleMs = 8000;
        config.rebootMs = 0;
        vidrex::ProcessorThread simThread(config);
        vidrex::Processor& sim = *simThread;
        PutOnCom1(simThread, testsupport::GenerousReplyLimit());
        if (HasFatalFailure()) return;
        SclWindow& w = SCL();
        {
            const testsupport::TestsOwnLineWork setUp;
            w.P1().close();
            w.P1().setSettings("19200,n,8,1");
            w.P1().setRThreshold(1);
            ASSERT_TRUE(OpenComPort("COM1")) << w.lblMessage.Caption().toStdString();
        }
        PowerState = "ON";
        FirmwareVersion = "1.00";
        SetDeviceState("Idle");
        w.Show();
        LDR().Show();

        const QByteArray bytes = Firmware("fw.yrt", 4321);
        WriteList({InFolder("fw.yrt")});
        LdrPromptAnswerer answers;
        answers.cancelOn = "Transfer Failed";
        RestartIndex = 0;
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), c.result) << c.failAt << c.dropLine;
        if (c.result == 0) {
            EXPECT_TRUE(plat::WaitFor([&sim] { return sim.filesLoaded() == 1; }, 3000, plat::Wake::Polling));
            EXPECT_EQ(sim.lastFile(), bytes);
            EXPECT_EQ(FirmwareVersion, "3.00");
            EXPECT_TRUE(LDR().lblMessage.Caption().isEmpty());
            EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
        } else {
            // The whole file, and not a byte more.
            EXPECT_EQ(answers.prompts, QStringList{"Confirm Operation: Transfer Failed, 4321 Bytes processed."})
                << c.dropLine;
            EXPECT_EQ(FirmwareVersion, "1.00") << c.dropLine;  // not asked of the boot loader
            EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
        }
        w.P1().close();
    }
}

// Restarts into a processor whose boot loader does not take the file: one
// that waits at 57600 while the restart file names 19200 (every byte is lost
// on the line), and a processor that runs its firmware and prints a status
// line holding '-' now and then. The file does not count.
TEST_F(LoaderTest, RestartIntoNoListeningBootLoaderOverAPseudoTerminal) {
    plat::SetTimeScale(0.05);
    const struct {
        const char* name;
        bool inBootLoader;
    } cases[] = {{"boot loader at 57600", true}, {"firmware printing its status", false}};
    for (const auto& c : cases) {
        vidrex::Config config;
        config.model = "KTL8";
        config.startInBootLoader = c.inBootLoader;
        config.loaderBaud = 57600;
        config.statusEveryMs = c.inBootLoader ? 0 : 1000;
        // The line carries the file at its speed: what the program writes
        // runs ahead by the pseudo-terminal's buffer, and the silence still
        // stops it.
        config.linePaced = true;
        vidrex::ProcessorThread simThread(config);
        vidrex::Processor& sim = *simThread;
        PutOnCom1(simThread, "4000");
        if (HasFatalFailure()) return;
        SclWindow& w = SCL();
        PowerState = "ON";
        SetDeviceState("Idle");
        Firmware("fw.yrt", 40000);
        WriteList({InFolder("fw.yrt")});
        LdrPromptAnswerer answers;
        answers.cancelOn = "Boot Loader timed out";
        RestartIndex = 0;
        LDR().Show();  // the user answers the prompt on the loader window
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(true); }), -2) << c.name;
        ASSERT_EQ(answers.prompts.size(), 1) << c.name;
        EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL8 Boot Loader timed out and aborted, "))
            << c.name;
        // Stopped by the boot loader's silence, not at the end of the file.
        EXPECT_LT(answers.prompts[0].section(' ', 9, 9).toInt(), 40000) << answers.prompts[0].toStdString();
        EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n") << c.name;
        EXPECT_TRUE(sim.files().isEmpty()) << c.name;
        if (c.inBootLoader) {
            EXPECT_GT(sim.bytesIgnoredAtWrongSpeed(), 0);
            EXPECT_EQ(sim.mode(), vidrex::Processor::Mode::BootLoader);
        } else {
            EXPECT_TRUE(LDR().Text1.Text().contains("Input 1 - 720p")) << "the status line came, and did not count";
        }
        w.P1().close();
    }
}

// A processor whose boot loader erases its flash for 2 s before it answers
// the first block, and answers every block 20 ms late; it has the
// pseudo-terminal's bytes no faster than the line carries them, and takes
// them only when it is ready, so that what the program writes runs ahead of
// the line by the whole buffer. A firmware file just over 64 KB (positions
// past 16 bits, and a short last block), as the restart window loads it at
// 19200 (35 s of line time), and through Start with the speed changed to
// 57600. At full time: a busy machine may hold either thread back for a
// second or more, which a shrunk watchdog period or quiet time would take
// for the boot loader's silence.
class LateBootLoaderTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        plat::SetTimeScale(1);
        StuckAfterMs(150000);
    }
    static constexpr int kFileBytes = 64 * 1024 + 1234;
    vidrex::Config LateBootLoader() const {
        vidrex::Config config;
        config.model = "KTL8";
        config.poweredOn = true;
        config.baud = 19200;
        config.firmware = "1.00";
        config.firmwareAfterLoad = "2.00";
        config.loaderFirstBlockMs = 2000;
        config.loaderBlockMs = 20;
        // The quiet time that ends a file is 8 s, so that a program held
        // back meanwhile does not cut the file short, and still within the
        // program's wait of 10 s after the file; the reboot then takes no
        // time of its own, so that the search after that wait finds the
        // processor up.
        config.loaderEndIdleMs = 8000;
        config.rebootMs = 0;
        return config;
    }
    // The sample catalogue and speed table, and the search after the reboot.
    void SetUpMainWindow() {
        const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
        ReadIniText(ini, 1);
        ReadIniText(ini, 2);
        SclWindow& w = SCL();
        w.lstPort.Clear();
        for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
        w.lstRate.Clear();
        for (const char* rate : {"?????", "19200", "57600"}) w.lstRate.AddItem(rate);
        w.chkDefaults.SetValue(0);
        w.chkSaveRestore.SetValue(0);
        LDR().chkConfirm.SetValue(0);
    }
    // How far the bytes that left the port ran ahead of what the boot loader
    // had taken, at most.
    void WatchLead(vidrex::Processor& sim) {
        lead_.setInterval(5);
        QObject::connect(&lead_, &QTimer::timeout, [this, &sim] {
            if (DeviceState == "OC LOADING") maxLead = std::max(maxLead, XfrPosition - sim.fileBytesSoFar());
        });
        lead_.start();
    }
    qint32 maxLead = 0;

private:
    QTimer lead_;
};

TEST_F(LateBootLoaderTest, AFileOver64KBLoadsThroughTheRestartWindowAt19200) {
    vidrex::Config config = LateBootLoader();
    config.startInBootLoader = true;
    vidrex::ProcessorThread simThread(config);
    vidrex::Processor& sim = *simThread;
    PutOnCom1(simThread, "250");
    if (HasFatalFailure()) return;
    SetUpMainWindow();
    const QByteArray bytes = Firmware("fw.yrt", kFileBytes);
    WriteList({InFolder("fw.yrt")});
    Write(kRestartFileName, "COM1,19200,19200,0\r\n");
    LdrPromptAnswerer answers;
    WatchLead(sim);

    RS().Show();
    RS().Check1.SetValue(1);
    RS().cmdReStart.PerformClick();

    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    EXPECT_EQ(sim.files(), QList<QByteArray>{bytes});
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_EQ(FirmwareVersion, "2.00");
    EXPECT_EQ(DeviceState, "IDLE");
    // The watchdog did not go by bytes written: they ran far ahead.
    EXPECT_GE(maxLead, 8192);
    SCL().P1().close();
}

TEST_F(LateBootLoaderTest, AFileOver64KBLoadsThroughStartAt57600) {
    vidrex::ProcessorThread simThread(LateBootLoader());
    vidrex::Processor& sim = *simThread;
    PutOnCom1(simThread, "250");
    if (HasFatalFailure()) return;
    SetUpMainWindow();
    SclWindow& w = SCL();
    w.txtxfrspeed.SetText("57600");
    {
        const testsupport::TestsOwnLineWork setUp;
        w.P1().close();
        w.P1().setSettings("19200,n,8,1");
        w.P1().setRThreshold(1);
        ASSERT_TRUE(OpenComPort("COM1")) << w.lblMessage.Caption().toStdString();
    }
    PowerState = "ON";
    FirmwareVersion = "1.00";
    SetDeviceState("Idle");
    const QByteArray bytes = Firmware("fw.yrt", kFileBytes);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    LdrPromptAnswerer answers;
    WatchLead(sim);
    w.Show();
    LDR().Show();

    LDR().cmdStart.PerformClick();

    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    EXPECT_EQ(sim.files(), QList<QByteArray>{bytes});
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_EQ(FirmwareVersion, "2.00");
    EXPECT_TRUE(w.lblMessage.Caption().startsWith("Communications re-established with the KTL8"))
        << w.lblMessage.Caption().toStdString();
    EXPECT_EQ(w.txtCrntSpeed.Text(), "19200");  // put back to the speed it had
    EXPECT_EQ(sim.baud(), 19200);
    EXPECT_GE(maxLead, 8192);
    w.P1().close();
}

// Files of 1 KB and 12 KB at 57600, as the restart window loads them into
// the late boot loader: its signs cover the line time of each, and the
// processor has its full reboot time after the file before it is asked for
// its firmware. The boot loader writes each block 20 ms late but erases no
// flash first: a pseudo-terminal takes a file this small whole and hides the
// flow control with which a boot loader holds it back while it erases (a
// serial port's queue shows it), so an erase longer than the line time of
// the file would be the silence of no boot loader at all (FakeBootLoaderTest).
TEST_F(LateBootLoaderTest, FilesOfEverySizeLoadThroughTheRestartWindowAt57600) {
    plat::SetTimeScale(0.25);
    for (const int size : {1024, 12 * 1024}) {
        vidrex::Config config = LateBootLoader();
        config.startInBootLoader = true;
        config.baud = 57600;
        config.loaderFirstBlockMs = 0;
        // The file's end on the processor's side is its last byte and the
        // quiet time after it (1 s here): within the 10 s after the file that
        // the program lets a boot loader still working on the file have
        // before its own wait.
        config.loaderEndIdleMs = 4000;
        config.rebootMs = 750;
        // When the boot loader ended the file and when the firmware was asked
        // for, on the processor's side of the line (its thread, which ends
        // before these do).
        std::mutex lock;
        qint64 fileEndedAtMs = -1, askedAtMs = -1;
        vidrex::ProcessorThread simThread(config);
        vidrex::Processor& sim = *simThread;
        simThread->log = [&](const QString& line) {
            const std::lock_guard<std::mutex> guard(lock);
            if (line.startsWith("file of ")) fileEndedAtMs = plat::NowMs();
            if (line.contains("2003A9") && askedAtMs < 0) askedAtMs = plat::NowMs();
        };
        PutOnCom1(simThread, "250");
        if (HasFatalFailure()) return;
        SetUpMainWindow();
        LogToFile = true;
        QFile::remove(InFolder("LogFile.txt"));
        const QByteArray bytes = Firmware("fw.yrt", size);
        WriteList({InFolder("fw.yrt")});
        Write(kRestartFileName, "COM1,57600,57600,0\r\n");
        LdrPromptAnswerer answers;

        RS().Show();
        RS().Check1.SetValue(1);
        RS().cmdReStart.PerformClick();

        EXPECT_TRUE(answers.prompts.isEmpty()) << size << ": " << answers.prompts.join(" | ").toStdString();
        EXPECT_EQ(sim.files(), QList<QByteArray>{bytes}) << size;
        EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName))) << size;
        EXPECT_EQ(FirmwareVersion, "2.00") << size;
        EXPECT_EQ(LogLines().filter("Waiting 10 seconds while KTL8 reboots").size(), 1) << size;
        const std::lock_guard<std::mutex> guard(lock);
        ASSERT_GE(fileEndedAtMs, 0) << size;
        EXPECT_GE(askedAtMs - fileEndedAtMs, plat::ScaledMs(10000)) << size;
        simThread->log = nullptr;
        SCL().P1().close();
    }
}

// No boot loader at all: the pseudo-terminal takes the whole file (as a USB
// adapter's buffer does), and 0.3 s after the first byte one "\r\n-" comes
// back, nothing more. Through the restart window at 57600, a file of 1 KB
// (the character comes after its line time), of 12 KB (while the line still
// carries it) and of 200 KB (35 s of line time): none counts. The 1 KB file
// has no sign within its line time; a program held back past the look at its
// end may take the character for one, and then still finds no sign after the
// file. The 12 KB file has the character within its line time and none
// after it; on a busy machine that holds the emulator back past the look,
// the look finds none and stops the file. Either rule stops it; the log
// tells which.
TEST_F(LoaderTest, OneCharacterAfterTheFirstByteCountsNoFile) {
    plat::SetTimeScale(0.25);
    const char* const noSignWithinTheLineTime = "the boot loader showed no sign";
    const char* const noSignAfterTheFile = "no sign of its own after the file's last byte";
    const struct {
        int size;
        QStringList why;  // the trace lines that may have stopped it
    } cases[] = {
        {1024, {noSignWithinTheLineTime, noSignAfterTheFile}},
        {12 * 1024, {noSignAfterTheFile, noSignWithinTheLineTime}},
        {200 * 1024, {"no sign of the boot loader for"}},
    };
    for (const auto& c : cases) {
        vidrex::Config config;
        config.model = "KTL8";
        config.baud = 57600;  // its character reaches the program
        config.loneSignAfterMs = 300;
        vidrex::ProcessorThread simThread(config);
        vidrex::Processor& sim = *simThread;
        PutOnCom1(simThread, "250");
        if (HasFatalFailure()) return;
        LogToFile = true;
        QFile::remove(InFolder("LogFile.txt"));
        Firmware("fw.yrt", c.size);
        WriteList({InFolder("fw.yrt")});
        Write(kRestartFileName, "COM1,19200,57600,0\r\n");
        testsupport::Dialogs().Clear();
        LdrPromptAnswerer answers;
        answers.cancelOn = "Boot Loader timed out";

        RS().Show();
        RS().Check1.SetValue(1);
        RS().cmdReStart.PerformClick();

        ASSERT_EQ(answers.prompts.size(), 1) << c.size;
        EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL8 Boot Loader timed out and aborted, "))
            << c.size << ": " << answers.prompts[0].toStdString();
        EXPECT_EQ(Read(kRestartFileName), "COM1,19200,57600,0\r\n") << c.size;
        const QStringList log = LogLines();
        const auto stoppedBy = [&log](const QString& why) { return !log.filter(why).isEmpty(); };
        EXPECT_TRUE(std::any_of(c.why.begin(), c.why.end(), stoppedBy)) << c.size;
        EXPECT_TRUE(log.filter("Load complete").isEmpty()) << c.size;
        EXPECT_TRUE(log.filter("Waiting 10 seconds").isEmpty()) << c.size;
        EXPECT_EQ(testsupport::Dialogs().Messages().size(), 1) << c.size;  // the critical situation
        // The character came, and the port took the whole file of the first two.
        EXPECT_EQ(LDR().Text1.Text(), "-") << c.size;
        // The file went out whole when nothing stopped it before its end.
        if (stoppedBy(noSignAfterTheFile)) {
            EXPECT_EQ(sim.bytesSwallowed(), c.size) << c.size;
        }
        SCL().P1().close();
    }
}
