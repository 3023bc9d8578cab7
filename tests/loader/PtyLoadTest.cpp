// A whole file load over a pseudo-terminal, through the program's termios
// port, into the emulated boot loader.
#include "LoaderFixture.h"

#include "link/PortServices.h"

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
    plat::SetTimeScale(0.05);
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
        // As in the other loader tests: a quiet time of 400 ms ends the file,
        // inside the program's wait of 500 ms after it, and the reboot takes
        // no time of its own.
        config.loaderEndIdleMs = 8000;
        config.rebootMs = 0;
        vidrex::ProcessorThread simThread(config);
        vidrex::Processor& sim = *simThread;
        PutOnCom1(simThread, testsupport::GenerousReplyLimit());
        if (HasFatalFailure()) return;
        SclWindow& w = SCL();
        w.P1().close();
        w.P1().setSettings("19200,n,8,1");
        w.P1().setRThreshold(1);
        ASSERT_TRUE(OpenComPort("COM1")) << w.lblMessage.Caption().toStdString();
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
        EXPECT_EQ(LoadTheFiles(false), c.result) << c.failAt << c.dropLine;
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

// The restart file names 19200, the boot loader waits at 57600: every byte is
// lost on the line, and the file does not count.
TEST_F(LoaderTest, RestartIntoABootLoaderAtAnotherSpeedOverAPseudoTerminal) {
    plat::SetTimeScale(0.05);
    vidrex::Config config;
    config.model = "KTL8";
    config.startInBootLoader = true;
    config.loaderBaud = 57600;
    // The line carries the file at its speed: what the program writes runs
    // ahead by the pseudo-terminal's buffer, and the silence still stops it.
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
    EXPECT_EQ(LoadTheFiles(true), -2);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL8 Boot Loader timed out and aborted, "));
    // Stopped by the boot loader's silence, not at the end of the file.
    EXPECT_LT(answers.prompts[0].section(' ', 9, 9).toInt(), 40000) << answers.prompts[0].toStdString();
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
    EXPECT_GT(sim.bytesIgnoredAtWrongSpeed(), 0);
    EXPECT_EQ(sim.mode(), vidrex::Processor::Mode::BootLoader);
    EXPECT_TRUE(sim.files().isEmpty());
    w.P1().close();
}
