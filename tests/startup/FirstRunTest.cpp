#include "common/FileSizeLimit.h"
#include "common/FolderSyncFails.h"
#include "common/TestSupport.h"
#include "common/Unprivileged.h"
#include "common/UserClicks.h"
#include "control/SclWindow.h"
#include "link/FpWindow.h"
#include "startup/FirstRun.h"
#include "startup/Globals.h"
#include "startup/IniWindow.h"
#include "startup/IniWriter.h"
#include "startup/Startup.h"

#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // The window is made anew from this test's file, and its outcome,
        // the boxes and the program's end belong to this test.
        if (IniLoaded()) UnloadINI();
        IniInitialized = false;
        PortsSearched = false;
        testsupport::Dialogs().Clear();
        plat::ResetProgramEnding();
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

// Values no port and no firmware can have are refused before anything is
// written, and the window stays for the answer to be corrected.
TEST_F(FirstRunTest, AnswersThatCannotBeRightAreRefusedBeforeAnythingIsWritten) {
    IniWindow& w = ShownIni();
    const struct {
        const char* port;
        QString firmware;
        QString told;
    } refused[] = {
        {"/dev/ttyUSB0", "Unknown", "Please give the Com Port as COM and its number"},
        {"0", "Unknown", "0 is no port the program can open: the Com Port number is 1 to 255."},
        {"COM0", "unknown", "COM0 is no port"},
        {"COM256", "1.07", "COM256 is no port"},
        {"com999", "1.07", "com999 is no port"},
        {"COM1", QString::fromUtf8("1.1\u20ac"), QString::fromUtf8("\"1.1\u20ac\" is no firmware version")},
        {"COM1", "1.", "\"1.\" is no firmware version"},
        {"COM1", "1..2", "\"1..2\" is no firmware version"},
        {"COM1", "v1.07", "\"v1.07\" is no firmware version"},
        {"COM1", "1.87b", "\"1.87b\" is no firmware version"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.port + (" " + c.firmware).toStdString());
        testsupport::Dialogs().Clear();
        w.txtPort.SetText(c.port);
        w.txtFirmware.SetText(c.firmware);
        ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
        ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
        EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith(c.told))
            << testsupport::Dialogs().Messages()[0].toStdString();
        EXPECT_FALSE(IniInitialized);
        EXPECT_TRUE(w.Visible());
        EXPECT_EQ(Ini(), kPrototype);
    }
    // Without a processor no port is asked, but the firmware still is.
    w.optIRyes.SetValue(true);
    w.txtPort.SetText("COM999");
    w.txtFirmware.SetText("1.x");
    ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
    EXPECT_EQ(Ini(), kPrototype);
    w.optIRno.SetValue(true);
    w.txtPort.SetText(" COM255 ");
    w.txtFirmware.SetText(" 1.07 ");
    ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
    EXPECT_TRUE(IniInitialized);
    EXPECT_TRUE(Ini().contains("\r\nPort = 255\r\n"));
    EXPECT_TRUE(Ini().contains("\r\nCurrent Firmware = 1.07\r\n"));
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
// its models, speeds and ports. Its backup replaces an earlier one only
// where that holds no settings either.
TEST_F(FirstRunTest, ResetOfAnEmptyFileStartsFromTheInstalledPrototype) {
    const QByteArray installed = testsupport::ReadFile(QStringLiteral(ZIVO_BINARY_DIR) + "/share/zivo/ZIVO.prototype.ini");
    ASSERT_TRUE(installed.startsWith("PROTOTYPE")) << "the build puts the prototype into share/zivo";
    const QByteArray settings = "[SYSTEM]\r\nModel = KTL8\r\nPort = 3\r\n";
    const struct {
        const char* what;
        QByteArray ini;
        std::optional<QByteArray> backupBefore;
        QByteArray backupAfter;
    } cases[] = {
        {"an empty file, no backup", QByteArray(), std::nullopt, QByteArray()},
        {"comments only, a backup without settings", "' nothing yet\r\n\r\n", "' older\r\n", "' nothing yet\r\n\r\n"},
        {"an empty file, a backup with settings", QByteArray(), settings, settings},
        {"comments only, a prototype's backup", "' nothing yet\r\n", "PROTOTYPE\r\n[SYSTEM]\r\n", "' nothing yet\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path("ZIVOold.ini"));
        if (c.backupBefore) testsupport::WriteFile(Path("ZIVOold.ini"), *c.backupBefore);
        testsupport::WriteFile(Path("ZIVO.ini"), c.ini);
        ResetINI();
        EXPECT_EQ(Ini(), installed);
        EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), c.backupAfter);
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

// A file that began with a byte-order mark keeps it through every writer.
TEST_F(FirstRunTest, ByteOrderMarkAndTabsDoNotHideTheSystemSectionAndTheMarkIsKept) {
    const QByteArray bom("\xEF\xBB\xBF");
    testsupport::WriteFile(Path("ZIVO.ini"), bom + "[SYSTEM]\t\r\nPROTOTYPE\t' pending\r\nModel\t=\r\n");
    EXPECT_TRUE(UpdateINIitem("Model", "KTL8"));
    EXPECT_EQ(Ini(), bom + "[SYSTEM]\t\r\nModel = KTL8\r\n");
    EXPECT_TRUE(ResetINIFile());
    EXPECT_EQ(Ini(), bom + "PROTOTYPE\r\n[SYSTEM]\t\r\nModel = \r\n");
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), bom + "[SYSTEM]\t\r\nModel = KTL8\r\n");
    testsupport::WriteFile(Path("ZIVO.ini"), bom + kPrototype);
    IniWindow& w = ShownIni();
    w.txtPort.SetText("COM2");
    w.cmdDone.PerformClick();
    EXPECT_TRUE(IniInitialized);
    EXPECT_TRUE(Ini().startsWith(bom + "' ZIVO utility configuration\r\n[SYSTEM]\r\n"));
}

