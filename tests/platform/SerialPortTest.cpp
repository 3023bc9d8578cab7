// The termios serial port against a pseudo-terminal: bytes, speeds, exclusive
// use, write time-outs, device loss, and COM port numbers.
#include "common/TestSupport.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/Termios2.h"
#include "platform/serial/TermiosSerialPort.h"

#include <QElapsedTimer>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A pseudo-terminal whose slave is linked as ComPorts/COM<n> of a temporary
// program folder; the test plays the device on the master.
class PtyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::PortsStandAlone();
        ASSERT_TRUE(dir_.isValid());
        plat::SetProgramFolder(dir_.path());
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = QString::fromLocal8Bit(::ptsname(master_));
        QDir().mkpath(dir_.path() + "/ComPorts");
        ASSERT_TRUE(QFile::link(slave_, dir_.path() + "/ComPorts/COM1"));
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
    }
    // Reads from the master until `count` bytes came or 2 s passed.
    QByteArray ReadMaster(int count) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < count && t.elapsed() < 2000) {
            QCoreApplication::processEvents();
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else
                ::usleep(1000);
        }
        return got;
    }
    void OpenPort(plat::SerialPort& port, const QString& settings = "19200,n,8,1") {
        port.setCommPort(1);
        ASSERT_TRUE(port.setSettings(settings));
        ASSERT_TRUE(port.open()) << port.lastErrorText().toStdString();
    }
    QTemporaryDir dir_;
    int master_ = -1;
    QString slave_;
};

QByteArray AllByteValues() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
    return bytes;
}

TEST_F(PtyFixture, AllByteValuesPassBothWaysUnchanged) {
    plat::TermiosSerialPort port;
    port.setRThreshold(1);
    QByteArray received;
    int receiveEvents = 0;
    port.setOnComm([&](int ev) {
        if (ev == plat::comm::EvReceive) {
            ++receiveEvents;
            received += port.input();
        }
    });
    OpenPort(port);
    EXPECT_EQ(port.devicePath(), slave_);

    // Twice over, so CR, LF, XON/XOFF, DEL and NUL each appear in several places.
    const QByteArray bytes = AllByteValues() + AllByteValues();
    ASSERT_TRUE(port.output(bytes));
    EXPECT_EQ(ReadMaster(bytes.size()), bytes);

    ASSERT_EQ(::write(master_, bytes.constData(), bytes.size()), bytes.size());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= bytes.size(); }, 2000));
    EXPECT_EQ(received, bytes);
    EXPECT_GE(receiveEvents, 1);
    EXPECT_TRUE(port.close());
}

TEST_F(PtyFixture, NoReceiveEventWithThresholdZeroButInputHoldsTheBytes) {
    plat::TermiosSerialPort port;
    int events = 0;
    port.setOnComm([&](int) { ++events; });
    OpenPort(port);
    ASSERT_EQ(::write(master_, "abc", 3), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return port.inBufferCount() == 3; }, 2000));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(port.inputText(), "abc");
    EXPECT_EQ(port.inBufferCount(), 0);
}

TEST_F(PtyFixture, EverySpeedOfTheTableIsSetAndReadBackOnTheLine) {
    // 14400 has no Bxxxx constant and goes through termios2.
    // Both directions are read back: a receive speed left behind by an
    // earlier rate loses every reply.
    plat::TermiosSerialPort port;
    OpenPort(port);
    for (int baud : {19200, 57600, 4800, 9600, 14400, 38400, 14400, 115200, 19200}) {
        ASSERT_TRUE(port.setSettings(QString::number(baud) + ",n,8,1")) << baud;
        EXPECT_EQ(plat::termios2::GetLineSpeed(master_), baud);
        EXPECT_EQ(plat::termios2::GetInputSpeed(master_), baud);
    }
    // Closed and opened again, as a speed change does.
    for (int baud : {14400, 38400}) {
        port.close();
        OpenPort(port, QString::number(baud) + ",n,8,1");
        EXPECT_EQ(plat::termios2::GetLineSpeed(master_), baud);
        EXPECT_EQ(plat::termios2::GetInputSpeed(master_), baud);
    }
}

