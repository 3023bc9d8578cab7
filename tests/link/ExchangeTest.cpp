// The command transaction against the emulated processor behind the
// in-process port: replies, time-outs, retries, error replies, the rate
// command, simulation and a closed port.
#include "LinkTestSupport.h"
#include "link/LineOwner.h"
#include "common/When.h"
#include "link/PortServices.h"

using namespace linktest;

namespace {
const QString NUL(QChar(0));

class ExchangeTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        OwnTheLine();
    }
    void Start(vidrex::Config config = {}) {
        UseFake();
        StartSim(config);
        OpenLine();
        ClearLog();
    }
};
}  // namespace

TEST_F(ExchangeTest, PowerQueryAnswersAndSetsPowerState) {
    Start();
    QuerySetting("A1");
    EXPECT_EQ(ReplyPacket.left(9), QString("\x02" "2105A1") + NUL + "0");
    EXPECT_EQ(PowerState, "STANDBY");
    EXPECT_FALSE(ReplyTimedOut);
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "Sent: (STX)2003A1(NUL)(ETX) on COM1 @ 19200");
    EXPECT_TRUE(log[1].startsWith("Rply: (STX)2105A1(NUL)0(NUL)"));
    ChangeSetting("A1", "1");
    EXPECT_TRUE(LogWith("Resp: ").size() == 1);
    ASSERT_TRUE(plat::WaitFor([&] { return sim_->poweredOn(); }, 1000, plat::Wake::Polling));
    QuerySetting("A1");
    EXPECT_EQ(PowerState, "ON");
}

TEST_F(ExchangeTest, TimeOutsAreRetriedWithTheirTraceLines) {
    vidrex::Config config;
    config.faults.noReplyTo = {1, 2, 3};
    Start(config);
    SendCommand("20", "A9" + NUL, 2);
    EXPECT_TRUE(ReplyTimedOut);
    EXPECT_TRUE(ReplyPacket.isEmpty());
    EXPECT_EQ(SentCount(), 2);
    EXPECT_EQ(LogWith("Transmission"),
              (QStringList{"Transmission Timed Out (1), Resending Command. Transmission Timed out",
                           "Transmission Timed Out.  Transmission Timed out"}));
    // Retries omitted or 0: one write.
    ClearLog();
    SendCommand("20", "A9" + NUL, 0);
    EXPECT_EQ(SentCount(), 1);
    EXPECT_EQ(LogWith("Transmission"), QStringList{"Transmission Timed Out.  Transmission Timed out"});
}

TEST_F(ExchangeTest, ErrorRepliesAndTheirTexts) {
    struct Case {
        int code;
        int retries;
        bool commError;
        QStringList lines;  // trace lines after the "Sent:" lines
    } cases[] = {
        {2, 2, true,
         {"System Returned Error (1), Retrying Command",
          "System Returned 'Bad Command' Response (error), Received: (STX)02012"}},
        {4, 1, false,
         {"System Returned Error (1), Retrying Command", "Err:  (STX)02014",
          "Range Error. Attempt to modify a device setting with vlaue out of range"}},
        {11, 1, false,
         {"System Returned Error (1), Retrying Command", "Err:  (STX)020211",
          "The packet is larger than the maximum packet size"}},
    };
    for (const Case& c : cases) {
        SetUp();
        vidrex::Config config;
        config.faults.errorCode = c.code;
        Start(config);
        QuerySetting("A9", c.retries);
        QStringList lines;
        for (const QString& line : LogLines()) {
            if (line.startsWith("Sent: ")) continue;
            // The error replies' checksum and ETX are left out of the comparison.
            lines << (line.contains("(STX)02") ? line.left(line.indexOf("(STX)02") + 10 + (c.code > 9)) : line);
        }
        EXPECT_EQ(lines, c.lines) << c.code;
        EXPECT_EQ(CommError, c.commError) << c.code;
        EXPECT_EQ(SentCount(), c.retries) << c.code;
    }
}