// ZIVO.new cannot be created while a folder has its name: the box names
// that folder, not ZIVO.ini, and the folder stays.
TEST_F(FirstRunTest, AFailedWriteLeavesTheFileAsItWas) {
    QDir(dir.path()).mkdir("ZIVO.new");
    QDir(Path("ZIVO.new")).mkdir("keep");
    EXPECT_FALSE(UpdateINIitem("Model", "KTL8"));
    EXPECT_EQ(Ini(), kPrototype);
    const QStringList boxes = testsupport::Dialogs().Messages();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(Path("ZIVO.new") + " is in the way")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("'ZIVO.new' is a folder, not a file")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("To go on, rename or remove " + Path("ZIVO.new"))) << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains("ZIVO.ini is a folder")) << boxes[0].toStdString();
    EXPECT_TRUE(QFileInfo(Path("ZIVO.new/keep")).isDir());
}

// A file to set up that holds none of the lines the answers go to (a reset
// of an empty ZIVO.ini where no prototype is installed leaves PROTOTYPE
// alone): Done says so and how to go on, and writes nothing, so the next
// start does not meet a ZIVO.ini emptied by the answers.
TEST_F(FirstRunTest, DoneOnAFileWithoutSettingsSaysSoAndWritesNothing) {
    const QString headline = "Your answers could not be written into ZIVO.ini\r\n\r\n" + Path("ZIVO.ini");
    const struct {
        const char* what;
        QByteArray file;
        QString says;
    } cases[] = {
        {"a reset empty file", "", " holds no settings: nothing but the PROTOTYPE line, blanks and comments."},
        {"comments only", "' my notes\r\n\r\nPROTOTYPE\r\n' more notes\r\n",
         " holds no settings: nothing but the PROTOTYPE line, blanks and comments."},
        {"no line for an answer", "PROTOTYPE\r\n[SYSTEM]\r\nVidrex Models = KTL8\r\n",
         " holds none of the lines your answers go to (Model, Baud, Options, Port and the others of its [SYSTEM] "
         "section)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(Path("ZIVO.ini"), c.file);
        if (c.file.isEmpty()) {
            ASSERT_TRUE(ResetINIFile());  // no installed prototype at hand
            ASSERT_EQ(Ini(), "PROTOTYPE\r\n");
        }
        const QByteArray before = Ini();
        if (IniLoaded()) UnloadINI();
        testsupport::Dialogs().Clear();
        IniWindow& w = ShownIni();
        w.txtPort.SetText("COM1");
        w.cmdDone.PerformClick();
        const QStringList boxes = testsupport::Dialogs().Messages();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(headline + c.says + " Nothing was written; ZIVO.ini is as it was."))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("To go on, copy a complete ZIVO.ini over it")) << boxes[0].toStdString();
        EXPECT_EQ(Ini(), before);
        EXPECT_FALSE(IniInitialized);
        EXPECT_TRUE(w.Visible());
        EXPECT_FALSE(QFile::exists(Path("ZIVO.new")));
    }
}