TEST_F(PtyFixture, HandshakingIsVisibleOnTheLine) {
    plat::TermiosSerialPort port;
    port.setHandshaking(plat::Handshaking::RtsCts);
    OpenPort(port);
    EXPECT_TRUE(plat::termios2::GetRtsCts(master_));
    port.setHandshaking(plat::Handshaking::None);
    EXPECT_FALSE(plat::termios2::GetRtsCts(master_));
    // A pseudo-terminal has no modem lines: CTS counts as high.
    EXPECT_TRUE(port.ctsHolding());
}

TEST_F(PtyFixture, PortInUseFailsToOpenUntilReleased) {
    plat::TermiosSerialPort first, second;
    OpenPort(first);
    second.setCommPort(1);
    EXPECT_FALSE(second.open());
    EXPECT_EQ(second.lastError(), plat::SerialError::PortInUse);
    EXPECT_TRUE(second.lastErrorText().contains(slave_)) << second.lastErrorText().toStdString();
    EXPECT_FALSE(second.portOpen());
    first.close();
    EXPECT_TRUE(second.open()) << second.lastErrorText().toStdString();
}

TEST_F(PtyFixture, WriteThatCannotLeaveWithinTheTimeOutIsDroppedAndReported) {
    plat::TermiosSerialPort port;
    std::vector<int> events;
    port.setOnComm([&](int ev) { events.push_back(ev); });
    OpenPort(port);
    plat::CommTimeouts t;
    ASSERT_TRUE(plat::GetCommTimeouts(port.commId(), &t));
    t.WriteTotalTimeoutConstant = 100;
    ASSERT_TRUE(plat::SetCommTimeouts(port.commId(), t));

    // Nobody reads the master: the pty takes some kilobytes, then stalls.
    const QByteArray big(256 * 1024, 'z');
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(port.output(big));
    // Output never blocks: it returns with the bytes still queued, none
    // dropped yet (one that waited out the 100 ms would have dropped them).
    EXPECT_GT(port.outBufferCount(), 0);
    EXPECT_EQ(port.writeTimeouts(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return port.writeTimeouts() == 1; }, 10000));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(port.lastError(), plat::SerialError::WriteTimeout);
    EXPECT_EQ(port.outBufferCount(), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), plat::comm::EventWriteTimeout), 1);

    // The line works on once the far end reads again.
    QByteArray drained;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) drained.append(buf, n);
    EXPECT_LT(drained.size(), big.size());
    ASSERT_TRUE(port.output("after"));
    EXPECT_EQ(ReadMaster(5), "after");
}

TEST_F(PtyFixture, WithoutTimeOutAStalledWriteWaitsInTheQueue) {
    plat::TermiosSerialPort port;
    OpenPort(port);
    // A second stalled line with a 100 ms write time-out: once its write is
    // dropped, a time-out of the first line would have had its time too.
    testsupport::PtyPort secondLine(dir_.path(), 2);
    plat::TermiosSerialPort timed;
    timed.setCommPort(2);
    ASSERT_TRUE(timed.open()) << timed.lastErrorText().toStdString();
    plat::CommTimeouts t;
    t.WriteTotalTimeoutConstant = 100;
    ASSERT_TRUE(plat::SetCommTimeouts(timed.commId(), t));

    const QByteArray big(256 * 1024, 'q');
    ASSERT_TRUE(port.output(big));
    ASSERT_TRUE(timed.output(big));
    ASSERT_TRUE(QTest::qWaitFor([&] { return timed.writeTimeouts() == 1; }, 10000));
    EXPECT_GT(port.outBufferCount(), 0);
    EXPECT_EQ(port.writeTimeouts(), 0);
    // Reading the master lets every byte through, in order.
    const QByteArray got = ReadMaster(big.size());
    EXPECT_EQ(got, big);
    EXPECT_EQ(port.outBufferCount(), 0);
    // Closing with nothing pending is quick; the time-outs start afresh.
    const int id = port.commId();
    port.close();
    EXPECT_FALSE(plat::GetCommTimeouts(id, nullptr));
}

