#include "common/FileSizeLimit.h"
#include "common/FolderSyncFails.h"
#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "link/FpWindow.h"
#include "startup/FirstRun.h"
#include "startup/Globals.h"
#include "startup/IniWindow.h"
#include "startup/IniWriter.h"
#include "startup/Startup.h"

#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {
// A prototype with comments, a record section whose names look like keys, and
// mixed spellings of the keys.
const QByteArray kPrototype =
    "' ZIVO utility configuration\r\n"
    "PROTOTYPE   ' answered at the first start\r\n"
    "[SYSTEM]\r\n"
    "Vidrex Models = KTL4, KTL8, KTL6\r\n"
    "Baud Rates = 19200:4, 57600:6, 9600:2\r\n"
    "Max Ports = 4\r\n"
    "model = \r\n"
    "Baud = 19200\r\n"
    "Options = None\r\n"
    "Current Firmware = \r\n"
    "User Level = 0\r\n"
    "Auto Start = False\r\n"
    "Port = 1   ' the COM port\r\n"
    "Vidrex Connected = True\r\n"
    "CurrentFirmware = kept\r\n"
    "Timeout = 250\r\n"
    "[WEBSITES]\r\n"
    "Model = http://example.invalid/models\r\n"
    "Port = http://example.invalid/port\r\n";

class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetProgramFolder(dir.path());
        testsupport::WriteFile(Path("ZIVO.ini"), kPrototype);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QByteArray Ini() const { return testsupport::ReadFile(Path("ZIVO.ini")); }
    // The window as start-up shows it, for the user to answer.
    static IniWindow& ShownIni() {
        INI().Show();
        return INI();
    }
    QTemporaryDir dir;
};
}  // namespace

TEST_F(FirstRunTest, WindowOffersThePrototypesListsAndStartsWithItsDefaults) {
    IniWindow& w = INI();
    EXPECT_EQ(w.lstModels.Items(), (QStringList{"KTL4", "KTL8", "KTL6"}));
    EXPECT_EQ(w.lstBaudRates.Items(), (QStringList{"19200", "57600", "9600"}));
    EXPECT_EQ(w.lstBaudRates.ListIndex(), 0);
    EXPECT_EQ(w.txtFirmware.Text(), "Unknown");
    EXPECT_TRUE(w.optBeginner.Value());
    EXPECT_TRUE(w.optIRno.Value());
    EXPECT_TRUE(w.optAutoNo.Value());
    EXPECT_EQ(MaxPorts, 4);
    // No port opens in a test folder: the user types one.
    EXPECT_EQ(w.Label8.Caption(), "SET the Com Port your ZIVO Scaler is connected to");
    EXPECT_TRUE(w.txtPort.Visible());
    EXPECT_FALSE(w.lstPorts.Visible());
    EXPECT_TRUE(PortsSearched);
    EXPECT_FALSE(FpLoaded() && FP().Visible());  // the scan's progress window is put away
    EXPECT_EQ(w.Height(), w.frmoptional.Top() + w.frmoptional.Height() + 900);
}

TEST_F(FirstRunTest, DoneWritesTheAnswersAndKeepsEverythingElse) {
    IniWindow& w = ShownIni();
    EXPECT_TRUE(w.chkYRTDI.Enabled());
    w.chkYRTDI.SetValue(1);
    w.lstModels.SetListIndex(1);  // KTL8: the YRTDI box is disabled but keeps its tick
    EXPECT_FALSE(w.chkYRTDI.Enabled());
    EXPECT_EQ(w.chkYRTDI.Value(), 1);
    w.chkSDI.SetValue(1);
    w.txtFirmware.SetText("UNKNOWN");
    w.txtPort.SetText("com12");
    w.lstBaudRates.SetListIndex(1);
    w.optAutoYes.SetValue(true);
    w.optAdvanced.SetValue(true);
    w.cmdDone.PerformClick();
    EXPECT_TRUE(IniInitialized);
    EXPECT_FALSE(w.Visible());
    EXPECT_EQ(Ini(),
              "' ZIVO utility configuration\r\n"
              "[SYSTEM]\r\n"
              "Vidrex Models = KTL4, KTL8, KTL6\r\n"
              "Baud Rates = 19200:4, 57600:6, 9600:2\r\n"
              "Max Ports = 4\r\n"
              "Model = KTL8\r\n"
              "Baud = 57600\r\n"
              "Options = YRTDI SDI\r\n"
              "Current Firmware = \r\n"
              "User Level = 0\r\n"
              "Auto Start = True\r\n"
              "Port = 12\r\n"
              "Vidrex Connected = True\r\n"
              "CurrentFirmware = kept\r\n"
              "Timeout = 250\r\n"
              "[WEBSITES]\r\n"
              "Model = http://example.invalid/models\r\n"
              "Port = http://example.invalid/port\r\n");
    EXPECT_FALSE(QFile::exists(Path("ZIVO.new")));
}

