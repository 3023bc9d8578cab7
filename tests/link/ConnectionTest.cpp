// Connection and identification against the emulated processor, and the
// model and firmware prompts that identification opens.
#include "LinkTestSupport.h"
#include "link/DeviceState.h"
#include "link/PortList.h"
#include "platform/serial/ComPorts.h"
#include "startup/FwrWindow.h"
#include "startup/IniFile.h"
#include "startup/MdlWindow.h"
#include "startup/Version.h"

using namespace linktest;

namespace {
// A one-character string holding code 0, used to build replies whose fields are separated by NUL
// characters.
const QString NUL(QChar(0));

class ConnectionTest : public LinkTest {
protected:
    // The port list is filled before both lists are set to entry 0, so that entry exists. ClearLog
    // runs last, so LogWith counts only what the test's own calls write.
    void Start(vidrex::Config config = {}) {
        UseFake({1});
        MaxPorts = 2;
        FillPortList();
        StartSim(config, 1);
        SCL().lstPort.SetListIndex(0);
        SCL().lstRate.SetListIndex(0);
        ClearLog();
    }
    // Answers the next model prompt by choosing entry `index`, the next
    // firmware prompt by typing `text` and pressing OK.
    void AnswerPrompts(int modelIndex, const QString& firmware) {
        // The timer fires every 2 ms and answers whichever prompt is open at that moment. Each
        // call connects one more handler, so a test that calls this again must first disconnect
        // the timer or the prompts are counted twice.
        answerer_.setInterval(2);
        QObject::connect(&answerer_, &QTimer::timeout, [this, modelIndex, firmware] {
            // MdlLoaded is checked first, so the window is asked about only once it is loaded; the
            // same holds for the firmware window below.
            if (MdlLoaded() && MDL().Visible()) {
                modelPrompts++;
                // This keeps the model list as the prompt showed it, so a test can check which
                // choices were offered.
                offered = MDL().lstModels.Items();
                MDL().lstModels.SetListIndex(modelIndex);
            }
            if (FwrLoaded() && FWR().Visible()) {
                firmwarePrompts++;
                FWR().Text1.SetText(firmware);
                FWR().Command1.PerformClick();
            }
        });
        answerer_.start();
    }
    // This reads the settings file from the test folder as Latin-1, so a test can compare the
    // whole text byte for byte.
    QString IniText() const { return QString::fromLatin1(testsupport::ReadFile(Folder() + "/ZIVO.ini")); }
    int modelPrompts = 0, firmwarePrompts = 0;
    QStringList offered;
    QTimer answerer_;
};
}  // namespace

// With powerOnAfter 2, the device powers on during the second pass, so the power-up and
// power-check commands are each logged twice. The transfer-speed box is cleared and
// IniTransferSpeed is set, so a shown 57600 must come from that setting, while 38400 comes from
// the processor's line rate.
TEST_F(ConnectionTest, ConnectFindsIdentifiesAndPowersUp) {
    vidrex::Config config;
    config.baud = 38400;
    config.powerOnAfter = 2;  // switches on during the second pass
    Start(config);
    SCL().txtxfrspeed.SetText(QString());
    IniTransferSpeed = "57600";
    ASSERT_TRUE(ConnectDevice());
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_EQ(SCL().txtState.Text(), "Powered");
    EXPECT_EQ(PowerState, "ON");
    EXPECT_EQ(SCL().DeviceModel.Text(), "KTL6");
    EXPECT_EQ(SCL().txtFirmware.Text(), "1.10");
    EXPECT_EQ(FirmwareVersion, "1.10");
    EXPECT_EQ(SCL().txtCrntSpeed.Text(), "38400");
    EXPECT_EQ(SCL().txtxfrspeed.Text(), "57600");
    EXPECT_EQ(SCL().Caption(), QStringLiteral("KTL6 Utility Program   v") + kAppVersion);
    EXPECT_EQ(SCL().SSTab1.Tabs(), 11);
    EXPECT_TRUE(SCL().cmdOpen.Enabled());
    EXPECT_TRUE(SCL().cmdSave.Enabled());
    EXPECT_FALSE(SCL().lblWait.Visible());
    EXPECT_EQ(LogWith("Sending command to Power up KTL6").size(), 2);
    EXPECT_EQ(LogWith("Sending command to check KTL6 Power state").size(), 2);
    // The power-up's steps are not shown once it has ended.
    EXPECT_TRUE(SCL().lblMessage.Caption().isEmpty()) << SCL().lblMessage.Caption().toStdString();
    EXPECT_EQ(modelPrompts + firmwarePrompts, 0);
}