// The model decides what the program offers: a prototype without its line
// gets one, at the start of its [SYSTEM] section.
TEST_F(FirstRunTest, TheModelIsWrittenAlsoWhereThePrototypeLacksItsLine) {
    QByteArray prototype = kPrototype;
    prototype.replace("model = \r\n", "");
    testsupport::WriteFile(Path("ZIVO.ini"), prototype);
    IniWindow& w = ShownIni();
    w.lstModels.SetListIndex(2);
    w.txtPort.SetText("COM2");
    w.cmdDone.PerformClick();
    EXPECT_TRUE(IniInitialized);
    EXPECT_TRUE(Ini().startsWith("' ZIVO utility configuration\r\n[SYSTEM]\r\nModel = KTL6\r\nVidrex Models = "))
        << Ini().constData();
    EXPECT_TRUE(Ini().endsWith("Model = http://example.invalid/models\r\nPort = http://example.invalid/port\r\n"));
}

// Every writer keeps each line it does not set byte for byte, its end
// included; a line it writes ends as the file's lines do. An LF-only file
// stays LF-only through the first-run answers, a reset and a single key.
TEST_F(FirstRunTest, EveryWriterKeepsTheLineEndsOfTheFile) {
    QByteArray lf = kPrototype;
    lf.replace("\r\n", "\n");
    testsupport::WriteFile(Path("ZIVO.ini"), lf);
    IniWindow& w = ShownIni();
    w.txtPort.SetText("COM2");
    w.cmdDone.PerformClick();
    ASSERT_TRUE(IniInitialized);
    QByteArray answered = lf;
    answered.replace("PROTOTYPE   ' answered at the first start\n", "")
        .replace("model = \n", "Model = KTL4\n")
        .replace("User Level = 0\n", "User Level = 1\n")
        .replace("Port = 1   ' the COM port\n", "Port = 2\n");
    EXPECT_EQ(QString::fromLatin1(Ini()), QString::fromLatin1(answered));
    ASSERT_TRUE(UpdateINIitem("Current Firmware", "1.10"));
    EXPECT_EQ(QString::fromLatin1(Ini()),
              QString::fromLatin1(QByteArray(answered).replace("Current Firmware = \n", "Current Firmware = 1.10\n")));
    ASSERT_TRUE(ResetINIFile());
    EXPECT_TRUE(Ini().startsWith("PROTOTYPE\n' ZIVO utility configuration\n[SYSTEM]\n"));
    EXPECT_FALSE(Ini().contains('\r'));

    // Mixed ends: each line read keeps its own; written lines take the
    // first line's; a last line without an end stays so.
    testsupport::WriteFile(Path("ZIVO.ini"), "[SYSTEM]\r\nModel = A\nPort = 1\r' note\nTimeout = 5");
    ASSERT_TRUE(UpdateINIitem("Port", "3"));
    EXPECT_EQ(Ini(), "[SYSTEM]\r\nModel = A\nPort = 3\r\n' note\nTimeout = 5");
    ASSERT_TRUE(UpdateINIitem("Timeout", "6"));
    EXPECT_EQ(Ini(), "[SYSTEM]\r\nModel = A\nPort = 3\r\n' note\nTimeout = 6\r\n");
}

// A backup the user made write-protected is replaced only when the user
// says so; No leaves both files as they are.
TEST_F(FirstRunTest, AWriteProtectedBackupIsReplacedOnlyWhenTheUserSaysSo) {
    const QByteArray configured = "[SYSTEM]\r\nModel = KTL8\r\nPort = 3\r\n";
    testsupport::WriteFile(Path("ZIVO.ini"), configured);
    testsupport::WriteFile(Path("ZIVOold.ini"), "[SYSTEM]\r\nModel = KTL6\r\n");
    testsupport::SetMode(Path("ZIVOold.ini"), 0444);
    testsupport::Dialogs().answers.push_back(plat::vbNo);
    EXPECT_FALSE(ResetINIFile());
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith(Path("ZIVOold.ini") + " is write-protected"))
        << testsupport::Dialogs().Messages()[0].toStdString();
    EXPECT_EQ(Ini(), configured);
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), "[SYSTEM]\r\nModel = KTL6\r\n");
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().answers.push_back(plat::vbYes);
    EXPECT_TRUE(ResetINIFile());
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), configured);
    EXPECT_TRUE(Ini().startsWith("PROTOTYPE\r\n"));
}