// The exchange returns how it ended; the names callers have always read
// follow from that outcome, and nothing of an earlier one stays in them.
TEST_F(ExchangeTest, TheOutcomeComesBackAndTheNamesCallersReadFollowIt) {
    using Kind = CommandOutcome::Kind;
    const struct {
        const char* name;
        int errorCode;         // the processor's answer to every command
        bool silent;           // no answer at all
        bool portGone;         // the port's device vanished before the command
        Kind kind;
        const char* replyStart;  // of the reply text; nullptr: none
        bool badCommand;
    } cases[] = {
        {"result", 0, false, false, Kind::Reply, "\x02" "2108A9", false},
        {"silence", 0, true, false, Kind::TimedOut, nullptr, false},
        {"range error", 4, false, false, Kind::Refused, "\x02" "02014", false},
        {"bad command", 2, false, false, Kind::Refused, "\x02" "02012", true},
        {"port gone", 0, false, true, Kind::NotSent, nullptr, false},
    };
    for (const auto& c : cases) {
        SetUp();
        vidrex::Config config;
        config.faults.errorCode = c.errorCode;
        if (c.silent) config.faults.noReplyTo = {1};
        Start(config);
        if (c.portGone) {
            fake_->setExistingPorts({});
            fake_->loseDevice();
        }
        // What an earlier command left.
        SendFailure = "earlier";
        CommError = true;
        CommandKeptOff = true;
        const CommandOutcome out = QuerySetting("A9");
        EXPECT_EQ(out.kind, c.kind) << c.name;
        EXPECT_EQ(out.reply.isEmpty(), c.replyStart == nullptr) << c.name;
        if (c.replyStart) {
            EXPECT_TRUE(out.reply.startsWith(QString::fromLatin1(c.replyStart))) << c.name;
        }
        EXPECT_EQ(out.badCommand, c.badCommand) << c.name;
        EXPECT_EQ(out.why.isEmpty(), c.kind != Kind::NotSent) << c.name;
        EXPECT_EQ(ReplyPacket, out.reply) << c.name;
        EXPECT_EQ(ReplyTimedOut, c.kind == Kind::TimedOut || c.kind == Kind::NotSent) << c.name;
        EXPECT_EQ(CommError, c.badCommand) << c.name;
        EXPECT_EQ(SendFailure, out.why) << c.name;
        EXPECT_FALSE(CommandKeptOff) << c.name;
    }

    // A command begun inside a load's wait (by anything that got there: a
    // timer here) is kept off the line.
    SetUp();
    Start();
    CommandOutcome nested;
    {
        const LineWork load("the firmware load", LineWork::Kind::Load);
        QObject context;
        QTimer::singleShot(0, &context, [&nested] { nested = QuerySetting("A9"); });
        plat::WaitFor([&nested] { return nested.kind == Kind::KeptOff; }, 5000);
    }
    EXPECT_EQ(nested.kind, Kind::KeptOff);
    EXPECT_TRUE(nested.unsent());
    EXPECT_TRUE(CommandKeptOff);
    EXPECT_TRUE(ReplyTimedOut);
    EXPECT_EQ(SentCount(), 0);
}

TEST_F(ExchangeTest, ErrorCodeTooLargeForANumberIsHeldToTheLargest) {
    Start();
    // Four code digits that read as 9 times ten to the 99th.
    fake_->OnLineOutput = [this](const QByteArray&) { fake_->sendToPort("\x02" "02" "04" "9e99" "00" "\x03"); };
    QuerySetting("A9");
    EXPECT_FALSE(ReplyTimedOut);
    EXPECT_TRUE(LogLines().contains("Error code 2147483647, ")) << LogLines().join("|").toStdString();
}

TEST_F(ExchangeTest, EchoThenReplyAndEchoAlone) {
    vidrex::Config config;
    config.faults.echo = true;
    config.faults.fragmentBytes = 3;
    config.faults.stray = "\r\n~";
    Start(config);
    QuerySetting("A9");
    EXPECT_EQ(ReplyPacket.mid(8, 4), "1.10");
    EXPECT_EQ(LogWith("Echo: "), QStringList{"Echo: (STX)2003A9(NUL)(ETX)"});

    // The echo does not end the wait: without the real reply it times out.
    fake_->OnLineOutput = [this](const QByteArray& bytes) { fake_->sendToPort(bytes); };
    QuerySetting("A9");
    EXPECT_TRUE(ReplyTimedOut);
    EXPECT_EQ(LogWith("Echo: ").size(), 2);
}