// The device would need 100 passes to power on, so it stays in standby through all five power-up
// commands. The port is left open afterwards.
TEST_F(ConnectionTest, PowerUpThatNeverWorks) {
    vidrex::Config config;
    config.powerOnAfter = 100;
    Start(config);
    EXPECT_FALSE(ConnectDevice());
    EXPECT_EQ(DeviceState, "STANDBY");
    EXPECT_EQ(PowerState, "STANDBY");
    EXPECT_EQ(LogWith("Sending command to Power up KTL6").size(), 5);
    EXPECT_EQ(SCL().lblMessage.Caption().trimmed(), "Could not Power up the KTL6");
    EXPECT_EQ(LogWith("UNABLE TO POWER UP THE KTL6").size(), 1);
    EXPECT_TRUE(SCL().cmdOpen.Enabled());
    EXPECT_TRUE(SCL().cmdSupport.Enabled());
    EXPECT_TRUE(fake_->portOpen());
}

// Removing the emulated processor leaves the port silent. The search then ends with the port
// closed and both the port box and the speed box empty.
TEST_F(ConnectionTest, NothingFound) {
    Start();
    sim_.reset();
    EXPECT_FALSE(ConnectDevice());
    EXPECT_EQ(DeviceState, "NOT CONNECTED");
    EXPECT_TRUE(DeviceNotFound);
    EXPECT_TRUE(SCL().txtPort.Text().isEmpty());
    EXPECT_TRUE(SCL().txtCrntSpeed.Text().isEmpty());
    EXPECT_EQ(SCL().lblMessage.Caption().trimmed(), "All requested Com Ports Checked, No Vidrex Device Found");
    EXPECT_FALSE(fake_->portOpen());
    EXPECT_TRUE(SCL().cmdOpen.Enabled());
}

// A port the search could not open is named in the closing words with why,
// and for a lack of permission with the device's owner and group and the
// fix, as the start-up box names it; a port that opened and stayed silent is
// not named.
TEST_F(ConnectionTest, APortTheSearchCouldNotOpenIsNamedWithWhyInTheClosingWords) {
    // Two fake ports are set up, and port 1 refuses access. No processor is started, so port 2
    // opens but stays silent, which is why the expected message names COM1 alone.
    UseFake({1, 2}).setPortsDenied({1});
    MaxPorts = 3;
    FillPortList();
    SCL().lstPort.SetListIndex(0);
    SCL().lstRate.SetListIndex(0);
    ClearLog();
    EXPECT_FALSE(ConnectDevice());
    const QString denied = plat::PermissionDeniedText("fake:COM1", plat::FakeSerialPort::DeniedAccess());
    EXPECT_EQ(LastErrorMessage.trimmed(),
              "All requested Com Ports Checked, No Vidrex Device Found. Not opened: COM1: " + denied);
    EXPECT_TRUE(denied.contains("owner root, group dialout")) << denied.toStdString();
    EXPECT_TRUE(denied.contains("sudo usermod -aG dialout $USER")) << denied.toStdString();
    EXPECT_EQ(DeviceState, "NOT CONNECTED");
}

TEST_F(ConnectionTest, ALaterConnectionClearsNotFound) {
    Start();
    DeviceNotFound = true;  // left by an earlier failed search
    ASSERT_TRUE(ConnectDevice());
    EXPECT_FALSE(DeviceNotFound);
}

