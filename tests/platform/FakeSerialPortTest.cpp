// Flow control, output count and CTS events against the in-process port,
// which has the modem lines a pseudo-terminal lacks.
#include "common/TestSupport.h"
#include "doubles/FakeSerialPort.h"
#include "platform/serial/TermiosSerialPort.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets a port on number 1 at 57600 baud with RTS/CTS handshaking and a receive threshold
// of 1. Everything the port puts on the line collects in far_, and every comm event is logged in
// events_.
class FakeLine : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::PortsStandAlone();
        port_.setRThreshold(1);
        port_.setHandshaking(plat::Handshaking::RtsCts);
        port_.setCommPort(1);
        port_.setSettings("57600,n,8,1");
        // At each CTS event the handler records both the port's ctsHolding value and the output
        // count right then, so tests check what the program saw at that moment rather than later.
        port_.setOnComm([this](int ev) {
            events_.push_back(ev);
            if (ev == plat::comm::EvCTS) ctsSeen_.push_back({port_.ctsHolding(), port_.outBufferCount()});
        });
        port_.OnLineOutput = [this](const QByteArray& b) { far_ += b; };
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(port_.open());
    }
    // Tests use this to check that an event came exactly once.
    int Count(int ev) const { return static_cast<int>(std::count(events_.begin(), events_.end(), ev)); }
    // Returns once everything the port has queued on the event loop so far
    // has run: a call queued behind it runs last. Checks that nothing
    // happened wait for this instead of a fixed time.
    void RunQueuedCalls() {
        bool reached = false;
        // The lambda is posted to port_'s queue behind whatever the port has already posted, so it
        // runs only after those calls.
        QMetaObject::invokeMethod(&port_, [&reached] { reached = true; }, Qt::QueuedConnection);
        // qWaitFor runs events while it waits, which is what lets the queued calls run; the 10 s
        // limit is only a backstop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 10000));
    }
    plat::FakeSerialPort port_;
    QByteArray far_;
    std::vector<int> events_;
    std::vector<std::pair<bool, int>> ctsSeen_;  // CTS and output count at each CTS event
};

TEST_F(FakeLine, CtsLowHoldsABlockInTheOutputBuffer) {
    port_.setCts(false);
    // The CTS change is waited for before the block is written, so the block starts out held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port_.ctsHolding(); }, 1000));
    const QByteArray block(100, 'b');
    port_.output(block);
    RunQueuedCalls();
    EXPECT_EQ(port_.outBufferCount(), 100);
    EXPECT_TRUE(far_.isEmpty());

    port_.setCts(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, 1000));
    EXPECT_EQ(far_, block);
    // Two CTS events come: the drop, seen before the block was queued and so with a count of 0,
    // and the rise.
    ASSERT_EQ(ctsSeen_.size(), 2u);
    EXPECT_EQ(ctsSeen_[0], std::make_pair(false, 0));
    EXPECT_TRUE(ctsSeen_[1].first);
}

TEST_F(FakeLine, BusyFarEndDropsCtsPartWayThroughABlock) {
    // The far end has room for 40 bytes: the rest of the block waits, and the
    // CTS event sees 60 bytes still in the output buffer.
    port_.setFarRoom(40);
    port_.output(QByteArray(100, 'c'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ctsSeen_.empty(); }, 1000));
    EXPECT_EQ(ctsSeen_[0], std::make_pair(false, 60));
    EXPECT_EQ(far_.size(), 40);
    // With the room limit lifted by -1 and CTS high again, the remaining 60 bytes follow, 100 in
    // all.
    port_.setFarRoom(-1);
    port_.setCts(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, 1000));
    EXPECT_EQ(far_.size(), 100);
}

TEST_F(FakeLine, WithoutHandshakingCtsDoesNotHoldOutput) {
    port_.setHandshaking(plat::Handshaking::None);
    port_.setCts(false);
    // Handshaking is off, so the write goes out although CTS is low, and nothing stays buffered.
    port_.output("probe");
    EXPECT_TRUE(QTest::qWaitFor([&] { return far_ == "probe"; }, 1000));
    EXPECT_EQ(port_.outBufferCount(), 0);
}

TEST_F(FakeLine, OutputCountsQueueAndDriver) {
    port_.setDriverCapacity(30);
    port_.setStalled(true);
    port_.output(QByteArray(100, 'd'));
    // While stalled, the driver takes only its capacity of 30 bytes, but outBufferCount counts all
    // 100: 70 still queued plus 30 in the driver.
    EXPECT_EQ(port_.driverBytes(), 30);
    EXPECT_EQ(port_.outBufferCount(), 100);
    port_.setStalled(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, 1000));
    EXPECT_EQ(far_, QByteArray(100, 'd'));
}