TEST_F(FirstRunTest, IrGeneratorOnlyShortensTheWindowAndWritesNotConnected) {
    IniWindow& w = ShownIni();
    w.optIRyes.SetValue(true);
    EXPECT_FALSE(w.frmoptional.Visible());
    EXPECT_EQ(w.Height(), w.Frame3.Top() + w.Frame3.Height() + 1200);
    EXPECT_EQ(w.cmdDone.Top(), w.Height() - 900);
    w.txtPort.SetText("");  // no port is needed without a processor
    w.cmdDone.PerformClick();
    EXPECT_TRUE(IniInitialized);
    EXPECT_TRUE(Ini().contains("\r\nVidrex Connected = False\r\n"));
    EXPECT_TRUE(Ini().contains("\r\nOptions = None\r\n"));
    EXPECT_TRUE(Ini().contains("\r\nUser Level = 1\r\n"));
}

// Escape is Cancel; Return presses the focused button, else Done.
TEST_F(FirstRunTest, EscapeCancelsAndReturnPressesTheFocusedButtonOrDone) {
    IniWindow& w = ShownIni();
    testsupport::PressKey(w, Qt::Key_Escape);
    EXPECT_FALSE(w.Visible());
    EXPECT_FALSE(IniInitialized);

    w.Show();
    w.cmdCancel.Widget()->setFocus();  // as the Tab key would
    testsupport::PressKey(w, Qt::Key_Return);
    EXPECT_FALSE(w.Visible());
    EXPECT_FALSE(IniInitialized);
    EXPECT_EQ(Ini(), kPrototype);

    w.Show();
    w.txtPort.SetFocus();
    w.txtPort.SetText(QString());
    w.txtPort.TypeText("COM2");
    testsupport::PressKey(w, Qt::Key_Return);
    EXPECT_FALSE(w.Visible());
    EXPECT_TRUE(IniInitialized);
    EXPECT_TRUE(Ini().contains("\r\nPort = 2\r\n"));
}

TEST_F(FirstRunTest, APortThatIsNeitherComNorANumberIsRefused) {
    IniWindow& w = ShownIni();
    w.txtPort.SetText("/dev/ttyUSB0");
    w.cmdDone.PerformClick();
    EXPECT_FALSE(IniInitialized);
    EXPECT_TRUE(w.Visible() || !IniInitialized);
    EXPECT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_EQ(Ini(), kPrototype);
    w.txtPort.SetText("7");
    w.cmdDone.PerformClick();
    EXPECT_TRUE(Ini().contains("\r\nPort = 7\r\n"));
}

TEST_F(FirstRunTest, CancelEndsStartupWithItsMessage) {
    testsupport::WhenReady([] { return INI().Visible(); }, [] { INI().cmdCancel.PerformClick(); });
    Main();
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_EQ(plat::ProgramExitCode(), 1);
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith(
        "INI file could not be initialized or user cancelled initialization\r\n"));
    EXPECT_EQ(Ini(), kPrototype);
}

TEST_F(FirstRunTest, DoneLetsStartupContinueWithTheAnswers) {
    testsupport::PtyPort port(dir.path(), 2);
    testsupport::WhenReady([] { return INI().Visible(); }, [] {
        INI().txtFirmware.SetText("1.10");
        INI().txtPort.SetText("COM2");
        INI().cmdDone.PerformClick();
    });
    Main();
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_TRUE(SCL().Visible());
    EXPECT_FALSE(Ini().contains("PROTOTYPE"));
    EXPECT_TRUE(Ini().contains("\r\nPort = 2\r\n"));
}