TEST_F(ExchangeTest, RateChangeFollowsAProcessorThatSwitchesFirst) {
    Start();
    ChangeSetting("A3", "6");
    EXPECT_EQ(LogWith("Timeout on Speed change command"),
              (QStringList{"Timeout on Speed change command, retry count= 1",
                           "Timeout on Speed change command, retry count= 2",
                           "Timeout on Speed change command, retry count= 3"}));
    EXPECT_EQ(LogWith("Application Port"), QStringList{"Application Port settings changed to 57600"});
    EXPECT_FALSE(ReplyTimedOut);
    EXPECT_EQ(ReplyPacket.mid(1, 2), "01");
    EXPECT_EQ(SentCount(), 4);  // the first write switched it, two more unheard at 19200, one at 57600
    EXPECT_EQ(fake_->baudRate(), 57600);
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "57600");
    EXPECT_EQ(RequestedSpeedCode, "6");
}

// The port does not open at the processor's new rate: the trace says so
// rather than that it moved, and the command is not sent into a closed port.
TEST_F(ExchangeTest, RateChangeToAPortThatWillNotOpenAgainIsTold) {
    Start();
    fake_->setPortsInUse({1});
    ChangeSetting("A3", "6");
    EXPECT_EQ(LogWith("Application Port"),
              QStringList{"Application Port could not be opened at 57600: fake:COM1 is in use by another program"});
    EXPECT_TRUE(ReplyTimedOut);
    EXPECT_FALSE(fake_->portOpen());
    EXPECT_TRUE(SCL().lblMessage.Caption().contains("fake:COM1 is in use by another program"));
}

TEST_F(ExchangeTest, RateQueryToASilentProcessorMovesToTheRequestedRate) {
    vidrex::Config config;
    config.faults.noReplyTo = {1, 2, 3, 4, 5};
    Start(config);
    RequestedSpeedCode = "2";
    QuerySetting("A3");
    EXPECT_EQ(LogWith("Timeout on Speed query command").size(), 3);
    EXPECT_EQ(LogWith("Application Port"), QStringList{"Application Port settings changed to 9600"});
    EXPECT_EQ(SentCount(), 4);
    EXPECT_EQ(LogWith("Transmission Timed Out.  ").size(), 1);
    EXPECT_TRUE(ReplyTimedOut);
}

TEST_F(ExchangeTest, RateQueryReportsTheCode) {
    Start();
    QuerySetting("A3");
    EXPECT_EQ(DeviceSpeedCode, "4");
}

TEST_F(ExchangeTest, CommandsWithoutReplyWaitReturnAtOnce) {
    Start();
    ChangeSetting("AE", "1");
    EXPECT_TRUE(AwaitingReply);
    EXPECT_EQ(SentCount(), 1);
    plat::WaitFor([] { return !AwaitingReply; }, 1000);
    ChangeSetting("AD", "1");  // waits once, reply not examined
    EXPECT_FALSE(AwaitingReply);
    EXPECT_TRUE(LogWith("Err:").isEmpty());
}

// A reply that comes after its command's time-out is still due for a while:
// the next command goes out only once it has come (or that while is over),
// so that it does not answer the next one (an acknowledgement carries no
// code that would give it away).
TEST_F(ExchangeTest, TheNextCommandWaitsForAReplyStillDueToTheOneBefore) {
    vidrex::Config config;
    config.replyDelayMs = 30000;  // 1.5 s at the test's time scale
    Start(config);
    // 1 s for the power command's acknowledgement, which is due until 2 s
    // after its write: it comes half a second after the time-out and half a
    // second before the end of that, margins that a busy machine holding
    // back the program or the emulator does not use up.
    SCL().txtTO.SetText("20000");
    OwnTheLine();
    EXPECT_EQ(ChangeSetting("A1", "1").kind, CommandOutcome::Kind::TimedOut) << LogLines().join(" | ").toStdString();
    // The query's own reply comes 1.5 s after it: taken for the query an
    // acknowledgement would be, sent before it had come, far apart from that.
    SCL().txtTO.SetText("65535");  // 3.3 s
    OwnTheLine();
    const CommandOutcome out = QuerySetting("A9");
    EXPECT_EQ(out.reply.left(7), "\x02" "2108A9") << LogLines().join(" | ").toStdString();
    EXPECT_EQ(LogWith("Late reply dropped").size(), 1);  // the acknowledgement, waited for
    EXPECT_EQ(SentCount(), 2);
}

