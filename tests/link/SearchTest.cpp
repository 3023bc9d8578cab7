// The processor search: plans from the port and speed lists, the order of
// the probes, handshaking off while probing and on afterwards.
#include "LinkTestSupport.h"
#include "link/PortList.h"

using namespace linktest;

namespace {
// The speeds a search tries on each port, in this order. Rate list index n above 0 selects entry n
// (1 is 19200, 2 is 57600, 4 is 9600), and index 0 means every speed.
const QList<int> kBuiltInOrder = {19200, 57600, 4800, 9600, 14400, 38400};

class SearchTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        OwnTheLine();
    }
    // Ports 1 and 3 present; the processor on `port` at `baud`.
    void Start(int port, int baud, vidrex::Config config = {}) {
        // Only COM1 and COM3 exist out of four possible ports. Port list index 1 is COM1, index 2
        // is COM3, and index 0 means every port.
        UseFake({1, 3});
        MaxPorts = 4;
        FillPortList();
        config.baud = baud;
        StartSim(config, port);
        // Start's own traffic with the simulator is dropped, so each test sees only the probes it
        // causes.
        writes.clear();
        ClearLog();
    }
    // Reduces each recorded write to its (port, speed) pair in sending order, keeping repeats, so
    // a test can compare the exact walk of a search.
    QList<QPair<int, int>> ProbeOrder() const {
        QList<QPair<int, int>> order;
        for (const Probe& p : writes) order << qMakePair(p.port, p.baud);
        return order;
    }
};
}  // namespace

// The plan follows from which lists name something. Neither gives 0, a speed only gives 1, a port
// only gives 2, and both give 3. An index of -1 counts the same as index 0.
TEST_F(SearchTest, PlansFromTheListsAndTheirTexts) {
    Start(3, 9600);
    struct Case {
        int port, rate, plan;
        QString text;
    } cases[] = {
        {0, 0, 0, "Niether the Com Port nor the Baud rate is provided, a full Search will be done"},
        {0, 2, 1, "The Com Port is not provided, a search of all ports will be done at 57600"},
        {2, 0, 2, "A Baud Rate is not provided, a search of COM3 at all Baud Rates will be done"},
        {1, 4, 3, "The KTL 6 will be checked to be on port COM1 @ 9600 Baud"},
        // No entry selected names no port or speed, as "?????" does.
        {-1, 0, 0, "Niether the Com Port nor the Baud rate is provided, a full Search will be done"},
        {-1, 2, 1, "The Com Port is not provided, a search of all ports will be done at 57600"},
        {2, -1, 2, "A Baud Rate is not provided, a search of COM3 at all Baud Rates will be done"},
    };
    for (const Case& c : cases) {
        SCL().lstPort.SetListIndex(c.port);
        SCL().lstRate.SetListIndex(c.rate);
        // Cleared after the indices are set, so the log holds only GetProbeMode's two lines.
        ClearLog();
        EXPECT_EQ(GetProbeMode(), c.plan) << c.plan;
        const QStringList log = LogLines();
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[0], "Starting Subroutine GetProbeMode");
        EXPECT_EQ(log[1].trimmed(), c.text);  // a status line when confirmations are off
    }
}

// With confirmations on, cancelling the question stops the connect before any probe. The plan is
// -1, the state is NOT CONNECTED and Connect is usable again.
TEST_F(SearchTest, CancelledConfirmationGivesMinusOneAndNotConnected) {
    Start(1, 19200);
    SCL().chkConfirm.SetValue(1);
    SCL().Show();
    // Clicks Cancel once the confirmation shows it, while ConnectDevice is still running.
    testsupport::WhenReady([] { return SCL().cmdCancel.Visible(); }, [] { SCL().cmdCancel.PerformClick(); });
    SCL().lstPort.SetListIndex(0);
    EXPECT_FALSE(ConnectDevice());
    EXPECT_EQ(ProbeMode, -1);
    EXPECT_EQ(DeviceState, "NOT CONNECTED");
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(SCL().cmdOpen.Enabled());
}

// The simulator listens on COM3 at 9600. COM1 is probed at all six speeds without an answer; COM3
// is then walked from 19200 and stops at 9600, its fourth entry, for 10 probes in all.
TEST_F(SearchTest, FullSearchWalksEveryPortAtEverySpeedInTableOrder) {
    Start(3, 9600);
    SCL().lstPort.SetListIndex(0);
    ASSERT_TRUE(FindDevice(0));
    QList<QPair<int, int>> expected;
    for (int baud : kBuiltInOrder) expected << qMakePair(1, baud);
    for (int baud : {19200, 57600, 4800, 9600}) expected << qMakePair(3, baud);
    EXPECT_EQ(ProbeOrder(), expected);
    // Every probe goes out without RTS/CTS, and the port that is kept ends with RTS/CTS on.
    for (const Probe& p : writes) EXPECT_FALSE(p.rtsCts);  // handshaking off while probing
    EXPECT_EQ(fake_->handshaking(), plat::Handshaking::RtsCts);
    EXPECT_TRUE(fake_->portOpen());
    EXPECT_EQ(fake_->commPort(), 3);
    EXPECT_EQ(fake_->baudRate(), 9600);
    EXPECT_EQ(SCL().txtPort.Text(), "COM3");
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "9600");
    EXPECT_EQ(SCL().txtOrigSpeed.Text(), "9600");
    EXPECT_EQ(PowerState, "STANDBY");
    EXPECT_EQ(fake_->commTimeouts().WriteTotalTimeoutConstant, 0u);  // restored after the probe
}

