// The transfer against a line the test drives itself: a boot loader that
// keeps CTS low, and one that never announces itself.
#include "LoaderFixture.h"
#include "common/FakeLine.h"

using namespace loadertest;

namespace {
class BareLineTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        plat::SetTimeScale(0.05);
        SclWindow& w = SCL();
        port_ = &testsupport::PutFakePortOnMainWindow();
        ASSERT_TRUE(port_->portOpen());
        w.txtxfrspeed.SetText("19200");
        w.txtTO.SetText("2000");
        w.DeviceModel.SetText("KTL8");
        w.chkConfirm.SetValue(0);
        PowerState = "ON";
        w.Show();
        LDR().Show();
    }
    plat::FakeSerialPort* port_ = nullptr;
};
}  // namespace

// A boot loader that spins but never takes the block would keep the drain
// wait going for ever; the Abort ends it.
TEST_F(BareLineTest, AbortEndsABlockHeldBackByCts) {
    Firmware("fw.yrt", 1000);
    LDR().txtFileName.SetText(InFolder("fw.yrt"));
    SetDeviceState("OC Loading");
    LDR().SetStartButton(true);
    port_->setCts(false);
    QTimer spinner;
    QObject::connect(&spinner, &QTimer::timeout, [this] { port_->sendToPort("|\b"); });
    spinner.start(5);
    QTimer::singleShot(300, [] { LDR().cmdStart.PerformClick(); });
    LdrPromptAnswerer answers;
    answers.cancelOn = "User aborted";
    EXPECT_EQ(XfrOneFile(), -3);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_EQ(answers.prompts[0].toStdString(), "Confirm Operation: User aborted the transfer, 0 Bytes processed.");
    EXPECT_FALSE(SCL().lblWait.Visible());
}

// The processor never announces its boot loader: the Abort ends the wait,
// and no firmware goes to a processor that may not be listening for it.
TEST_F(BareLineTest, AbortDuringTheSwitchSendsNoFirmware) {
    const QByteArray bytes = Firmware("fw.yrt", 300);
    WriteList({InFolder("fw.yrt")});
    When waiting([] { return DeviceState == "WAITING" && !AwaitingReply; }, [] { LDR().cmdStart.PerformClick(); });
    LdrPromptAnswerer answers;
    answers.cancelOn = "User aborted";
    RestartIndex = 0;
    EXPECT_EQ(LoadTheFiles(false), -2);
    EXPECT_TRUE(waiting.done);
    EXPECT_TRUE(ErrorLine().startsWith("End user selecetd to abort the Firmware load in progress"));
    plat::WaitFor([this] { return port_->outBufferCount() == 0; }, 1000);
    const QByteArray log = port_->lineLog();
    // The abort string leaves before the transfer re-opens the port.
    EXPECT_TRUE(log.endsWith("xxxxxxxxxx"));
    EXPECT_FALSE(log.contains(bytes.left(20)));
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
}

// The port will not open at the transfer speed (another program took the
// device): the attempt fails with its prompt and the reason, and not a byte
// of the file counts as sent.
TEST_F(BareLineTest, APortThatWillNotOpenForTheTransferFailsTheAttempt) {
    const QByteArray bytes = Firmware("fw.yrt", 300);
    LDR().txtFileName.SetText(InFolder("fw.yrt"));
    SetDeviceState("OC Loading");
    LDR().SetStartButton(true);
    port_->setPortsInUse({1});
    LdrPromptAnswerer answers;
    answers.cancelOn = "Transfer Failed";
    EXPECT_EQ(XfrOneFile(), -2);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_EQ(answers.prompts[0].toStdString(), "Confirm Operation: Transfer Failed, 0 Bytes processed.");
    EXPECT_EQ(ErrorLine().trimmed().toStdString(),
              "XfrOneFile: Port COM1 could not be opened at 19200 baud; fake:COM1 is in use by another program");
    EXPECT_FALSE(port_->lineLog().contains(bytes.left(20)));
}