// A full disk: the writer used to drop the old backup, fail to copy the new
// one unnoticed and replace ZIVO.ini all the same. Each failure is told in a
// box that names the file and the disk.
TEST_F(FirstRunTest, AFullDiskLeavesTheFileAndItsBackupsAsTheyWere) {
    const QByteArray configured = "[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.11\r\nPort = 3\r\n";
    const QByteArray longValue(400, '9');
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    const struct {
        const char* name;
        QByteArray ini;
        rlim_t limit;
        std::function<bool()> write;
        const char* backup;
        QString headline;
        QString what;
    } cases[] = {
        {"the new file does not fit", kPrototype, rlim_t(kPrototype.size() + 10),
         [&] { return UpdateINIitem("Current Firmware", longValue); }, "ZIVO.old",
         "ZIVO.ini could not be updated: \"Current Firmware = 999", Path("ZIVO.ini") + " could not be written: " + tooLarge},
        {"the backup does not fit", kPrototype, 10, [] { return UpdateINIitem("Model", "KTL8"); }, "ZIVO.old",
         "ZIVO.ini could not be updated: \"Model = KTL8\" was not written",
         "ZIVO.ini is kept as it is, since its backup ZIVO.old could not be written first. " + Path("ZIVO.old") +
             " could not be written: " + tooLarge},
        {"the reset's backup does not fit", configured, 10, [] { return ResetINIFile(); }, "ZIVOold.ini",
         "ZIVO.ini was not reset",
         "ZIVO.ini is kept as it is, since its backup ZIVOold.ini could not be written first. " +
             Path("ZIVOold.ini") + " could not be written: " + tooLarge},
        {"the first-run answers do not fit", kPrototype, 10, [] { return INI().UpdateINI(); }, nullptr,
         "Your answers could not be written into ZIVO.ini", Path("ZIVO.ini") + " could not be written: " + tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Dialogs().Clear();
        testsupport::WriteFile(Path("ZIVO.ini"), c.ini);
        if (c.backup) testsupport::WriteFile(Path(c.backup), "older backup");
        bool written;
        {
            testsupport::FileSizeLimit limit(c.limit);
            written = c.write();
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(Ini(), c.ini);
        if (c.backup && QByteArray(c.name).contains("backup")) {
            EXPECT_EQ(testsupport::ReadFile(Path(c.backup)), "older backup");
        }
        ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
        const QString box = testsupport::Dialogs().Messages()[0];
        EXPECT_TRUE(box.startsWith(c.headline)) << box.toStdString();
        EXPECT_TRUE(box.contains("\r\n\r\n" + c.what + ".\r\n\r\nTo go on, make room on the disk that holds " +
                                 dir.path()))
            << box.toStdString();
        EXPECT_FALSE(QFile::exists(Path("ZIVO.new")));
    }
}

// The new ZIVO.ini is in place but its folder could not be synced: the
// write is done and says so with the doubt, never that the file is unchanged.
TEST_F(FirstRunTest, AFolderNotSyncedAfterTheRenameIsAWriteWithADoubt) {
    bool written;
    {
        const testsupport::FolderSyncFails folderSyncFails;
        written = UpdateINIitem("Model", "KTL8");
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(Ini().contains("model = KTL8\r\n"));
    const QStringList boxes = testsupport::Dialogs().Messages();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith(Path("ZIVO.ini") + " was written, but " + testsupport::FolderSyncFails::Doubt()))
        << boxes.last().toStdString();
}

// Another program writing ZIVO.ini holds ZIVO.new: this writer is refused
// and says so, and nothing of the other one's is touched.
TEST_F(FirstRunTest, ASecondWriterOfZivoIniIsRefusedAndSaysSo) {
    plat::DurableFile other(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.Write("[SYSTEM]\r\nModel = KTL4\r\n"));
    EXPECT_FALSE(UpdateINIitem("Model", "KTL8"));
    const QStringList boxes = testsupport::Dialogs().Messages();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().contains("Another program is writing " + Path("ZIVO.ini") +
                                      " at this moment ('ZIVO.new' is held by another writer)"))
        << boxes.last().toStdString();
    EXPECT_EQ(Ini(), kPrototype);
    ASSERT_TRUE(other.Commit());
    EXPECT_EQ(Ini(), "[SYSTEM]\r\nModel = KTL4\r\n");
    EXPECT_FALSE(QFile::exists(Path("ZIVO.new")));
}

// Done in a folder the user may not write: the box names the folder that
// refused (the link's folder where ZIVO.ini is a link) and the command that
// lets it take the file; the window stays usable, and once the folder is
// writable Done succeeds. As root the user's part runs as nobody.
TEST_F(FirstRunTest, DoneWhereTheFolderRefusesNamesTheFolderAndTheFixAndTheWindowStays) {
    const QString other = Path("elsewhere");
    const struct {
        const char* name;
        bool folderIsTheUsers;  // else root's: needs the tests to run as root
        bool linked;            // ZIVO.ini is a link into the folder "elsewhere"
    } cases[] = {{"root's folder", false, false},
                 {"the user's own folder", true, false},
                 {"a link into the user's folder", true, true}};
    testsupport::SetMode(dir.path(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.folderIsTheUsers && !testsupport::RunningAsRoot()) continue;
        const QString refusing = c.linked ? other : dir.path();
        testsupport::SetMode(dir.path(), 0755);
        QDir(other).removeRecursively();
        QFile::remove(Path("ZIVO.ini"));
        if (c.linked) {
            testsupport::WriteFile(other + "/ZIVO.ini", kPrototype);
            ASSERT_TRUE(QFile::link(other + "/ZIVO.ini", Path("ZIVO.ini")));
            testsupport::GiveToUser(other + "/ZIVO.ini");
            testsupport::GiveToUser(other);
        } else {
            testsupport::WriteFile(Path("ZIVO.ini"), kPrototype);
        }
        testsupport::GiveToUser(Path("ZIVO.ini"));
        if (c.folderIsTheUsers) testsupport::GiveToUser(dir.path());
        testsupport::SetMode(refusing, 0555);
        testsupport::AsUnprivilegedUser([&] {
            testsupport::Dialogs().Clear();
            IniWindow& w = ShownIni();
            w.txtPort.SetText("COM4");
            for (int click = 0; click < 2; ++click) ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
            const QStringList boxes = testsupport::Dialogs().Messages();
            ASSERT_EQ(boxes.size(), 2);  // every click is answered
            EXPECT_EQ(boxes[0], boxes[1]);
            const QString command = c.folderIsTheUsers
                                        ? "chmod u+w '" + refusing + "'"
                                        : "sudo chown $USER '" + refusing + "' && chmod u+w '" + refusing + "'";
            EXPECT_TRUE(boxes[1].startsWith("Your answers could not be written into ZIVO.ini\r\n\r\nThe folder " +
                                            refusing + " does not let you make files in it ("))
                << boxes[1].toStdString();
            EXPECT_TRUE(boxes[1].contains("in a terminal:\r\n    " + command + "\r\n\r\nThen click Done again"))
                << boxes[1].toStdString();
            EXPECT_FALSE(IniInitialized);
            EXPECT_TRUE(w.Visible());
            EXPECT_TRUE(testsupport::Reachable(w.cmdCancel));
            EXPECT_EQ(Ini(), kPrototype);
            EXPECT_FALSE(QFile::exists(refusing + "/ZIVO.new"));
            if (!c.folderIsTheUsers) return;
            // The fix, as the user types it; Done then writes the answers.
            ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
            ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
            EXPECT_TRUE(IniInitialized);
            EXPECT_FALSE(w.Visible());
            EXPECT_TRUE(Ini().contains("\r\nPort = 4\r\n"));
        });
        testsupport::SetMode(refusing, 0755);
        if (IniLoaded()) INI().Hide();
    }
}

// ZIVO.ini moved away while the window is open: Done says so and where, and
// works once the file is back.
TEST_F(FirstRunTest, DoneAfterZivoIniWasMovedAwaySaysSoAndWorksOnceItIsBack) {
    IniWindow& w = ShownIni();
    w.txtPort.SetText("COM2");
    ASSERT_TRUE(QFile::rename(Path("ZIVO.ini"), Path("moved.ini")));
    ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith(
        "Your answers could not be written into ZIVO.ini\r\n\r\n" + Path("ZIVO.ini") +
        " is not there: it was moved or removed.\r\n\r\nTo go on, put it back"));
    EXPECT_TRUE(w.Visible());
    EXPECT_FALSE(IniInitialized);
    ASSERT_TRUE(QFile::rename(Path("moved.ini"), Path("ZIVO.ini")));
    ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
    EXPECT_TRUE(IniInitialized);
    EXPECT_TRUE(Ini().contains("\r\nPort = 2\r\n"));
}