TEST_F(FirstRunTest, WithoutMaxPortsThePortIsTyped) {
    QByteArray prototype = kPrototype;
    prototype.replace("Max Ports = 4\r\n", "");
    testsupport::WriteFile(Path("ZIVO.ini"), prototype);
    IniWindow& w = ShownIni();
    EXPECT_FALSE(w.lstPorts.Visible());
    EXPECT_TRUE(w.txtPort.Visible());
    EXPECT_EQ(w.Label8.Caption(), "SET the Com Port your ZIVO Scaler is connected to");
    w.txtPort.SetText("COM3");
    w.cmdDone.PerformClick();
    EXPECT_TRUE(IniInitialized);
    EXPECT_TRUE(Ini().contains("\r\nPort = 3\r\n"));
}

TEST_F(FirstRunTest, ResetTurnsTheFileBackIntoAPrototype) {
    testsupport::WriteFile(Path("ZIVO.ini"),
                           "[SYSTEM]\r\nModel = KTL8\r\nPort = 3\r\nOption = SDI\r\nUser Level = 1\r\n"
                           "Vidrex Connected = False\r\n[COMMANDS]\r\nPort = [1] 10; 0..3\r\n");
    const QByteArray before = Ini();
    ResetINI();
    EXPECT_EQ(Ini(),
              "PROTOTYPE\r\n[SYSTEM]\r\nModel = \r\nPort = 1\r\nOptions = None\r\nUser Level = 0\r\n"
              "Vidrex Connected = True\r\n[COMMANDS]\r\nPort = [1] 10; 0..3\r\n");
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), before);
}

// A ZIVO.ini without a single content line holds nothing to keep: the
// reset puts the installed prototype there, so the first-run window offers
// its models, speeds and ports.
TEST_F(FirstRunTest, ResetOfAnEmptyFileStartsFromTheInstalledPrototype) {
    const QByteArray installed = testsupport::ReadFile(QStringLiteral(ZIVO_BINARY_DIR) + "/share/zivo/ZIVO.prototype.ini");
    ASSERT_TRUE(installed.startsWith("PROTOTYPE")) << "the build puts the prototype into share/zivo";
    for (const QByteArray& empty : {QByteArray(), QByteArray("' nothing yet\r\n\r\n")}) {
        testsupport::WriteFile(Path("ZIVO.ini"), empty);
        ResetINI();
        EXPECT_EQ(Ini(), installed);
        EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), empty);
    }
    IniWindow& w = ShownIni();
    EXPECT_GT(w.lstModels.ListCount(), 0);
    EXPECT_GT(w.lstBaudRates.ListCount(), 0);
}

TEST_F(FirstRunTest, ResetWithoutAFileChangesNothing) {
    QFile::remove(Path("ZIVO.ini"));
    ResetINI();
    EXPECT_FALSE(QFile::exists(Path("ZIVO.ini")));
    EXPECT_FALSE(QFile::exists(Path("ZIVOold.ini")));
}

TEST_F(FirstRunTest, SingleKeyUpdateKeepsTheKeysSpellingAndABackup) {
    testsupport::WriteFile(Path("ZIVO.old"), "older backup");
    EXPECT_TRUE(UpdateINIitem("current firmware", "1.87b"));
    const QByteArray after = Ini();
    EXPECT_TRUE(after.contains("\r\nCurrent Firmware = 1.87b\r\n"));
    EXPECT_TRUE(after.contains("\r\nCurrentFirmware = kept\r\n"));  // another spelling is another key
    EXPECT_TRUE(after.startsWith("' ZIVO utility configuration\r\n[SYSTEM]"));
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.old")), kPrototype);
    // Rows of record sections are never taken for keys.
    EXPECT_TRUE(UpdateINIitem("Port", "5"));
    EXPECT_TRUE(Ini().contains("\r\nPort = 5\r\n"));
    EXPECT_TRUE(Ini().endsWith("Port = http://example.invalid/port\r\n"));
}