// At user level 1, the chosen port and rate are overridden and both lists are reset to their first
// entries.
TEST_F(ConnectionTest, BeginnerLevelSearchesEverything) {
    Start();
    UserLevel = 1;
    SCL().lstPort.SetListIndex(1);
    SCL().lstRate.SetListIndex(3);  // 4800: wrong, but ignored
    ASSERT_TRUE(ConnectDevice());
    EXPECT_EQ(SCL().lstPort.ListIndex(), 0);
    EXPECT_EQ(SCL().lstRate.ListIndex(), 0);
}

// In simulation, ConnectDevice returns false but still fills in a powered device. The empty writes
// list shows that nothing was sent on the line.
TEST_F(ConnectionTest, SimulationConnectsWithoutTheLine) {
    Start();
    SCL().chkSim.SetValue(1);
    EXPECT_FALSE(ConnectDevice());
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_EQ(PowerState, "ON");
    EXPECT_EQ(SCL().txtPort.Text(), "COM1");
    EXPECT_EQ(SCL().txtFirmware.Text(), "1.10");
    EXPECT_EQ(SCL().txtxfrspeed.Text(), "57600");
    EXPECT_TRUE(writes.empty());
}

// Each row gives the processor's identity and firmware replies and the expected results. The
// second and third rows show that firmware 1.87b is displayed only when DebugMode is on.
TEST_F(ConnectionTest, IdentificationByTheProcessorsReplies) {
    struct Case {
        QString identity, firmware;
        bool debug;
        QString model, shownFirmware, options;
        int modelPrompts, firmwarePrompts;
    } cases[] = {
        {"VIDREX\\0KTL6 YRT610", "1.10", false, "KTL6", "1.10", "YRTDI", 0, 0},
        {"VIDREX\\0KTL4 KTL8", "1.87b", false, "KTL4", "", "", 0, 0},
        {"VIDREX\\0KTL8", "1.87b", true, "KTL8", "1.87b", "", 0, 0},
        {"VIDREX", "2.01", false, "Vidrex", "2.01", "", 0, 0},
        {"VIDREX\\0XYZ", "1.10", false, "KTL8", "1.10", "", 0, 0},  // unknown: model box unchanged
    };
    for (const Case& c : cases) {
        // The fixture is set up again for each row, so every case starts from the state a separate
        // test would.
        SetUp();
        vidrex::Config config;
        config.identity = c.identity;
        config.firmware = c.firmware;
        config.poweredOn = true;
        Start(config);
        DebugMode = c.debug;
        SCL().DeviceModel.SetText("KTL8");
        // The prompts are answered in case one opens, but every row expects no prompts at all.
        AnswerPrompts(2, "9.99");
        ASSERT_TRUE(ConnectDevice()) << c.identity.toStdString();
        EXPECT_EQ(SCL().DeviceModel.Text(), c.model) << c.identity.toStdString();
        EXPECT_EQ(SCL().txtFirmware.Text(), c.shownFirmware) << c.identity.toStdString();
        EXPECT_EQ(FirmwareVersion, c.firmware);
        EXPECT_EQ(InstalledOptions, c.options) << c.identity.toStdString();
        EXPECT_EQ(modelPrompts, c.modelPrompts);
        EXPECT_EQ(firmwarePrompts, c.firmwarePrompts);
        DebugMode = false;
        // Stopping and disconnecting the timer lets the next row's AnswerPrompts attach a single
        // handler. The counters are reset for the same reason.
        answerer_.stop();
        answerer_.disconnect();
        modelPrompts = firmwarePrompts = 0;
    }
}

// YRTDI is already in InstalledOptions before connecting to a YRT610, and it must not appear
// twice. The SDI option raises the tab count from 11 to 12.
TEST_F(ConnectionTest, YrtdiIsAddedOnlyOnceAndSdiGivesTwelveTabs) {
    vidrex::Config config;
    config.chip = "YRT610";
    config.poweredOn = true;
    Start(config);
    InstalledOptions = "SDI YRTDI";
    ASSERT_TRUE(ConnectDevice());
    EXPECT_EQ(InstalledOptions, "SDI YRTDI");
    EXPECT_EQ(SCL().SSTab1.Tabs(), 12);
}

