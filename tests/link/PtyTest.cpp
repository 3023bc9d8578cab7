// The link against the emulated processor on real pseudo-terminals mapped as
// ComPorts/COMn of the program folder, through the program's termios port.
#include "LinkTestSupport.h"
#include "link/PortList.h"
#include "platform/serial/TermiosSerialPort.h"
#include "vidrex-sim/PtyLine.h"

using namespace linktest;

namespace {
class PtyTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        plat::SetTimeScale(0.4);
        // 400 ms of real time for a reply, which every silent probe of a
        // search waits out: the processors answer from this thread's own
        // event loop within milliseconds, and a stall of the process holds
        // back the time-out as well as the answer. (The fixture's limit is
        // meant for its own time scale; at this one it would be 1.6 s.)
        SCL().txtTO.SetText("1000");
        SCL().SetPort(std::make_unique<plat::TermiosSerialPort>());
        AttachLinkEvents();
        OwnTheLine();
    }
    vidrex::Processor& AddProcessor(int com, vidrex::Config config) {
        config.powerOnDelayMs = 50;
        auto processor = std::make_unique<vidrex::Processor>(config);
        auto line = std::make_unique<vidrex::PtyLine>(*processor);
        QString error;
        EXPECT_TRUE(line->open(&error)) << error.toStdString();
        EXPECT_TRUE(line->linkAs(Folder() + "/ComPorts/COM" + QString::number(com), &error)) << error.toStdString();
        processors_.push_back(std::move(processor));
        lines_.push_back(std::move(line));
        return *processors_.back();
    }
    // Port and speed of each write, as the trace names them.
    QStringList ProbesSent() const {
        QStringList probes;
        for (const QString& line : LogWith("Sent: ")) probes << line.section(" on ", 1);
        return probes;
    }
    void TearDown() override {
        SCL().P1().close();
        lines_.clear();
        processors_.clear();
    }
    std::vector<std::unique_ptr<vidrex::Processor>> processors_;
    std::vector<std::unique_ptr<vidrex::PtyLine>> lines_;
};
}  // namespace

TEST_F(PtyTest, SearchWalksTheSpeedsUntilTheProcessorHears) {
    vidrex::Config refusing;  // answers only with errors: not a processor to find
    refusing.faults.errorCode = 2;
    AddProcessor(1, refusing);
    vidrex::Config config;
    config.baud = 57600;
    vidrex::Processor& sim = AddProcessor(2, config);
    MaxPorts = 2;
    FillPortList();
    ASSERT_EQ(SCL().lstPort.Items(), (QStringList{"?????", "COM1", "COM2"}));
    SCL().lstPort.SetListIndex(0);
    ClearLog();
    ASSERT_TRUE(FindDevice(0));
    EXPECT_EQ(SCL().txtPort.Text(), "COM2");
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "57600");
    EXPECT_EQ(ProbesSent(), (QStringList{"COM1 @ 19200", "COM1 @ 57600", "COM1 @ 4800", "COM1 @ 9600", "COM1 @ 14400",
                                   "COM1 @ 38400", "COM2 @ 19200", "COM2 @ 57600"}));
    EXPECT_GT(sim.bytesIgnoredAtWrongSpeed(), 0);
    EXPECT_EQ(SCL().P1().handshaking(), plat::Handshaking::RtsCts);
    EXPECT_EQ(SCL().P1().baudRate(), 57600);
}

TEST_F(PtyTest, ProcessorAt38400IsFoundRightAfterTheProbeAt14400) {
    // 14400 is the only rate without a Bxxxx constant; the probe after it
    // must receive at 38400 as well as send at it.
    vidrex::Config config;
    config.baud = 38400;
    AddProcessor(1, config);
    MaxPorts = 1;
    FillPortList();
    SCL().lstPort.SetListIndex(1);
    SCL().lstRate.SetListIndex(0);
    ClearLog();
    ASSERT_TRUE(FindDevice(GetProbeMode()));
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "38400");
    EXPECT_EQ(ProbesSent(), (QStringList{"COM1 @ 19200", "COM1 @ 57600", "COM1 @ 4800", "COM1 @ 9600", "COM1 @ 14400",
                                   "COM1 @ 38400"}));
}

