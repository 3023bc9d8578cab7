// Port services, the speed table look-ups, the COM port scan and the port
// lists.
#include "LinkTestSupport.h"
#include "link/FpWindow.h"
#include "link/PortList.h"
#include "link/PortServices.h"
#include "platform/serial/ComPorts.h"

using namespace linktest;

namespace {
class PortTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        OwnTheLine();
    }
};
}  // namespace

TEST_F(PortTest, SpeedTableLookUps) {
    EXPECT_EQ(BaudRateFromCode("6"), "57600");
    EXPECT_EQ(BaudRateFromCode("06"), "?????");  // by text
    EXPECT_EQ(SpeedCodeToBaud("06"), "57600");   // by number
    EXPECT_EQ(SpeedCodeToBaud("7"), "19200");
    EXPECT_EQ(SpeedCodeToBaud(""), "19200");
    EXPECT_EQ(BaudRateIndex("14400"), 5);
    EXPECT_EQ(BaudRateIndex(" 9600"), 4);
    EXPECT_EQ(BaudRateIndex("115200"), 0);
    EXPECT_EQ(BaudRateIndex("?????"), 0);
}

TEST_F(PortTest, SetPortSpeedByRateOrCode) {
    plat::FakeSerialPort& port = UseFake();
    OpenLine();
    SetPortSpeed("6");
    EXPECT_EQ(port.baudRate(), 57600);
    EXPECT_TRUE(port.portOpen());
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "57600");
    SetPortSpeed("4800");
    EXPECT_EQ(port.baudRate(), 4800);
    SetPortSpeed("9");  // no such code: nothing changes
    EXPECT_EQ(port.baudRate(), 4800);
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "4800");

    // Another program took the device: the move says it failed, and the
    // message line tells why until the port opens again.
    port.setPortsInUse({1});
    EXPECT_FALSE(SetPortSpeed("9600"));
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(SCL().lblMessage.Caption().toStdString(), "Port COM1 fake:COM1 is in use by another program");
    port.setPortsInUse({});
    EXPECT_TRUE(SetPortSpeed("9600"));
    EXPECT_EQ(SCL().lblMessage.Caption(), "");
}

TEST_F(PortTest, OpenComPortReportsWhatFails) {
    plat::FakeSerialPort& port = UseFake({1, 2});
    port.setPortsInUse({2});
    EXPECT_TRUE(OpenComPort("COM1"));
    EXPECT_EQ(port.handshaking(), plat::Handshaking::RtsCts);
    for (const QString& name : {QString("COM"), QString("?????"), QString("COM2")}) {
        EXPECT_FALSE(OpenComPort(name)) << name.toStdString();
        EXPECT_TRUE(SCL().lblMessage.Caption().startsWith("Port " + name + " ")) << name.toStdString();
        EXPECT_GT(SCL().lblMessage.Caption().size(), QString("Port " + name + " ").size());
    }
}

TEST_F(PortTest, ReopenUsesPortAndSpeedOrEndsWhenNeverKnown) {
    plat::FakeSerialPort& port = UseFake({1, 4});
    SCL().txtPort.SetText("COM4");
    SCL().txtCrntSpeed.SetText("38400");
    ReopenComPort();
    EXPECT_TRUE(port.portOpen());
    EXPECT_EQ(port.commPort(), 4);
    EXPECT_EQ(port.baudRate(), 38400);
    EXPECT_EQ(port.handshaking(), plat::Handshaking::RtsCts);

    SCL().txtPort.SetText(QString());
    SCL().chkSim.SetValue(1);  // the simulated connection returns false
    ReopenComPort();
    EXPECT_TRUE(plat::ProgramEnding());
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_EQ(testsupport::Dialogs().Messages()[0],
              "Unable to re-open the com port.  It was never opened.\r\nThe Port the device is on is not known\r\n"
              " Program will end, restart and click 'Open Port'");
}

TEST_F(PortTest, WriteTimeoutIsSetAndRestored) {
    plat::FakeSerialPort& port = UseFake();
    OpenLine();
    plat::CommTimeouts before;
    before.ReadIntervalTimeout = 7;
    before.WriteTotalTimeoutConstant = 5000;
    port.setCommTimeouts(before);
    SetWriteTimeout(port.commId(), 100);
    EXPECT_EQ(port.commTimeouts().WriteTotalTimeoutConstant, 100u);
    EXPECT_EQ(port.commTimeouts().ReadIntervalTimeout, 7u);
    RestoreCommTimeouts(port.commId());
    EXPECT_EQ(port.commTimeouts(), before);
}

TEST_F(PortTest, ScanListsThePortsThatOpenInNumericOrder) {
    plat::FakeSerialPort& port = UseFake({1, 3, 5, 10});
    port.setPortsInUse({5});
    MaxPorts = 12;
    FillPortList();
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_EQ(SCL().lstComPorts.Items(), (QStringList{"COM1", "COM3", "COM10"}));
    EXPECT_EQ(SCL().lstPort.Items(), (QStringList{"?????", "COM1", "COM3", "COM10"}));
    EXPECT_EQ(SCL().lstPort.ListIndex(), -1);
    EXPECT_TRUE(PortsSearched);
    EXPECT_FALSE(port.portOpen());
    EXPECT_FALSE(FpLoaded());
}

TEST_F(PortTest, ThreeDigitPortsSortByText) {
    UseFake({10, 11, 100});
    MaxPorts = 120;
    FindComPorts();
    EXPECT_EQ(FP().Label1.Caption(), "Number of COM Ports Found = 3");
    FillPortList();
    EXPECT_EQ(SCL().lstPort.Items(), (QStringList{"?????", "COM10", "COM100", "COM11"}));
}