// The simulator is on COM1 at 57600 in every case. Plan 1 at 57600 finds it on COM1 and never
// reaches COM3. At 9600 both ports fail, plan 2 walks COM3 through all six speeds, and plan 3
// tries exactly one pair.
TEST_F(SearchTest, PlansLimitThePortsAndSpeeds) {
    struct Case {
        int port, rate, plan;
        bool found;
        QList<QPair<int, int>> probes;
    } cases[] = {
        {0, 2, 1, true, {{1, 57600}}},
        {0, 4, 1, false, {{1, 9600}, {3, 9600}}},
        {2, 0, 2, false, {{3, 19200}, {3, 57600}, {3, 4800}, {3, 9600}, {3, 14400}, {3, 38400}}},
        {1, 1, 3, false, {{1, 19200}}},
        {1, 2, 3, true, {{1, 57600}}},
    };
    for (const Case& c : cases) {
        // The fixture is reset for each case, since all the cases share one test.
        SetUp();
        Start(1, 57600);
        SCL().lstPort.SetListIndex(c.port);
        SCL().lstRate.SetListIndex(c.rate);
        EXPECT_EQ(FindDevice(c.plan), c.found) << c.plan << " " << c.port << " " << c.rate;
        EXPECT_EQ(ProbeOrder(), c.probes) << c.plan << " " << c.port << " " << c.rate;
    }
}

TEST_F(SearchTest, NoPortSelectedSearchesEveryPort) {
    // ZIVO.ini without PORT leaves the port list with no selection.
    Start(3, 57600);
    // An index of -1 with a speed selected gives plan 1: COM1, then COM3, both at 57600.
    SCL().lstPort.SetListIndex(-1);
    SCL().lstRate.SetListIndex(2);
    ASSERT_TRUE(FindDevice(GetProbeMode()));
    EXPECT_EQ(ProbeOrder(), (QList<QPair<int, int>>{{1, 57600}, {3, 57600}}));
    EXPECT_EQ(SCL().txtPort.Text(), "COM3");
}

TEST_F(SearchTest, OriginalSpeedIsKeptFromTheFirstFind) {
    Start(1, 57600);
    // A speed already recorded as the original is kept; only the current speed takes the speed
    // that was found.
    SCL().txtOrigSpeed.SetText("19200");
    SCL().lstPort.SetListIndex(0);
    ASSERT_TRUE(FindDevice(0));
    EXPECT_EQ(SCL().txtOrigSpeed.Text(), "19200");
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "57600");
}

TEST_F(SearchTest, ErrorReplyToThePowerQueryIsNoAnswer) {
    vidrex::Config config;
    // The simulator answers with error code 3 instead of a normal reply. A probe answered that way
    // counts as no answer, and the port is closed again.
    config.faults.errorCode = 3;
    config.faults.errorTo = {1};
    Start(1, 19200, config);
    SCL().lstPort.SetListIndex(1);
    SCL().lstRate.SetListIndex(1);
    EXPECT_FALSE(FindDevice(3));
    EXPECT_FALSE(fake_->portOpen());
}

TEST_F(SearchTest, PlanElevenUsesThePortInUseOrFindsNothing) {
    Start(3, 4800);
    SCL().txtPort.SetText("COM3");
    ASSERT_TRUE(FindDevice(11));
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "4800");
    writes.clear();
    SCL().txtPort.SetText("COM7");
    EXPECT_FALSE(FindDevice(11));  // tries "?????", which does not open
    EXPECT_TRUE(writes.empty());
}

TEST_F(SearchTest, PortThatVanishesIsSkipped) {
    Start(3, 19200);
    // COM1 stays in the port list but can no longer be opened. The search logs it as skipped once
    // and goes on to find COM3 at 19200.
    fake_->setPortsInUse({1});  // taken by another program after the scan
    SCL().lstPort.SetListIndex(0);
    SCL().lstRate.SetListIndex(1);
    ASSERT_TRUE(FindDevice(1));
    EXPECT_EQ(SCL().txtPort.Text(), "COM3");
    EXPECT_EQ(LogWith("Port COM1 skipped").size(), 1);
}

TEST_F(SearchTest, SearchTimerSwitchesItselfOff) {
    Start(1, 19200);
    SCL().tmrFindKTL6.SetInterval(30000);
    SCL().tmrFindKTL6.SetEnabled(true);
    // One tick of the search timer turns the timer off.
    SCL().tmrFindKTL6.Tick();
    EXPECT_FALSE(SCL().tmrFindKTL6.Enabled());
}
