// Speed change with the processor's three ways of taking it, and menu
// navigation by remote keys.
#include "LinkTestSupport.h"
#include "link/PortList.h"
#include "link/PortServices.h"
#include "loader/LdrWindow.h"

using namespace linktest;

namespace {
const QString NUL(QChar(0));

class SpeedTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        OwnTheLine();
    }
    // One port, COM1, with the simulator already powered and the line open at its speed. The model
    // name is set to KTL6, so the speed commands use that model's words.
    void Start(vidrex::Config config = {}, vidrex::CommandTable table = {}) {
        UseFake({1});
        MaxPorts = 1;
        FillPortList();
        config.poweredOn = true;
        StartSim(config, 1, table);
        OpenLine();
        SCL().DeviceModel.SetText("KTL6");
        writes.clear();
        ClearLog();
    }
    // Remote-key packets carry "A2" at bytes 5 and 6, and the key at byte 8. Other writes are
    // ignored.
    QStringList KeysSent() const {
        QStringList keys;
        for (const Probe& p : writes)
            if (p.bytes.mid(5, 2) == "A2") keys << QString::fromLatin1(p.bytes.mid(8, 1));
        return keys;
    }
};
}  // namespace

TEST_F(SpeedTest, ProcessorThatSwitchesBeforeAnswering) {
    Start();
    SetKTL6BaudRate("57600");
    // The simulator answers only at the new speed, so the old speed times out three times. The
    // speed is then taken as changed without the check command.
    EXPECT_EQ(LogWith("Timeout on Speed change").size(), 3);
    EXPECT_TRUE(LogWith("Sending command to check").isEmpty());
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "57600");
    EXPECT_EQ(fake_->baudRate(), 57600);
    EXPECT_EQ(sim_->baud(), 57600);
    EXPECT_EQ(LogWith("Established").size(), 2);  // main and loader window
    EXPECT_EQ(SCL().lblMessage.Caption().trimmed(), "Established Communications with the KTL6 @ 57600 Baud");
    EXPECT_EQ(LDR().lblMessage.Caption().trimmed(), "Established Communications with the KTL6 @ 57600 Baud");
}

TEST_F(SpeedTest, ProcessorThatAcknowledgesThenSwitches) {
    vidrex::Config config;
    // The acknowledgement arrives at the old speed, and then the simulator switches to the new
    // one.
    config.a3AnswerAtNewSpeed = false;
    Start(config);
    SetKTL6BaudRate("6");
    // The acknowledgement came at the old speed: the check follows it.
    EXPECT_EQ(LogWith("Sending command to check KTL6 baud rate").size(), 2);
    EXPECT_EQ(DeviceSpeedCode, "6");
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "57600");
    EXPECT_EQ(fake_->baudRate(), 57600);
    EXPECT_EQ(sim_->baud(), 57600);
    EXPECT_TRUE(LogWith("Lost communications").isEmpty());
    // The link works at the new speed.
    QuerySetting("A9");
    EXPECT_EQ(ReplyPacket.mid(8, 4), "1.10");
}

TEST_F(SpeedTest, ProcessorThatDoesNotSwitchIsFoundAgain) {
    // This processor knows no rate code 6: it refuses the change and stays at 19200.
    vidrex::CommandTable table;
    // The only codes this table knows are "4" for 19200 and "2" for 9600, so a request for 57600
    // is refused.
    table.baudRates = {{19200, "4"}, {9600, "2"}};
    Start({}, table);
    SCL().lstPort.SetListIndex(1);
    SCL().lstRate.SetListIndex(1);
    SetKTL6BaudRate("57600");
    EXPECT_TRUE(LogWith("Established").isEmpty());
    // The set command is tried 10 times before the link is reported as lost.
    EXPECT_EQ(LogWith("Sending command to set KTL6 baud rate to 57600").size(), 10);
    EXPECT_EQ(testsupport::Dialogs().Messages(),
              QStringList{"Lost communications with KTL6 trying to set Baud Rate to 57600 baud"});
    // The new connection searched all speeds on the port and found it again.
    EXPECT_EQ(SCL().lstRate.ListIndex(), 0);
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "19200");
    EXPECT_EQ(fake_->baudRate(), 19200);
}

TEST_F(SpeedTest, AcknowledgementIsNeededForSuccess) {
    // An answer that is no acknowledgement (here a reply of no known type)
    // is not success.
    Start();
    // No simulator is used: the handler below is the far end. Packets with "30" at bytes 1 and 2
    // get a reply of an unknown type, and every other packet gets an A3 reply.
    sim_.reset();
    fake_->OnLineOutput = [this](const QByteArray& bytes) {
        writes.push_back({fake_->commPort(), fake_->lineBaud(), fake_->lineRtsCts(), bytes});
        if (bytes.mid(1, 2) == "30") fake_->sendToPort("\x02" "9900\x03");
        else fake_->sendToPort(QByteArray("\x02" "2105A3") + '\0' + "6" + '\0' + "00\x03");
    };
    SetKTL6BaudRate("57600");
    EXPECT_EQ(LogWith("Unkn: (STX)9900(ETX)").size(), 1);
    EXPECT_EQ(LogWith("Sending command to check KTL6 baud rate").size(), 2);
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "57600");
}

TEST_F(SpeedTest, UnknownRatesAreRefusedWithoutSending) {
    Start();
    // A value is refused if it is neither a known rate code nor a known rate, and nothing is
    // written. Each value is tried once, and each refusal shows twice in the log.
    for (const QString& value : {QString("7"), QString("115200")}) {
        SetKTL6BaudRate(value);
        EXPECT_TRUE(writes.empty());
    }
    EXPECT_EQ(LogWith("7 is not a proper serial port rate index for the KTL6").size(), 2);
    EXPECT_EQ(LogWith("115200 is not a proper serial port rate for the KTL6").size(), 2);
}

TEST_F(SpeedTest, NavigateSendsMenuDownsAndEnters) {
    Start();
    struct Case {
        QString path;
        QStringList keys;
    } cases[] = {
        {"4,6,1", QStringList{"5"} + QStringList(4, "4") + QStringList{"6"} + QStringList(6, "4") +
                      QStringList{"6", "4"}},
        {"4,5", QStringList{"5"} + QStringList(4, "4") + QStringList{"6"} + QStringList(5, "4")},
        {"4,,1", QStringList{"5"} + QStringList(4, "4") + QStringList{"6", "6", "4"}},
    };
    for (const Case& c : cases) {
        writes.clear();
        ClearLog();
        Navigate(c.path);
        EXPECT_EQ(KeysSent(), c.keys) << c.path.toStdString();
        EXPECT_EQ(LogLines().first(), "Starting subroutine Navigate with input=" + c.path);
    }
}