TEST_F(ConnectionTest, UnusableRepliesOpenThePrompts) {
    testsupport::WriteFile(Folder() + "/ZIVO.ini", "[SYSTEM]\r\nModel = \r\nCurrent Firmware = \r\n");
    vidrex::Config config;
    config.poweredOn = true;
    Start(config);
    VidrexModelList() = QStringList{"None", "KTL4", "KTL6", "KTL8"};
    AnswerPrompts(3, " 1.07 ");
    sim_->config().faults.errorCode = 3;  // A9 and A8 answered with errors
    sim_->config().faults.errorTo = {2, 3};
    ASSERT_TRUE(ConnectDevice());
    EXPECT_EQ(modelPrompts, 1);
    EXPECT_EQ(firmwarePrompts, 1);
    EXPECT_EQ(SCL().DeviceModel.Text(), "KTL8");
    EXPECT_EQ(SCL().txtFirmware.Text(), "1.07");
    EXPECT_EQ(IniText(), "[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.07\r\n");
    EXPECT_FALSE(MdlLoaded());
    EXPECT_FALSE(FwrLoaded());
}

TEST_F(ConnectionTest, ShortOrWrongLengthIsAnUnusableReply) {
    vidrex::Config config;
    config.poweredOn = true;
    Start(config);
    SCL().DeviceModel.SetText("KTL4");
    AnswerPrompts(0, "");
    // The replies are framed between STX and ETX characters.
    const QString stx(QChar(2)), etx(QChar(3));
    // The processor's own answer is dropped; the test answers in its place.
    const QStringList bad = {stx + "2102A8" + "00" + etx,                  // length below 4
                             stx + "2140A8" + NUL + "KTL6" + NUL + "00" + etx,  // length beyond the packet
                             stx + "21" + etx};
    for (const QString& reply : bad) {
        // The processor is removed so that only the fake port's reply, sent whenever the line is
        // written to, answers GetDeviceModel.
        sim_.reset();
        fake_->OnLineOutput = [this, reply](const QByteArray&) { fake_->sendToPort(reply.toLatin1()); };
        modelPrompts = 0;
        GetDeviceModel();
        EXPECT_EQ(modelPrompts, 1) << ShowCtrlChars(reply).toStdString();
        // Prompt entry 0 is "None", which is shown as "Vidrex".
        EXPECT_EQ(SCL().DeviceModel.Text(), "Vidrex");  // "None"
    }
}

// In simulation, the model "Vidrex" and an empty firmware each open their prompt. The answers,
// "None" and empty text, leave the model box and the settings file unchanged, comment line
// included.
TEST_F(ConnectionTest, EnsureModelAndFirmwareAsksForWhatIsMissing) {
    testsupport::WriteFile(Folder() + "/ZIVO.ini", "' kept\r\n[SYSTEM]\r\nModel = Vidrex\r\nCurrent Firmware = \r\n");
    Start();
    SCL().chkSim.SetValue(1);
    SCL().txtFirmware.SetText(QString());
    SCL().DeviceModel.SetText("Vidrex");
    VidrexModelList() = QStringList{"None", "KTL6"};
    AnswerPrompts(0, "");
    EnsureModelAndFirmware();
    EXPECT_EQ(modelPrompts, 1);
    EXPECT_EQ(firmwarePrompts, 1);
    EXPECT_EQ(offered, (QStringList{"None", "KTL6"}));
    EXPECT_EQ(SCL().DeviceModel.Text(), "Vidrex");
    EXPECT_TRUE(writes.empty());  // simulation: nothing is asked of the processor
    EXPECT_EQ(IniText(), "' kept\r\n[SYSTEM]\r\nModel = Vidrex\r\nCurrent Firmware = \r\n");
}