TEST_F(FirstRunTest, ByteOrderMarkAndTabsDoNotHideTheSystemSection) {
    testsupport::WriteFile(Path("ZIVO.ini"), "\xEF\xBB\xBF[SYSTEM]\t\r\nPROTOTYPE\t' pending\r\nModel\t=\r\n");
    EXPECT_TRUE(UpdateINIitem("Model", "KTL8"));
    EXPECT_EQ(Ini(), "[SYSTEM]\t\r\nModel = KTL8\r\n");
}

TEST_F(FirstRunTest, AFailedWriteLeavesTheFileAsItWas) {
    // ZIVO.new cannot be created while a folder has its name.
    QDir(dir.path()).mkdir("ZIVO.new");
    QDir(Path("ZIVO.new")).mkdir("keep");
    EXPECT_FALSE(UpdateINIitem("Model", "KTL8"));
    EXPECT_EQ(Ini(), kPrototype);
}

// A full disk: the writer used to drop the old backup, fail to copy the new
// one unnoticed and replace ZIVO.ini all the same.
TEST_F(FirstRunTest, AFullDiskLeavesTheFileAndItsBackupsAsTheyWere) {
    const QByteArray longValue(400, '9');
    const struct {
        const char* name;
        rlim_t limit;
        std::function<bool()> write;
        const char* backup;
        QString error;
    } cases[] = {
        {"the new file does not fit", rlim_t(kPrototype.size() + 10),
         [&] { return UpdateINIitem("Current Firmware", longValue); }, "ZIVO.old",
         "ZIVO.ini could not be written (" + QString::fromLocal8Bit(std::strerror(EFBIG)) + "); the file is unchanged"},
        {"the backup does not fit", 10, [] { return UpdateINIitem("Model", "KTL8"); }, "ZIVO.old",
         "ZIVO.ini is unchanged: its backup ZIVO.old could not be written ("},
        {"the reset's backup does not fit", 10, [] { return ResetINIFile(); }, "ZIVOold.ini",
         "ZIVO.ini is unchanged: its backup ZIVOold.ini could not be written ("},
        {"the first-run answers do not fit", 10, [] { return INI().UpdateINI(); }, nullptr,
         "ZIVO.ini could not be written ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(Path("ZIVO.ini"), kPrototype);
        if (c.backup) testsupport::WriteFile(Path(c.backup), "older backup");
        bool written;
        {
            testsupport::FileSizeLimit limit(c.limit);
            written = c.write();
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(Ini(), kPrototype);
        if (c.backup && QByteArray(c.name).contains("backup")) {
            EXPECT_EQ(testsupport::ReadFile(Path(c.backup)), "older backup");
        }
        EXPECT_TRUE(LastErrorMessage.startsWith(c.error)) << LastErrorMessage.toStdString();
        EXPECT_FALSE(QFile::exists(Path("ZIVO.new")));
    }
}

// The new ZIVO.ini is in place but its folder could not be synced: the
// write is done and says so with the doubt, never that the file is unchanged.
TEST_F(FirstRunTest, AFolderNotSyncedAfterTheRenameIsAWriteWithADoubt) {
    LastErrorMessage.clear();
    bool written;
    {
        const testsupport::FolderSyncFails folderSyncFails;
        written = UpdateINIitem("Model", "KTL8");
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(Ini().contains("model = KTL8\r\n"));
    EXPECT_TRUE(LastErrorMessage.startsWith("ZIVO.ini was written, but " + testsupport::FolderSyncFails::Doubt()))
        << LastErrorMessage.toStdString();
}

// Another program writing ZIVO.ini holds ZIVO.new: this writer is refused
// and says so, and nothing of the other one's is touched.
TEST_F(FirstRunTest, ASecondWriterOfZivoIniIsRefusedAndSaysSo) {
    plat::DurableFile other(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.Write("[SYSTEM]\r\nModel = KTL4\r\n"));
    EXPECT_FALSE(UpdateINIitem("Model", "KTL8"));
    EXPECT_TRUE(LastErrorMessage.startsWith(
        "ZIVO.ini could not be written ('ZIVO.new' is held by another writer); the file is unchanged"))
        << LastErrorMessage.toStdString();
    EXPECT_EQ(Ini(), kPrototype);
    ASSERT_TRUE(other.Commit());
    EXPECT_EQ(Ini(), "[SYSTEM]\r\nModel = KTL4\r\n");
    EXPECT_FALSE(QFile::exists(Path("ZIVO.new")));
}