// Two first-run windows on one folder: the second Done finds the file set up
// by the first and asks before it writes over those answers.
TEST_F(FirstRunTest, AFileSetUpWhileTheWindowWasOpenIsNotOverwrittenUnasked) {
    for (const int answer : {plat::vbNo, plat::vbYes}) {
        SCOPED_TRACE(answer == plat::vbYes ? "Yes" : "No");
        testsupport::Dialogs().Clear();
        IniInitialized = false;
        testsupport::WriteFile(Path("ZIVO.ini"), kPrototype);
        IniWindow& w = ShownIni();
        w.txtPort.SetText("COM2");
        const QByteArray theirs = QByteArray(kPrototype).replace("PROTOTYPE   ' answered at the first start\r\n", "")
                                      .replace("Port = 1   ' the COM port", "Port = 9");
        testsupport::WriteFile(Path("ZIVO.ini"), theirs);  // the other window's Done
        testsupport::Dialogs().answers.push_back(answer);
        ASSERT_TRUE(testsupport::ClickControl(w.cmdDone));
        ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
        EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith(Path("ZIVO.ini") +
                                                                    " was set up while this window was open"));
        EXPECT_TRUE(IniInitialized);  // either way start-up goes on with a configured file
        EXPECT_FALSE(w.Visible());
        if (answer == plat::vbNo) {
            EXPECT_EQ(Ini(), theirs);
        } else {
            EXPECT_TRUE(Ini().contains("\r\nPort = 2\r\n"));
            EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.old")), theirs);
        }
    }
}

