// The transfer against a line the test drives itself: a boot loader that
// keeps CTS low, one that never announces itself, a port that will not open,
// and what a far end must send for a file to count.
#include "LoaderFixture.h"
#include "common/FakeLine.h"
#include "link/LineOwner.h"

using namespace loadertest;

namespace {
class BareLineTest : public FakeLineLoaderTest {
protected:
    void SetUp() override {
        FakeLineLoaderTest::SetUp();
        plat::SetTimeScale(0.05);
        SCL().txtxfrspeed.SetText("19200");
    }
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
    const testsupport::After abort(300, [] { LDR().cmdStart.PerformClick(); });
    LdrPromptAnswerer answers;
    answers.cancelOn = "User aborted";
    const LineWork load("the firmware load", LineWork::Kind::Load);  // as Start holds the line
    EXPECT_EQ(AsTheLoad([&] { return XfrOneFile(); }), -3);
    ASSERT_EQ(answers.prompts.size(), 1);
    EXPECT_EQ(answers.prompts[0].toStdString(), "Confirm Operation: User aborted the transfer, 0 Bytes processed.");
    EXPECT_FALSE(SCL().lblWait.Visible());
}

// The port took the whole file at once, and the line still carries it: an
// Abort then still stops the boot loader, and its string follows the file.
TEST_F(BareLineTest, AbortWhileTheLineStillCarriesTheFileStopsTheTransfer) {
    // At full time: 12000 bytes need 6.25 s of line time at 19200, in which
    // the Abort lands however long a busy machine holds the program back
    // after the file was written; nothing waits for that time.
    plat::SetTimeScale(1);
    const QByteArray bytes = Firmware("fw.yrt", 12000);
    LDR().txtFileName.SetText(InFolder("fw.yrt"));
    SetDeviceState("OC Loading");
    LDR().SetStartButton(true);
    // A boot loader that signs the blocks it takes, from the program's own
    // thread: a busy machine that holds the program back holds it back too,
    // so that only the Abort ends the file.
    QTimer spinner;
    QObject::connect(&spinner, &QTimer::timeout, [this] { port_->sendToPort("|\b"); });
    spinner.start(5);
    When written([] { return XfrPosition == 12000; }, [] { LDR().cmdStart.PerformClick(); });
    LdrPromptAnswerer answers;
    answers.cancelOn = "User aborted";
    const LineWork load("the firmware load", LineWork::Kind::Load);  // as Start holds the line
    EXPECT_EQ(AsTheLoad([&] { return XfrOneFile(); }), -3);
    EXPECT_TRUE(written.done);
    EXPECT_EQ(answers.prompts, QStringList{"Confirm Operation: User aborted the transfer, 12000 Bytes processed."});
    EXPECT_TRUE(port_->lineLog().endsWith(bytes.right(100) + "xxxxxxxxxx"));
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
    const LineWork load("the firmware load", LineWork::Kind::Load);  // as Start holds the line
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -2);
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
// device): the attempt fails with its prompt, which names the reason on the
// screen, the CTS lamp claims no line, and not a byte of the file counts as
// sent.
TEST_F(BareLineTest, APortThatWillNotOpenForTheTransferFailsTheAttempt) {
    const QByteArray bytes = Firmware("fw.yrt", 300);
    LDR().txtFileName.SetText(InFolder("fw.yrt"));
    SetDeviceState("OC Loading");
    LDR().SetStartButton(true);
    ASSERT_EQ(LDR().CTSled.BackColor(), 0x00FF00);  // the open port's CTS
    port_->setPortsInUse({1});
    QString shown;
    int lamp = -1;
    When prompt([] { return LDR().cmdContinue.Visible(); }, [&] {
        shown = LDR().lblMessage.Caption();
        lamp = LDR().CTSled.BackColor();
        LDR().cmdCancel.PerformClick();
    });
    EXPECT_EQ(AsTheLoad([&] { return XfrOneFile(); }), -2);
    EXPECT_EQ(shown.section("\r\n", 0, 1).toStdString(),
              "Confirm Operation: Transfer Failed, 0 Bytes processed.\r\n"
              "Port COM1 could not be opened at 19200 baud; fake:COM1 is in use by another program");
    EXPECT_TRUE(LDR().CTSled.Visible());
    EXPECT_EQ(lamp, 0x808080);
    EXPECT_FALSE(port_->lineLog().contains(bytes.left(20)));
}

// A far end that is no boot loader: it takes the whole file at once, as a
// pseudo-terminal or an adapter's buffer does, and answers the file once,
// after the line had time to carry it. One character, one burst of signs or
// one line of them counts nothing (the look at the end of the line time
// finds none while the line carried it); a sign while the file went out and
// another one after it is the least that counts.
TEST_F(BareLineTest, OneCharacterOneBurstOrOneLineIsNoReceipt) {
    const struct {
        const char* name;
        QByteArray during, after;
        qint16 result;
    } cases[] = {
        {"one character", "", "\r\n-", -4},
        {"one burst", "", "|\b/\b-\b\\\b|", -4},
        {"one line", "", "\r\n-\r\n|\r\n/\r\n", -4},
        {"a sign during the file and one after it", "\r\n|", "\b/", 0},
    };
    // A tenth of the real times: 1000 bytes need 52 ms of line time at
    // 19200, and the reboot wait after them takes 1 s. The answer comes
    // 400 ms after the file: in a read of its own unless the program stood
    // still that long, and inside the wait unless the timer fires 600 ms late.
    plat::SetTimeScale(0.1);
    const QByteArray bytes = Firmware("fw.yrt", 1000);
    for (const auto& c : cases) {
        LDR().txtFileName.SetText(InFolder("fw.yrt"));
        SetDeviceState("OC Loading");
        LDR().SetStartButton(true);
        qint64 sent = 0;
        // The case's own timer: a file stopped before its answer came does
        // not let the answer arrive in the next case.
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [this, &c] { port_->sendToPort(c.after); });
        port_->OnLineOutput = [&](const QByteArray& chunk) {
            if (sent == 0 && !c.during.isEmpty()) port_->sendToPort(c.during);
            sent += chunk.size();
            if (sent == bytes.size()) answer.start(400);
        };
        LdrPromptAnswerer answers;
        answers.cancelOn = "Boot Loader timed out";
        EXPECT_EQ(AsTheLoad([&] { return XfrOneFile(); }), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(sent, bytes.size()) << c.name;
            EXPECT_TRUE(answers.prompts.isEmpty()) << c.name;
        } else {
            // Stopped at the end of the line time, before the end of the file
            // when a busy machine had the program write it slower than that.
            ASSERT_EQ(answers.prompts.size(), 1) << c.name;
            EXPECT_TRUE(answers.prompts[0].startsWith("Confirm Operation: KTL8 Boot Loader timed out and aborted, "))
                << c.name << ": " << answers.prompts[0].toStdString();
        }
        port_->OnLineOutput = nullptr;
    }
}