TEST_F(ExchangeTest, UnknownReplyTypeIsDiscarded) {
    Start();
    sim_->config().faults.noReplyTo = {1};
    const testsupport::After stray(0, [this] { fake_->sendToPort("\x02" "9900\x03"); });
    QuerySetting("A9");
    EXPECT_TRUE(ReplyPacket.isEmpty());
    EXPECT_FALSE(ReplyTimedOut);
    EXPECT_EQ(LogWith("Unkn: "), QStringList{"Unkn: (STX)9900(ETX)"});
}

// A fragment (an ETX without its STX) ends no command's wait: after a lone
// ETX the whole reply that follows answers; a reply whose STX was lost
// answers nothing, and the command is sent again within its attempts. An
// error reply that lost its STX is no refusal.
TEST_F(ExchangeTest, AFragmentAnswersNoCommand) {
    const struct {
        const char* name;
        std::function<void(vidrex::Faults&)> fault;
        int attempts, sent;
        bool answered;
    } cases[] = {
        {"a lone ETX before the reply", [](vidrex::Faults& f) { f.stray = "\x03"; }, 1, 1, true},
        {"the reply without its STX, resent", [](vidrex::Faults& f) { f.stxLostTo = {1}; }, 2, 2, true},
        {"the reply without its STX, one attempt", [](vidrex::Faults& f) { f.stxLostTo = {1}; }, 1, 1, false},
        {"an error reply without its STX",
         [](vidrex::Faults& f) {
             f.stxLostTo = {1};
             f.errorCode = 4;
             f.errorTo = {1};
         },
         1, 1, false},
    };
    for (const auto& c : cases) {
        SetUp();
        vidrex::Config config;
        config.poweredOn = true;
        c.fault(config.faults);
        Start(config);
        const CommandOutcome out = QuerySetting("A9", c.attempts);
        EXPECT_EQ(SentCount(), c.sent) << c.name;
        EXPECT_EQ(out.answered(), c.answered) << c.name;
        if (c.answered) EXPECT_EQ(ReplyPacket.mid(8, 4), "1.10") << c.name;
        else EXPECT_EQ(out.kind, CommandOutcome::Kind::TimedOut) << c.name;
        EXPECT_EQ(LogWith("Fragment dropped").size(), 1) << c.name;
        EXPECT_TRUE(LogWith("Unkn: ").isEmpty()) << c.name;
        EXPECT_TRUE(LogWith("Err:").isEmpty()) << c.name;
    }
}

// A packet far longer than any reply comes before the reply: it is dropped
// up to and with its ETX, and the reply that follows answers the command.
TEST_F(ExchangeTest, AnOverLongPacketBeforeTheReplyIsDroppedWhole) {
    vidrex::Config config;
    config.faults.oversizeBytes = kMaxRxPacket + 500;
    Start(config);
    const CommandOutcome out = QuerySetting("4C");
    EXPECT_TRUE(out.answered());
    EXPECT_EQ(ReplyPacket.mid(1, 2), "21");
    EXPECT_EQ(ReplyPacket.mid(5, 2), "4C");
    EXPECT_EQ(SentCount(), 1);
    EXPECT_TRUE(LogWith("Unkn: ").isEmpty());
    EXPECT_EQ(LogWith("Packet dropped").size(), 1);
}

TEST_F(ExchangeTest, SimulationWritesNothing) {
    Start();
    SCL().chkSim.SetValue(1);
    OwnTheLine();
    ReplyPacket = "kept";
    SendCommandRetry("20", "A1" + NUL);  // the search puts it in standby
    ChangeSetting("A1", "1");
    EXPECT_EQ(PowerState, "ON");
    EXPECT_EQ(SimulatedCommandText, "30A1(NUL)1(NUL)");
    ChangeSetting("A3", "6");
    QuerySetting("A3");
    EXPECT_EQ(DeviceSpeedCode, "6");
    EXPECT_EQ(ReplyPacket, "kept");
    EXPECT_TRUE(writes.empty());
    // A write in simulation gets the simulated acknowledgement.
    KTL6CommSend("anything");
    EXPECT_EQ(ReplyPacket, QString("\x02" "01051") + NUL + "30" + NUL + "5C\x03");
    EXPECT_FALSE(AwaitingReply);
    EXPECT_TRUE(writes.empty());
}