TEST_F(PtyTest, ConnectThenChangeSpeedAndKeepTalking) {
    vidrex::Config config;
    config.baud = 9600;
    config.chip = "YRT610";
    vidrex::Processor& sim = AddProcessor(1, config);
    MaxPorts = 1;
    FillPortList();
    SCL().lstPort.SetListIndex(1);
    ASSERT_TRUE(ConnectDevice());
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_TRUE(sim.poweredOn());
    EXPECT_EQ(SCL().DeviceModel.Text(), "KTL6");
    EXPECT_EQ(InstalledOptions, "YRTDI");
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "9600");

    SetKTL6BaudRate("14400");
    EXPECT_EQ(sim.baud(), 14400);
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "14400");
    EXPECT_EQ(SCL().P1().baudRate(), 14400);
    QuerySetting("A3");
    EXPECT_EQ(DeviceSpeedCode, "3");
    EXPECT_FALSE(ReplyTimedOut);

    // Away from 14400 again: the replies come at the new rate.
    SetKTL6BaudRate("38400");
    EXPECT_EQ(sim.baud(), 38400);
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "38400");
    QuerySetting("A3");
    EXPECT_EQ(DeviceSpeedCode, "5");
    EXPECT_FALSE(ReplyTimedOut);
}

TEST_F(PtyTest, LineThatVanishesFailsWithAClearLineAndIsUsedAgainWhenBack) {
    vidrex::Config config;
    config.poweredOn = true;
    AddProcessor(1, config);
    MaxPorts = 1;
    FillPortList();
    SCL().lstPort.SetListIndex(1);
    ASSERT_TRUE(ConnectDevice());

    lines_[0]->unplug();
    ASSERT_TRUE(plat::WaitFor([] { return !SCL().P1().portOpen(); }, 5000));
    QuerySetting("A9");
    EXPECT_TRUE(ReplyTimedOut);
    EXPECT_TRUE(SCL().lblMessage.Caption().contains("ComPorts/COM1")) << SCL().lblMessage.Caption().toStdString();
    EXPECT_FALSE(SCL().P1().portOpen());

    ASSERT_TRUE(lines_[0]->plugIn());
    QuerySetting("A9");
    EXPECT_FALSE(ReplyTimedOut);
    EXPECT_EQ(ReplyPacket.mid(8, 4), "1.10");
    // The line works again: the message that it was gone goes as well.
    EXPECT_FALSE(SCL().lblMessage.Caption().contains("ComPorts/COM1")) << SCL().lblMessage.Caption().toStdString();
}

TEST_F(PtyTest, PlansOverPseudoTerminals) {
    vidrex::Config refusing;
    refusing.faults.errorCode = 2;
    AddProcessor(1, refusing);
    vidrex::Config config;
    config.baud = 57600;
    AddProcessor(2, config);
    MaxPorts = 2;
    FillPortList();
    struct Case {
        int port, rate;  // list indexes
        bool found;
        QStringList probes;
    } cases[] = {
        {0, 2, true, {"COM1 @ 57600", "COM2 @ 57600"}},
        {2, 0, true, {"COM2 @ 19200", "COM2 @ 57600"}},
        {2, 4, false, {"COM2 @ 9600"}},
        {1, 2, false, {"COM1 @ 57600"}},
    };
    for (const Case& c : cases) {
        SCL().lstPort.SetListIndex(c.port);
        SCL().lstRate.SetListIndex(c.rate);
        ClearLog();
        const int plan = GetProbeMode();
        EXPECT_EQ(FindDevice(plan), c.found) << c.port << " " << c.rate;
        EXPECT_EQ(ProbesSent(), c.probes) << c.port << " " << c.rate;
        if (c.found) {
            EXPECT_EQ(SCL().P1().handshaking(), plat::Handshaking::RtsCts);
        }
    }
}
