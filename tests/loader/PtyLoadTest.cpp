// A whole file load over a pseudo-terminal, through the program's termios
// port, into the emulated boot loader.
#include "LoaderFixture.h"

#include "link/PortServices.h"
#include "vidrex-sim/PtyLine.h"

using namespace loadertest;

TEST_F(LoaderTest, FileLoadsOverAPseudoTerminal) {
    plat::SetTimeScale(0.05);
    // A file that loads, and one that the boot loader rejects after its last
    // byte, with the failure words late in the reboot wait.
    const struct { int failAt; qint16 result; } cases[] = {{-1, 0}, {4321, -2}};
    for (const auto& c : cases) {
        vidrex::Config config;
        config.model = "KTL8";
        config.poweredOn = true;
        config.baud = 19200;
        config.firmwareAfterLoad = "3.00";
        config.loaderFailAt = c.failAt;
        config.loaderFailDelayMs = 5000;
        vidrex::Processor sim(config);
        vidrex::PtyLine line(sim);
        QString error;
        ASSERT_TRUE(line.open(&error)) << error.toStdString();
        ASSERT_TRUE(line.linkAs(InFolder("ComPorts/COM1"), &error)) << error.toStdString();

        SclWindow& w = SCL();
        w.txtPort.SetText("COM1");
        w.txtOrigSpeed.SetText("19200");
        w.txtCrntSpeed.SetText("19200");
        w.txtxfrspeed.SetText("19200");
        w.txtTO.SetText("4000");
        w.DeviceModel.SetText("KTL8");
        w.chkConfirm.SetValue(0);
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
        EXPECT_EQ(LoadTheFiles(false), c.result) << c.failAt;
        if (c.result == 0) {
            EXPECT_TRUE(plat::WaitFor([&sim] { return sim.filesLoaded() == 1; }, 3000));
            EXPECT_EQ(sim.lastFile(), bytes);
            EXPECT_EQ(FirmwareVersion, "3.00");
            EXPECT_TRUE(LDR().lblMessage.Caption().isEmpty());
            EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
        } else {
            EXPECT_EQ(answers.prompts, QStringList{"Confirm Operation: Transfer Failed, 4400 Bytes processed."});
            EXPECT_EQ(FirmwareVersion, "1.00");  // not asked of the boot loader
            EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
        }
        w.P1().close();
    }
}