// A write-protected ZIVO.ini (mode 444) is replaced only after the user said
// Yes, by each writer; the new file keeps the mode.
TEST_F(FirstRunTest, AWriteProtectedFileIsReplacedOnlyWhenTheUserSaysSo) {
    const QByteArray configured = "[SYSTEM]\r\nModel = KTL8\r\nPort = 3\r\n";
    const struct {
        const char* name;
        QByteArray ini;
        std::function<bool()> write;
        const char* action;
    } cases[] = {
        {"first-run answers", kPrototype, [] { return INI().UpdateINI(); }, "Replace it by writing your answers into it?"},
        {"reset", configured, [] { return ResetINIFile(); }, "Replace it by turning it back into a prototype (\\Reset)?"},
        {"single key", configured, [] { return UpdateINIitem("Model", "KTL6"); },
         "Replace it by writing \"Model = KTL6\" into it?"},
    };
    for (const auto& c : cases) {
        for (const int answer : {plat::vbNo, plat::vbYes}) {
            SCOPED_TRACE(std::string(c.name) + (answer == plat::vbYes ? ", Yes" : ", No"));
            testsupport::Dialogs().Clear();
            QFile::remove(Path("ZIVO.ini"));
            testsupport::WriteFile(Path("ZIVO.ini"), c.ini);
            testsupport::SetMode(Path("ZIVO.ini"), 0444);
            INI().txtPort.SetText("COM2");
            testsupport::Dialogs().answers.push_back(answer);
            EXPECT_EQ(c.write(), answer == plat::vbYes);
            ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
            const QString box = testsupport::Dialogs().Messages()[0];
            EXPECT_TRUE(box.startsWith(Path("ZIVO.ini") + " is write-protected: you may not change it (mode r--r--r--"))
                << box.toStdString();
            EXPECT_TRUE(box.endsWith(c.action)) << box.toStdString();
            EXPECT_EQ(Ini() == c.ini, answer == plat::vbNo);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(Path("ZIVO.ini")).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0444u);
        }
    }
}