TEST_F(PtyFixture, CloseWithAStalledQueueDoesNotHang) {
    plat::TermiosSerialPort port;
    OpenPort(port);
    ASSERT_TRUE(port.output(QByteArray(256 * 1024, 'x')));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(port.close());
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(port.outBufferCount(), 0);
}

TEST_F(PtyFixture, BytesWrittenJustBeforeACloseStillReachTheFarEnd) {
    plat::TermiosSerialPort port;
    OpenPort(port);
    port.output("xxxxxxxxxx");
    port.close();
    EXPECT_EQ(ReadMaster(10), "xxxxxxxxxx");
}

TEST_F(PtyFixture, DeviceLossIsReportedAndClosesThePort) {
    plat::TermiosSerialPort port;
    port.setRThreshold(1);
    std::vector<int> events;
    port.setOnComm([&](int ev) { events.push_back(ev); });
    OpenPort(port);
    ::close(master_);
    master_ = -1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 2000));
    EXPECT_EQ(events.back(), plat::comm::EventDeviceLost);
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(port.lastError(), plat::SerialError::DeviceLost);
    EXPECT_FALSE(port.output("x"));
    EXPECT_EQ(port.lastError(), plat::SerialError::PortNotOpen);
}

TEST_F(PtyFixture, PropertyErrorsFollowTheCommControl) {
    plat::TermiosSerialPort port;
    EXPECT_FALSE(port.close());
    EXPECT_EQ(port.lastErrorNumber(), 8012);  // not open
    EXPECT_FALSE(port.setCommPort(0));
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.lastError(), plat::SerialError::InvalidPort);
    OpenPort(port);
    EXPECT_FALSE(port.setCommPort(2));
    EXPECT_EQ(port.lastError(), plat::SerialError::PortAlreadyOpen);
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.setSettings("fast"));
    EXPECT_EQ(port.settings(), "19200,n,8,1");
}

TEST(LineSettings, ParsesTheSettingsText) {
    struct Case {
        const char* text;
        bool ok;
        int baud;
    };
    const Case cases[] = {
        {"19200,n,8,1", true, 19200}, {"14400,N,8,1", true, 14400}, {" 4800 , e , 7 , 2 ", true, 4800},
        {"19200,n,8", false, 0},      {"0,n,8,1", false, 0},        {"19200,x,8,1", false, 0},
        {"19200,n,9,1", false, 0},    {"19200,n,8,3", false, 0},    {"", false, 0},
    };
    for (const Case& c : cases) {
        plat::LineSettings s;
        EXPECT_EQ(plat::ParseLineSettings(c.text, &s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s.baud, c.baud) << c.text;
        }
    }
}

TEST(ComPorts, DefaultDevicesByNumber) {
    testsupport::PortsStandAlone();
    const std::pair<int, const char*> cases[] = {
        {1, "/dev/ttyS0"},     {4, "/dev/ttyS3"},     {5, "/dev/ttyUSB0"},  {12, "/dev/ttyUSB7"},
        {13, "/dev/ttyACM0"},  {16, "/dev/ttyACM3"},  {17, "/dev/ttyUSB8"}, {24, "/dev/ttyUSB15"},
        {25, "/dev/ttyACM4"},  {32, "/dev/ttyACM11"}, {33, "/dev/ttyS4"},   {255, "/dev/ttyS226"},
        {0, ""},               {256, ""},
    };
    for (const auto& [n, device] : cases) EXPECT_EQ(plat::DefaultComPortDevice(n), device) << n;
}

TEST(ComPorts, ProgramFolderEntryWinsAsLinkOrFile) {
    testsupport::PortsStandAlone();
    plat::SetDefaultComPortsEnabled(true);  // the test program switches them off
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    QDir().mkpath(dir.path() + "/ComPorts");
    ASSERT_TRUE(QFile::link("/dev/ttyUSB3", dir.path() + "/ComPorts/COM2"));
    testsupport::WriteFile(dir.path() + "/ComPorts/COM3", "  /dev/ttyAMA0  \r\nignored\r\n");
    testsupport::WriteFile(dir.path() + "/ComPorts/COM4", "\n");
    EXPECT_EQ(plat::ComPortDevice(2), "/dev/ttyUSB3");
    EXPECT_EQ(plat::ComPortDevice(3), "/dev/ttyAMA0");
    EXPECT_EQ(plat::ComPortDevice(4), "/dev/ttyS3");  // empty file: the default
    EXPECT_EQ(plat::ComPortDevice(5), "/dev/ttyUSB0");
}