TEST_F(FakeLine, WriteHeldByCtsIsDroppedAtItsTimeOut) {
    port_.setCts(false);
    plat::CommTimeouts t;
    // A 60 ms total write time-out is set through the port's handle. With CTS low the 100-byte
    // write cannot leave, so it is dropped whole.
    t.WriteTotalTimeoutConstant = 60;
    ASSERT_TRUE(plat::SetCommTimeouts(port_.commId(), t));
    port_.output(QByteArray(100, 'e'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return port_.writeTimeouts() == 1; }, 1000));
    EXPECT_EQ(port_.outBufferCount(), 0);
    EXPECT_EQ(Count(plat::comm::EventWriteTimeout), 1);
    port_.setCts(true);
    // CTS rises only after the drop, and once the queued calls have run the line is still empty,
    // so the dropped bytes are not resent.
    RunQueuedCalls();
    EXPECT_TRUE(far_.isEmpty());

    // A write that leaves in time is not touched by its time-out, and nothing
    // of the dropped one goes out before it.
    port_.output("ok");
    // far_ must then hold only "ok": no part of the dropped block went out ahead of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return far_.endsWith("ok"); }, 10000));
    EXPECT_EQ(far_, "ok");
    EXPECT_EQ(port_.writeTimeouts(), 1);
}

TEST_F(FakeLine, CloseWithCtsLowReturnsAtOnce) {
    port_.setCts(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port_.ctsHolding(); }, 1000));
    port_.output(QByteArray(100, 'f'));
    QElapsedTimer clock;
    clock.start();
    // With CTS low the block cannot drain, so close must not wait for it.
    EXPECT_TRUE(port_.close());
    EXPECT_LT(clock.elapsed(), 90);  // a drain would take its whole 100 ms
    port_.setCts(true);
    RunQueuedCalls();
    EXPECT_TRUE(far_.isEmpty());  // discarded, not sent after the close
}

TEST_F(FakeLine, ReceiveEventsComeFromTheEventLoop) {
    QByteArray got;
    port_.setOnComm([&](int ev) {
        if (ev == plat::comm::EvReceive) got += port_.input();
    });
    // The literal is split so that the hex escape stops after 02; written as one string, the
    // escape would swallow the hex digits that follow. That makes 1 + 6 = 7 bytes.
    port_.sendToPort("\x02" "2105A1");
    EXPECT_TRUE(got.isEmpty());  // not inside the far end's call
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() == 7; }, 1000));
}

TEST_F(FakeLine, BytesSentWhileClosedOrOnTheirWayAtACloseAreLost) {
    QByteArray got;
    port_.setOnComm([&](int ev) {
        if (ev == plat::comm::EvReceive) got += port_.input();
    });
    port_.sendToPort("on the way");
    // Bytes still on their way at the close are lost, as are bytes sent while closed. Only what is
    // sent after the reopen arrives, and the exact match below shows that neither earlier string
    // leaked.
    port_.close();
    port_.sendToPort("while closed");
    ASSERT_TRUE(port_.open());
    port_.sendToPort("after");
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.contains("after"); }, 1000));
    EXPECT_EQ(got, "after");
}

TEST_F(FakeLine, InputBufferIsBoundedWhenNobodyReads) {
    port_.setRThreshold(0);
    // kInBufferSize − 10 'a's plus 100 'b's overflow by 90 bytes, and the handler from SetUp never
    // calls input(). The buffer keeps its first kInBufferSize bytes, ending in one 'a' and ten
    // 'b's, and one EventRxOver is raised.
    port_.sendToPort(QByteArray(plat::SerialPort::kInBufferSize - 10, 'a'));
    port_.sendToPort(QByteArray(100, 'b'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Count(plat::comm::EventRxOver) == 1; }, 1000));
    EXPECT_EQ(port_.inBufferCount(), plat::SerialPort::kInBufferSize);
    EXPECT_EQ(port_.input().right(11), "a" + QByteArray(10, 'b'));
    port_.sendToPort("c");
    // input() emptied the buffer, so one new byte gives a count of 1: the overflow does not block
    // later input.
    EXPECT_TRUE(QTest::qWaitFor([&] { return port_.inBufferCount() == 1; }, 1000));
}