// A port that exists but may not be opened is no absent port: it is listed
// (a connection names its fault again), and the scan names it with the
// reason and the fix. One held by another program is named but not listed.
TEST_F(PortTest, PortsThatMayNotBeOpenedAreNamedWithTheirReason) {
    plat::FakeSerialPort& port = UseFake({1, 2, 3});
    port.setPortsDenied({1});
    port.setPortsInUse({3});
    MaxPorts = 4;
    FillPortList();
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_EQ(SCL().lstPort.Items(), (QStringList{"?????", "COM1", "COM2"}));
    const QString denied = "COM1: " + plat::PermissionDeniedText("fake:COM1", plat::FakeSerialPort::DeniedAccess());
    const QString inUse = "COM3: fake:COM3 is in use by another program";
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    const QString box = testsupport::Dialogs().Messages()[0];
    EXPECT_TRUE(box.contains(denied)) << box.toStdString();
    EXPECT_TRUE(box.contains("sudo usermod -aG dialout $USER")) << box.toStdString();
    EXPECT_TRUE(box.contains(inUse)) << box.toStdString();
    EXPECT_TRUE(SCL().D1.Text().contains(denied));
    EXPECT_TRUE(LogLines().contains(inUse));

    // The user's only port may not be opened: the program still starts.
    testsupport::Dialogs().Clear();
    UseFake({5}).setPortsDenied({5});
    MaxPorts = 8;
    FindComPorts();
    FillPortList();
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_EQ(SCL().lstPort.Items(), (QStringList{"?????", "COM5"}));
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_TRUE(testsupport::Dialogs().Messages()[0].contains("COM5: " + plat::PermissionDeniedText("fake:COM5", plat::FakeSerialPort::DeniedAccess())));
}

// Without any port the program cannot go on: the scan's window keeps the
// headline, and a box waits for OK, naming where ports come from (the
// ComPorts entries, each that named a missing device with its reason, and
// the default devices), how to add one and the IR-only set-up.
TEST_F(PortTest, NoPortEndsTheProgramAfterSayingWhereToGetOne) {
    UseFake({});
    testsupport::WriteFile(InFolder("ComPorts/COM2"), "/dev/ttyUSB7\n");
    MaxPorts = 4;
    FillPortList();
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_EQ(plat::ProgramExitCode(), 1);  // the program could not start
    EXPECT_EQ(FP().Label1.Caption(), "There were no Com Ports found on this machine.");
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    const QString box = testsupport::Dialogs().Messages()[0];
    for (const QString& part :
         {QString("There were no Com Ports found on this machine.\r\n\r\nCOM1 to COM4 were tried"),
          InFolder("ComPorts"), QString("COM1-4 /dev/ttyS0-3"),
          QString("COM2 (ComPorts/COM2): No device at fake:COM2"), QString("plug in the USB-to-serial adapter"),
          "ln -s /dev/ttyUSB0 '" + InFolder("ComPorts") + "/COM1'", QString("\"Vidrex Connected = False\""),
          InFolder("ZIVO.ini"), QString("Configure as IR Generator only")})
        EXPECT_TRUE(box.contains(part)) << part.toStdString() << "\n" << box.toStdString();

    plat::ResetProgramEnding();
    testsupport::Dialogs().Clear();
    MaxPorts = 0;
    FillPortList();
    EXPECT_TRUE(plat::ProgramEnding());
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith(
        "There were no Com Ports found on this machine.\r\n\r\nNo port was tried: ZIVO.ini sets \"Max Ports\" to 0"));
}

// A second program on a port the first one holds: the port is there but in
// use, and the one box says so and names it, never that the machine has no
// port.
TEST_F(PortTest, PortsThatAreAllInUseAreToldAsInUse) {
    UseFake({1}).setPortsInUse({1});
    MaxPorts = 4;
    FillPortList();
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_EQ(FP().Label1.Caption(), "The Com Ports on this machine are in use by another program.");
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    const QString box = testsupport::Dialogs().Messages()[0];
    EXPECT_TRUE(box.startsWith("The Com Ports on this machine are in use by another program.")) << box.toStdString();
    EXPECT_TRUE(box.contains("COM1: fake:COM1 is in use by another program")) << box.toStdString();
    EXPECT_FALSE(box.contains("no Com Ports found")) << box.toStdString();
}

TEST_F(PortTest, IniPortAndBaudArePreselected) {
    UseFake({1, 3});
    MaxPorts = 4;
    FillPortList();
    struct Case {
        QString port, baud;
        int portIndex, rateIndex;
    } cases[] = {
        {"COM3", "57600", 2, 2},
        {"com1", "", 1, 0},
        {"COM2", "115200", -1, 0},  // absent: nothing selected, "?????" stays
        {"", "38400", -1, 6},
    };
    for (const Case& c : cases) {
        SCL().lstPort.SetListIndex(-1);
        SCL().lstRate.SetListIndex(0);
        IniPort = c.port;
        IniBaud = c.baud;
        SelectIniPortAndBaud();
        EXPECT_EQ(SCL().lstPort.ListIndex(), c.portIndex) << c.port.toStdString();
        EXPECT_EQ(SCL().lstRate.ListIndex(), c.rateIndex) << c.baud.toStdString();
        EXPECT_FALSE(SCL().lblWait.Visible());
    }
}