TEST_F(PtyFixture, PortWhoseEntryIsGoneFailsInsteadOfFallingBackToADefault) {
    plat::SetDefaultComPortsEnabled(true);  // COM1 would otherwise be /dev/ttyS0
    plat::TermiosSerialPort port;
    OpenPort(port);
    port.close();
    ASSERT_TRUE(QFile::remove(dir_.path() + "/ComPorts/COM1"));
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.lastError(), plat::SerialError::DeviceUnavailable);
    EXPECT_TRUE(port.lastErrorText().contains("ComPorts/COM1")) << port.lastErrorText().toStdString();
    EXPECT_NE(port.devicePath(), "/dev/ttyS0");
    // The line comes back under the same name: the port opens again.
    ASSERT_TRUE(QFile::link(slave_, dir_.path() + "/ComPorts/COM1"));
    EXPECT_TRUE(port.open()) << port.lastErrorText().toStdString();
}

TEST(ComPorts, OpenErrorsNameTheDevice) {
    testsupport::PortsStandAlone();
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    testsupport::WriteFile(dir.path() + "/ComPorts/COM7", (dir.path() + "/missing-device\n").toUtf8());
    testsupport::WriteFile(dir.path() + "/ComPorts/COM8", (dir.path() + "/plain.txt\n").toUtf8());
    testsupport::WriteFile(dir.path() + "/plain.txt", "not a tty");
    plat::TermiosSerialPort port;
    port.setCommPort(7);
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.lastError(), plat::SerialError::DeviceUnavailable);
    EXPECT_TRUE(port.lastErrorText().contains("missing-device"));
    port.setCommPort(8);
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.lastError(), plat::SerialError::DeviceUnavailable);
    EXPECT_TRUE(port.lastErrorText().contains("plain.txt"));
    if (::geteuid() != 0) {  // root opens anything
        const QString locked = dir.path() + "/locked-device";
        testsupport::WriteFile(locked, "");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        testsupport::WriteFile(dir.path() + "/ComPorts/COM9", locked.toUtf8());
        port.setCommPort(9);
        EXPECT_FALSE(port.open());
        EXPECT_EQ(port.lastError(), plat::SerialError::PermissionDenied);
        EXPECT_TRUE(port.lastErrorText().contains(locked));
        // The user's own file with mode 000: the fix is the user's own.
        EXPECT_TRUE(port.lastErrorText().contains("chmod u+rw " + locked)) << port.lastErrorText().toStdString();
        EXPECT_FALSE(port.lastErrorText().contains("dialout"));
    }
}