TEST_F(FakeLine, DeviceLossClosesThePortAndIsReportedOnce) {
    port_.loseDevice();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Count(plat::comm::EventDeviceLost) == 1; }, 1000));
    EXPECT_FALSE(port_.portOpen());
    EXPECT_EQ(port_.lastError(), plat::SerialError::DeviceLost);
    // After the queued calls have run, the count is still 1, so the device loss is reported only
    // once.
    RunQueuedCalls();
    EXPECT_EQ(Count(plat::comm::EventDeviceLost), 1);
}

TEST(FakePorts, OnlyExistingFreePortsOpen) {
    testsupport::PortsStandAlone();
    plat::FakeSerialPort port;
    // Ports 1, 3 and 10 exist and 3 is in use, so of 1 to 16 only 1 and 10 open.
    port.setExistingPorts({1, 3, 10});
    port.setPortsInUse({3});
    std::vector<int> opened;
    for (int n = 1; n <= 16; ++n) {
        port.setCommPort(n);
        if (port.open()) {
            opened.push_back(n);
            port.close();
        }
    }
    EXPECT_EQ(opened, (std::vector<int>{1, 10}));
}

TEST(FakePorts, FactoryHookSwitchesTheProgramsPort) {
    testsupport::PortsStandAlone();
    plat::FakeSerialPort* made = nullptr;
    // CreateSerialPort calls the installed factory, so the object it returns is the fake made
    // here.
    plat::SetSerialPortFactory([&] {
        auto p = std::make_unique<plat::FakeSerialPort>();
        made = p.get();
        return p;
    });
    auto port = plat::CreateSerialPort();
    EXPECT_EQ(port.get(), made);
    // An empty factory restores the default, which makes a TermiosSerialPort.
    plat::SetSerialPortFactory({});
    auto real = plat::CreateSerialPort();
    EXPECT_NE(dynamic_cast<plat::TermiosSerialPort*>(real.get()), nullptr);
}

TEST(FakePorts, TimeOutsByHandleStartAfreshAtEachOpen) {
    testsupport::PortsStandAlone();
    plat::FakeSerialPort port;
    ASSERT_TRUE(port.open());
    const int first = port.commId();
    plat::CommTimeouts t;
    t.WriteTotalTimeoutConstant = 100;
    t.ReadIntervalTimeout = 7;
    ASSERT_TRUE(plat::SetCommTimeouts(first, t));
    plat::CommTimeouts back;
    ASSERT_TRUE(plat::GetCommTimeouts(first, &back));
    EXPECT_EQ(back, t);
    port.close();
    // After the close, the old handle no longer accepts time-outs.
    EXPECT_FALSE(plat::SetCommTimeouts(first, t));
    ASSERT_TRUE(port.open());
    // Each open gets a new handle. Its time-outs read back as a default CommTimeouts, not the
    // values set on the old handle.
    EXPECT_NE(port.commId(), first);
    ASSERT_TRUE(plat::GetCommTimeouts(port.commId(), &back));
    EXPECT_EQ(back, plat::CommTimeouts{});
}

}  // namespace

TEST_F(FakeLine, AFarEndOnAnotherThreadDrivesTheLineInOrder) {
    // As the emulator on its own thread does: bytes, room and CTS from there
    // reach the program's side in the order they were given, from its own
    // event loop.
    port_.setFarRoom(0);
    port_.output(QByteArray(30, 'p'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port_.ctsHolding(); }, 1000));
    QByteArray got;
    port_.setOnComm([&](int ev) {
        if (ev == plat::comm::EvReceive) got += port_.input();
    });
    std::thread farEnd([this] {
        // The 50 numbered chunks "0," to "49," make any loss or reordering show in got.
        for (int i = 0; i < 50; ++i) port_.sendToPort(QByteArray::number(i) + ",");
        port_.setFarRoom(-1);
        port_.setCts(true);
    });
    // Once joined, the far end has made all its calls, but their effects reach the program through
    // its event loop, so the check below waits rather than compares at once.
    farEnd.join();
    // lineBaud and openPortNumber reflect the SetUp settings while the port is open and read 0
    // after the close.
    EXPECT_EQ(port_.lineBaud(), 57600);
    EXPECT_EQ(port_.openPortNumber(), 1);
    QByteArray expected;
    for (int i = 0; i < 50; ++i) expected += QByteArray::number(i) + ",";
    EXPECT_TRUE(QTest::qWaitFor([&] { return got == expected && port_.outBufferCount() == 0; }, 5000))
        << got.toStdString();
    EXPECT_EQ(far_, QByteArray(30, 'p'));
    port_.close();
    EXPECT_EQ(port_.lineBaud(), 0);
    EXPECT_EQ(port_.openPortNumber(), 0);
}