// /Reset, Cancel, /Reset, Cancel: the second reset finds a prototype and
// leaves it, so ZIVOold.ini still holds the user's settings, and each
// cancel message says where they are.
TEST_F(FirstRunTest, ResetCancelResetCancelKeepsTheSettingsAndSaysWhere) {
    const QByteArray configured =
        "[SYSTEM]\r\nVidrex Models = KTL4, KTL8\r\nModel = KTL8\r\nCurrent Firmware = 1.11\r\nOptions = SDI\r\n";
    testsupport::WriteFile(Path("ZIVO.ini"), configured);
    const QString savedLine = plat::CommandLine();
    plat::SetCommandLine("/Reset");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        plat::ResetProgramEnding();
        testsupport::Dialogs().Clear();
        testsupport::WhenReady([] { return INI().Visible(); }, [] { INI().cmdCancel.PerformClick(); });
        Main();
        EXPECT_EQ(plat::ProgramExitCode(), 1);
        EXPECT_TRUE(Ini().startsWith("PROTOTYPE\r\n"));
        EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), configured);
        ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
        EXPECT_TRUE(testsupport::Dialogs().Messages()[0].endsWith(
            "Your settings from before the reset are kept in " + Path("ZIVOold.ini") +
            ". To go back to them, copy it over ZIVO.ini:\r\n    cp '" + Path("ZIVOold.ini") + "' '" +
            Path("ZIVO.ini") + "'"))
            << testsupport::Dialogs().Messages()[0].toStdString();
    }
    plat::SetCommandLine(savedLine);
}

// Two resets at once (two starts with /Reset): whichever backs up, it backs up
// the configuration it read, never the prototype the other just wrote.
TEST_F(FirstRunTest, TwoResetsAtOnceKeepTheSettingsInTheBackup) {
    const QByteArray configured = "[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.11\r\nOptions = SDI\r\n" +
                                  QByteArray(200000, ' ') + "\r\nPort = 3\r\n";
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        testsupport::WriteFile(Path("ZIVO.ini"), configured);
        QFile::remove(Path("ZIVOold.ini"));
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            std::fflush(stdout);
            children[i] = ::fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                // The second start a little later each round, so that it
                // meets the first at each of its steps.
                if (i == 1) ::usleep(useconds_t(round * 2000));
                ResetINIFile();
                ::_exit(0);
            }
        }
        for (pid_t child : children) ::waitpid(child, nullptr, 0);
        EXPECT_TRUE(Ini().startsWith("PROTOTYPE\r\n"));
        EXPECT_EQ(testsupport::ReadFile(Path("ZIVOold.ini")), configured);
    }
}

// A reset the folder refuses is told in a box that names the folder (the
// link's, where ZIVO.ini is a link) and the fix, before start-up goes on
// with ZIVO.ini as it was.
TEST_F(FirstRunTest, AResetTheFolderRefusesIsToldBeforeStartupGoesOn) {
    const QByteArray configured = "[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.10\r\nVidrex Connected = False\r\n";
    const QString other = Path("elsewhere");
    testsupport::SetMode(dir.path(), 0755);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link into a folder the user may not write" : "a folder the user may not write");
        const QString refusing = linked ? other : dir.path();
        QFile::remove(Path("ZIVO.ini"));
        if (linked) {
            testsupport::WriteFile(other + "/ZIVO.ini", configured);
            ASSERT_TRUE(QFile::link(other + "/ZIVO.ini", Path("ZIVO.ini")));
            testsupport::GiveToUser(other + "/ZIVO.ini");
        } else {
            testsupport::WriteFile(Path("ZIVO.ini"), configured);
        }
        testsupport::GiveToUser(Path("ZIVO.ini"));
        testsupport::GiveToUser(refusing);
        testsupport::GiveToUser(dir.path());
        testsupport::SetMode(refusing, 0555);
        const QString savedLine = plat::CommandLine();
        plat::SetCommandLine("/Reset");
        testsupport::AsUnprivilegedUser([&] {
            Main();
            EXPECT_FALSE(plat::ProgramEnding());
            const QStringList boxes = testsupport::Dialogs().Messages();
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].startsWith("ZIVO.ini was not reset\r\n\r\n")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("The folder " + refusing + " does not let you make files in it ("))
                << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("in a terminal:\r\n    chmod u+w '" + refusing + "'\r\n\r\nZIVO.ini is "
                                          "unchanged, and the program starts with it as it is."))
                << boxes[0].toStdString();
            // Start-up went on after the box, with the file as it was.
            EXPECT_EQ(Ini(), configured);
            EXPECT_TRUE(IrOnlyMode);
            EXPECT_TRUE(SCL().Caption().startsWith("KTL8 Utility Program"));
        });
        plat::SetCommandLine(savedLine);
        testsupport::SetMode(refusing, 0755);
    }
}