// A permission error names the device's owner, group and mode, and the fix
// that suits them: the group dialout only for a device of that group.
TEST(ComPorts, PermissionAdviceFollowsTheDevicesOwnerAndGroup) {
    testsupport::PortsStandAlone();
    struct Case {
        const char* name;
        plat::DeviceAccess access;
        QStringList says;
        QStringList saysNot;
    };
    auto access = [](const char* owner, const char* group, unsigned mode, bool joined = false, bool mine = false) {
        plat::DeviceAccess a;
        a.known = true;
        a.owner = owner;
        a.group = group;
        a.mode = mode;
        a.groupJoinedSinceLogin = joined;
        a.ownedByUser = mine;
        return a;
    };
    const std::vector<Case> cases = {
        {"dialout", access("root", "dialout", 0660),
         {"(owner root, group dialout, rw-rw----)", "run 'sudo usermod -aG dialout $USER', then log out and in again"},
         {}},
        {"dialout, joined since login", access("root", "dialout", 0660, true),
         {"You were added to the group dialout after this session began: log out and in again"},
         {"usermod"}},
        {"root only", access("root", "root", 0600),
         {"(owner root, group root, rw-------)", "Only its owner root may open it",
          "'sudo chown $USER /dev/ttyX'"},
         {"dialout", "usermod"}},
        {"a root group with rights is no group to join", access("root", "root", 0660),
         {"Only its owner root may open it"}, {"dialout", "usermod"}},
        {"another user's pseudo-terminal", access("alice", "tty", 0620),
         {"(owner alice, group tty, rw--w----)", "Only its owner alice may open it"}, {"dialout", "usermod"}},
        {"another group", access("root", "uucp", 0660),
         {"Members of the group uucp may open it: run 'sudo usermod -aG uucp $USER'"}, {"dialout"}},
        {"the user's own", access("me", "me", 0000, false, true), {"chmod u+rw /dev/ttyX"}, {"dialout", "usermod"}},
        {"unknown", plat::DeviceAccess{}, {"Permission denied for /dev/ttyX. Ask an administrator"}, {"dialout"}},
    };
    for (const Case& c : cases) {
        const QString text = plat::PermissionDeniedText("/dev/ttyX", c.access);
        for (const QString& part : c.says) EXPECT_TRUE(text.contains(part)) << c.name << ": " << text.toStdString();
        for (const QString& part : c.saysNot) EXPECT_FALSE(text.contains(part)) << c.name << ": " << text.toStdString();
    }
    // Read from the file system: a node of the test's own, as any device.
    QTemporaryDir dir;
    const QString node = dir.filePath("node");
    testsupport::WriteFile(node, "");
    QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    const plat::DeviceAccess found = plat::DeviceAccessOf(node);
    EXPECT_TRUE(found.known);
    EXPECT_TRUE(found.ownedByUser);
    EXPECT_EQ(found.mode, 0660u);
    EXPECT_EQ(found.owner, QFileInfo(node).owner());
    EXPECT_EQ(found.group, QFileInfo(node).group());
    EXPECT_FALSE(plat::DeviceAccessOf(dir.filePath("missing")).known);
}

// The default devices by port number, as the no-port message lists them.
TEST(ComPorts, DefaultDevicesAreListedInRanges) {
    testsupport::PortsStandAlone();
    EXPECT_EQ(plat::DefaultComPortsText(16), "COM1-4 /dev/ttyS0-3, COM5-12 /dev/ttyUSB0-7, COM13-16 /dev/ttyACM0-3");
    EXPECT_EQ(plat::DefaultComPortsText(6), "COM1-4 /dev/ttyS0-3, COM5-6 /dev/ttyUSB0-1");
    EXPECT_EQ(plat::DefaultComPortsText(33),
              "COM1-4 /dev/ttyS0-3, COM5-12 /dev/ttyUSB0-7, COM13-16 /dev/ttyACM0-3, COM17-24 /dev/ttyUSB8-15, "
              "COM25-32 /dev/ttyACM4-11, COM33 /dev/ttyS4");
}

// A ttyS node without a UART is no port even for a user who may not open it:
// the tty class folder tells it by the UART type 0, which anyone may read.
TEST(ComPorts, NodesWithoutAUartAreKnownWithoutOpeningThem) {
    testsupport::PortsStandAlone();
    QTemporaryDir sys;
    testsupport::WriteFile(sys.filePath("ttyS0/type"), "4\n");
    testsupport::WriteFile(sys.filePath("ttyS1/type"), "0\n");
    EXPECT_FALSE(plat::NoUartBehind("/dev/ttyS0", sys.path()));
    EXPECT_TRUE(plat::NoUartBehind("/dev/ttyS1", sys.path()));
    EXPECT_FALSE(plat::NoUartBehind("/dev/ttyUSB0", sys.path()));  // nothing known: it may be a port
    // A link names the node it points at.
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::link(sys.filePath("ttyS1"), folder.filePath("ttyS1")));
    EXPECT_TRUE(plat::NoUartBehind(folder.filePath("ttyS1"), sys.path()));
}

}  // namespace