TEST_F(ExchangeTest, ClosedPortIsReopenedBeforeTheWrite) {
    Start();
    fake_->close();
    SCL().txtCrntSpeed.SetText("19200");
    QuerySetting("A9");
    EXPECT_TRUE(fake_->portOpen());
    EXPECT_EQ(fake_->handshaking(), plat::Handshaking::RtsCts);
    EXPECT_EQ(LogWith("KTL6CommSend"), QStringList{"KTL6CommSend attempted to send (STX)2003A9(NUL)(ETX) Port is closed"});
    EXPECT_EQ(ReplyPacket.mid(8, 4), "1.10");
}

TEST_F(ExchangeTest, SendCommandRetryCountsMaxRetry) {
    vidrex::Config config;
    config.faults.noReplyTo = {1};
    Start(config);
    SCL().txtretry.SetText("2");
    OwnTheLine();
    EXPECT_TRUE(SendCommandRetry("20", "A1" + NUL));
    EXPECT_EQ(LogWith("Transmission Timed Out (1), Resending Command"), QStringList{"Transmission Timed Out (1), Resending Command"});
    sim_->config().faults.errorCode = 3;
    EXPECT_FALSE(SendCommandRetry("20", "A1" + NUL));
    // The trace tells of a resend only where one follows.
    EXPECT_EQ(LogWith("System Returned Error"),
              (QStringList{"System Returned Error (1), Retrying Command", "System Returned Error (2)"}));
    sim_->config().faults.errorCode = 0;
    sim_->config().faults.noReplyTo = {5, 6};
    ClearLog();
    EXPECT_FALSE(SendCommandRetry("20", "A1" + NUL));
    EXPECT_EQ(LogWith("Transmission Timed Out"),
              (QStringList{"Transmission Timed Out (1), Resending Command", "Transmission Timed Out (2)"}));
}

TEST(CommErrorTexts, ByCode) {
    EXPECT_EQ(CommErrorText(1), "Invalid Checksum");
    EXPECT_EQ(CommErrorText(6), "Timing Error Message Exceed 100 ms in transmit time (No ETX?)");
    EXPECT_EQ(CommErrorText(10), "The setting indicated in a command packet is not a writeable setting.");
    EXPECT_EQ(CommErrorText(12), "");
    EXPECT_EQ(CommErrorText(13), "Transmission Timed out");
    EXPECT_EQ(CommErrorText(14), "Error code 14, ");
    EXPECT_EQ(CommErrorText(0), "");
    EXPECT_EQ(CommErrorText(-3), "");
}

TEST_F(ExchangeTest, ReopenThatConnectsKeepsTheCallersPacket) {
    // The port was never opened: the write connects first (a whole search with
    // transactions of its own), then sends the caller's packet.
    vidrex::Config config;
    config.poweredOn = true;
    Start(config);
    fake_->close();
    SCL().txtPort.SetText(QString());
    SCL().lstPort.AddItem("?????");
    SCL().lstPort.AddItem("COM1");
    SCL().lstPort.SetListIndex(0);
    QuerySetting("A9");
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_EQ(LastSentPacket, QString("\x02" "2003A9") + NUL + "\x03");
    EXPECT_EQ(ReplyPacket.mid(5, 2), "A9");
    EXPECT_FALSE(ReplyTimedOut);
    EXPECT_TRUE(LogWith("Sent: ").last().startsWith("Sent: (STX)2003A9(NUL)(ETX)"));
}

TEST_F(ExchangeTest, ReplyTimeoutIsBounded) {
    struct Case {
        QString box;
        int ms;
    } cases[] = {{"250", 250}, {"0", 250}, {"abc", 250}, {"-5", 250}, {"70000", 65535}, {" 1 200", 1200}};
    LeaveTheLine();  // the box as read when work begins
    for (const Case& c : cases) {
        SCL().txtTO.SetText(c.box);
        EXPECT_EQ(ReplyTimeoutMs(), c.ms) << c.box.toStdString();
    }
}

TEST_F(ExchangeTest, NoRetriesAllowedWritesNothing) {
    Start();
    SCL().txtretry.SetText("0");
    OwnTheLine();
    ReplyTimedOut = true;
    EXPECT_FALSE(SendCommandRetry("20", "A1" + NUL));
    EXPECT_TRUE(writes.empty());
}
