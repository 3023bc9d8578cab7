#include "common/KilledPair.h"
#include "common/TestSupport.h"
#include "common/Unprivileged.h"
#include "common/When.h"
#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/RsWindow.h"
#include "platform/core/DurableFile.h"
#include "platform/core/TempNames.h"
#include "startup/FwrWindow.h"
#include "startup/Globals.h"
#include "startup/IniWindow.h"
#include "startup/MdlWindow.h"
#include "startup/Startup.h"
#include "startup/Version.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetProgramFolder(dir.path()); }
    void Ini(const QByteArray& text) { testsupport::WriteFile(dir.filePath("ZIVO.ini"), text); }
    // Model and firmware known, so start-up need not identify the processor.
    void KnownProcessorIni() { Ini("[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.10\r\n"); }
    QTemporaryDir dir;
    testsupport::PtyPort port{dir.path(), 1};
};

// What a start that cannot go on showed and how it ended.
struct FailedStart {
    QStringList boxes;
    int exitCode = 0;
};

// Runs start-up; as root, in a child process as the user nobody, so that
// file permissions refuse what they would refuse a user.
FailedStart StartAs(bool unprivileged, const QString& folder) {
    if (!unprivileged || ::geteuid() != 0) {
        Main();
        EXPECT_TRUE(plat::ProgramEnding());
        return {testsupport::Dialogs().Messages(), plat::ProgramExitCode()};
    }
    constexpr uid_t kNobody = 65534;
    const QByteArray native = QFile::encodeName(folder);
    EXPECT_EQ(::chown(native.constData(), kNobody, kNobody), 0);
    EXPECT_EQ(::chown(QFile::encodeName(folder + "/ZIVO.ini").constData(), kNobody, kNobody), 0);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        Main();
        const QByteArray out = QByteArray::number(plat::ProgramExitCode()) + '\x1e' +
                               testsupport::Dialogs().Messages().join(QChar(0x1e)).toUtf8();
        if (::write(pipeFds[1], out.constData(), static_cast<size_t>(out.size())) != out.size()) ::_exit(3);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    QStringList parts = QString::fromUtf8(got).split(QChar(0x1e));
    FailedStart result;
    result.exitCode = parts.isEmpty() ? 0 : parts.takeFirst().toInt();
    result.boxes = parts;
    return result;
}
}  // namespace

// A start that cannot go on says so in a box: the Part's words first, then
// the file, the cause and the fix, and it ends with exit status 1. A file
// that is there but may not be read is not called missing; one without a
// setting names \Reset (an installed prototype is at hand here).
TEST_F(StartupTest, AStartThatCannotGoOnSaysWhyAndHowToGoOn) {
    const QString ini = dir.filePath("ZIVO.ini");
    // The temporary names of a process that has ended and of this one.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const QString killedRunsFile = ".Settings.txt.zivo-" + QString::number(ended) + "-1-k1";
    const QString runningFile =
        ".Settings.txt.zivo-" + QString::number(::getpid()) + "-" + QString::number(plat::OwnStartTime()) + "-r1";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool unprivileged;
        QString headline;
        QStringList names;  // what the box must name besides
    };
    const std::vector<Case> cases = {
        {"missing", [] {}, false, "There is no INI file, Program may not continue",
         {ini, plat::ExecutableFolder() + "/ZIVO.ini", plat::UserProgramFolder() + "/ZIVO.ini",
          "a portable installation", "the per-user folder", "install the program again"}},
        {"empty", [this] { Ini("' only a comment\r\n   \r\n   ' another\r"); }, false,
         "The INI file holds no settings, Program may not continue",
         {ini, "no line but blanks and comments", "\\Reset", "ZIVO_U2 /Reset", "INI File Initialization"}},
        {"mode 000",
         [this, ini] {
             Ini("[SYSTEM]\r\n");
             QFile::setPermissions(ini, QFileDevice::Permissions());
         },
         true, "The INI file cannot be read, Program may not continue",
         {ini, "Permission denied", "may be read by nobody", "chmod u+rw '" + ini + "'"}},
        {"a folder", [ini] { QDir().mkpath(ini); }, false, "The INI file cannot be read, Program may not continue",
         {ini + " is a folder"}},
        {"a link to nothing",
         [this, ini] {
             ASSERT_TRUE(QFile::link(dir.filePath("gone/ZIVO.ini"), ini));
             ProvideIniFromPrototype();  // an installation's first start does not put a file in its place
         },
         false, "The INI file is a link to nothing, Program may not continue",
         {ini + " is a symbolic link to " + dir.filePath("gone/ZIVO.ini") + ", which is not there.",
          "ln -sfn /path/to/ZIVO.ini '" + ini + "'", "rm '" + ini + "'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ini).removeRecursively();
        QFile::remove(ini);
        plat::ResetProgramEnding();
        testsupport::Dialogs().Clear();
        testsupport::WriteFile(dir.filePath("LogFile.txt"), "old run\r\n");
        // A user's file of the code list's old name, a killed run's leftover
        // and a running program's file being written.
        testsupport::WriteFile(dir.filePath("Temp$$.hex"), "the user's own\r\n");
        testsupport::WriteFile(dir.filePath(killedRunsFile), "half a file");
        testsupport::WriteFile(dir.filePath(runningFile), "being written");
        c.arrange();
        const FailedStart start = StartAs(c.unprivileged, dir.path());
        EXPECT_EQ(start.exitCode, 1);
        ASSERT_EQ(start.boxes.size(), 1);
        const QString& box = start.boxes[0];
        EXPECT_TRUE(box.startsWith(c.headline + "\r\n\r\n")) << box.toStdString();
        for (const QString& name : c.names) EXPECT_TRUE(box.contains(name)) << name.toStdString() << "\n" << box.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("LogFile.txt")));  // every run starts a new log
        EXPECT_EQ(testsupport::ReadFile(dir.filePath("Temp$$.hex")), "the user's own\r\n");
        EXPECT_FALSE(QFile::exists(dir.filePath(killedRunsFile)));
        EXPECT_TRUE(QFile::exists(dir.filePath(runningFile)));
    }
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
}

// A Gen ALL killed between the renames of its CCF file and its legend (a
// pair anywhere, its note in the program folder) is told at the next start,
// once, before anything else.
TEST_F(StartupTest, APairKilledBetweenItsRenamesIsToldAtTheNextStart) {
    QTemporaryDir elsewhere;
    const QString ccf = elsewhere.filePath("remote.ccf"), legend = elsewhere.filePath("remote.txt");
    testsupport::WriteFile(ccf, "old ccf");
    testsupport::WriteFile(legend, "old legend");
    ASSERT_NO_FATAL_FAILURE(testsupport::KillAPairBetweenItsRenames(ccf, legend, "new ccf", "new legend"));
    // No ZIVO.ini: the start ends after its own box.
    const FailedStart start = StartAs(false, dir.path());
    ASSERT_EQ(start.boxes.size(), 2);
    EXPECT_EQ(start.boxes[0], "Gen ALL was stopped before it had replaced all of '" + ccf + "' and '" + legend +
                                  "', which belong together: '" + ccf + "' is new, but '" + legend +
                                  "' is not, so they do not match.");
    EXPECT_TRUE(start.boxes[1].startsWith("There is no INI file")) << start.boxes[1].toStdString();
    plat::ResetProgramEnding();
    testsupport::Dialogs().Clear();
    EXPECT_EQ(StartAs(false, dir.path()).boxes.size(), 1) << "told again";
}

// Without a ZIVO.ini beside the program, the per-user folder is where the
// program keeps its files; merely looking for it creates nothing.
TEST(ProgramFolder, LookingForTheUsersFolderLeavesNoEmptyFolderBehind) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString folder = plat::DefaultProgramFolder();
    if (saved.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(folder, home.filePath("ZIVO"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(StartupTest, PrototypeInAnyCaseRunsTheFirstRunWindow) {
    // The first-run window opens; cancelled, the program ends with its message.
    Ini("' set-up pending\r\n  prototype  ' marker\r\n[SYSTEM]\r\n");
    bool windowShown = false;
    const testsupport::When cancel([] { return INI().Visible(); }, [&] {
        windowShown = true;
        INI().cmdCancel.PerformClick();
    });
    Main();
    EXPECT_TRUE(windowShown);
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_NE(plat::ProgramExitCode(), 0);
    ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
    EXPECT_TRUE(testsupport::Dialogs().Messages()[0].startsWith(
        "INI file could not be initialized or user cancelled initialization\r\n\r\n" + dir.filePath("ZIVO.ini") +
        " still waits for its set-up"));
}

TEST_F(StartupTest, PrototypeAfterAByteOrderMarkOrBeforeATabIsFound) {
    for (const QByteArray& text : {QByteArray("\xEF\xBB\xBFPROTOTYPE\r\n[SYSTEM]\r\n"), QByteArray("PROTOTYPE\t\r\n")}) {
        SCOPED_TRACE(text.toStdString());
        Ini(text);
        bool windowShown = false;
        const testsupport::When cancel([] { return INI().Visible(); }, [&] {
            windowShown = true;
            INI().cmdCancel.PerformClick();
        });
        EXPECT_FALSE(CheckINIFile());
        EXPECT_TRUE(windowShown);
    }
}

TEST_F(StartupTest, DeviceModeShowsTheMainWindowWithItsCaptionAndDefaults) {
    KnownProcessorIni();
    Main();
    ASSERT_FALSE(plat::ProgramEnding());
    SclWindow& w = SCL();
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(w.Caption(), QStringLiteral("KTL8 Utility Program   v") + kAppVersion);
    EXPECT_EQ(w.lstRate.Items(), (QStringList{"?????", "19200", "57600", "4800", "9600", "14400", "38400"}));
    EXPECT_EQ(w.lstRate.ListIndex(), 0);
    EXPECT_EQ(w.txtTO.Text(), "250");
    EXPECT_EQ(w.txtretry.Text(), "1");
    EXPECT_EQ(w.txtState.Text(), "Not Available");
    EXPECT_EQ(w.lstPort.Items(), (QStringList{"?????", "COM1"}));
    EXPECT_EQ(DeviceState, "?????");
    // The debugger window is not shown; what it gets while hidden is tested
    // below.
    EXPECT_FALSE(DBG().Visible());
    // Only Connect and Exit are offered before a connection.
    EXPECT_TRUE(w.cmdOpen.Enabled());
    EXPECT_TRUE(w.cmdEnd.Enabled());
    for (plat::CommandButton* b : {&w.cmdStart, &w.cmdSave, &w.cmdRestore, &w.cmdRefreshAll, &w.cmdSaveAs, &w.cmdSaveAs2})
        EXPECT_FALSE(b->Enabled()) << b->Name().toStdString();
    // Nothing to save per state: the Save Settings box is off and disabled.
    EXPECT_EQ(w.chkSaveRestore.Value(), 0);
    EXPECT_FALSE(w.chkSaveRestore.Enabled());
    EXPECT_TRUE(QDir(dir.filePath("Firmware Files")).exists());
    EXPECT_EQ(FirmwareFolder, dir.filePath("Firmware Files") + "/");
}

// The loader and debugger windows are not shown at start; opened later,
// they hold the boot loader's text that arrived meanwhile, and the loader
// window shows the state's lamp, wait label and Done button.
TEST_F(StartupTest, HiddenLoaderAndDebuggerWindowsOpenWithWhatArrivedMeanwhile) {
    KnownProcessorIni();
    Main();
    ASSERT_FALSE(plat::ProgramEnding());
    // The wait label shown while loading stays on while the loader waits.
    SetDeviceState("OC Loading");
    SetDeviceState("Waiting");
    ReceiveChars("Boot loader\r\nSend file\r\n");
    LdrWindow& ldr = LDR();
    ldr.Show();
    EXPECT_EQ(ldr.Text1.Text(), "Boot loader\r\nSend file\r\n");
    EXPECT_FALSE(ldr.CTSled.Visible());
    EXPECT_FALSE(ldr.lblCTS.Visible());
    EXPECT_TRUE(ldr.lblWait.Visible());
    EXPECT_FALSE(ldr.cmdEnd.Enabled());
    DBG().Show();
    EXPECT_EQ(DBG().Text1.Text(), "Boot loader\r\nSend file\r\n");
}

TEST_F(StartupTest, SwitchesAreFoundInAnyCaseAnywhere) {
    KnownProcessorIni();
    plat::SetCommandLine("-x rarORODIREZ y bootLOADER");
    // "BootLoader" opens the restart window; start-up waits until it is closed.
    QTimer closeRestartWindow;
    QObject::connect(&closeRestartWindow, &QTimer::timeout, [] {
        if (RsLoaded() && RS().Visible()) RS().cmdCancel.PerformClick();
    });
    closeRestartWindow.start(1);
    Main();
    EXPECT_TRUE(RsLoaded());
    EXPECT_TRUE(DebugMode);
    EXPECT_TRUE(SCL().cmdGamma.Visible());
    EXPECT_TRUE(SCL().cmdDebugger.Visible());
    EXPECT_TRUE(SCL().cmdAdvanced.Visible());
    EXPECT_EQ(SCL().Frame4.Height(), SCL().cmdAdvanced.Top() + SCL().cmdAdvanced.Height() + 120);
    EXPECT_FALSE(BootLoaderSwitch);  // cleared once the restart window had its turn
}

TEST_F(StartupTest, OutsideDeveloperModeTheDeveloperButtonsAreHidden) {
    KnownProcessorIni();
    Main();
    SclWindow& w = SCL();
    EXPECT_FALSE(DebugMode);
    EXPECT_FALSE(w.cmdGamma.Visible());
    EXPECT_EQ(w.Frame4.Height(), w.cmdSupport.Top() + w.cmdSupport.Height() + 120);
    EXPECT_EQ(w.Frame5.Height(), w.Frame4.Height());
    EXPECT_EQ(w.D1.Top() + w.D1.Height(), w.FrameBtm.Top() + w.FrameBtm.Height());
}

// With settings to save, start-up offers "Save Settings" (showing the
// file's value) only where the level and the other box allow it: not to a
// beginner, whose connection here fails, so no later layout mends it.
TEST_F(StartupTest, SaveSettingsIsOfferedOnlyWhereTheLevelAllowsIt) {
    struct Case {
        const char* name;
        const char* keys;
        bool enabled;
    };
    for (const Case& c : {Case{"advanced", "User Level = 0\r\nSave Settings = True\r\n", true},
                          Case{"beginner", "User Level = 1\r\nSave Settings = True\r\n", false},
                          Case{"restore defaults ticked", "User Level = 0\r\nRestore Defaults = True\r\n", false}}) {
        SCOPED_TRACE(c.name);
        plat::ResetProgramEnding();
        SCL().chkDefaults.SetValue(0);
        SCL().chkSaveRestore.SetValue(0);
        Ini(QByteArray("[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.10\r\nPort = 1\r\nBaud = 19200\r\n") + c.keys +
            "[SETTINGS BY STATE]\r\nInput Video-1 = 4C,1 : 4C,1 ; [Brightness:B0]\r\n");
        Main();
        ASSERT_FALSE(plat::ProgramEnding());
        EXPECT_EQ(SCL().chkSaveRestore.Enabled(), c.enabled);
        if (UserLevel == 1) {
            EXPECT_FALSE(SCL().chkDefaults.Enabled());
        }
        EXPECT_EQ(SCL().chkSaveRestore.Value(), QByteArray(c.keys).contains("Save Settings") ? 1 : 0);
    }
}

// The command the box offers for another user's unreadable ZIVO.ini (mode
// 000, root's) makes it readable and writable in one go: run as the box
// says (its sudo part as root, the rest as the user), the next start reads
// the file.
TEST_F(StartupTest, TheFixOfferedForAnotherUsersUnreadableIniLetsTheNextStartReadIt) {
    if (!testsupport::RunningAsRoot()) GTEST_SKIP() << "needs a file of another user: runs as root only";
    const QString ini = dir.filePath("ZIVO.ini");
    KnownProcessorIni();
    testsupport::SetMode(ini, 0);
    testsupport::GiveToUser(dir.path());
    const QString fixFile = dir.filePath("fix.txt");
    testsupport::AsUnprivilegedUser([&] {
        Main();
        EXPECT_EQ(plat::ProgramExitCode(), 1);
        ASSERT_EQ(testsupport::Dialogs().Messages().size(), 1);
        const QString box = testsupport::Dialogs().Messages()[0];
        const QString command = "sudo chown $USER '" + ini + "' && chmod u+rw '" + ini + "'";
        EXPECT_TRUE(box.endsWith("To go on, make it readable and writable for yourself, for instance in a terminal:"
                                 "\r\n    " + command))
            << box.toStdString();
        testsupport::WriteFile(fixFile, box.section("\r\n    ", -1).toLocal8Bit());
    });
    const QStringList steps = QString::fromLocal8Bit(testsupport::ReadFile(fixFile)).split(" && ");
    ASSERT_EQ(steps.size(), 2);
    ASSERT_TRUE(steps[0].startsWith("sudo "));
    // What sudo runs: the command as root, $USER still the user's name.
    ASSERT_EQ(std::system(("USER=nobody; " + steps[0].mid(5)).toLocal8Bit().constData()), 0);
    testsupport::AsUnprivilegedUser([&] {
        ASSERT_EQ(std::system(steps[1].toLocal8Bit().constData()), 0);
        plat::ResetProgramEnding();
        testsupport::Dialogs().Clear();
        EXPECT_TRUE(CheckINIFile());
        EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
        EXPECT_TRUE(QFileInfo(ini).isWritable());
    });
}

// Where nobody can answer a window (the offscreen platform, where boxes go
// to standard error), a start that would wait for the user's answer says so
// there, names the fix and ends with status 1 instead of waiting forever;
// a reset is refused before it changes anything.
TEST_F(StartupTest, WhereNobodyCanAnswerAStartThatNeedsAnAnswerEndsAndSaysWhy) {
    const QString ini = dir.filePath("ZIVO.ini");
    struct Case {
        const char* name;
        QByteArray file;
        QString commandLine;
        QStringList told;
    };
    const Case cases[] = {
        {"prototype", "PROTOTYPE\r\n[SYSTEM]\r\nMax Ports = 4\r\n", "",
         {"ZIVO_U2: The INI file waits for its set-up, Program may not continue\n\n" + ini + " is a prototype",
          "\"INI File Initialization\"", "(QT_QPA_PLATFORM)", "start ZIVO_U2 on the desktop"}},
        {"reset", "[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.10\r\n", "/Reset",
         {"ZIVO_U2: ZIVO_U2 \\Reset cannot run here, Program may not continue\n\nThe reset turns " + ini,
          "to reset it. ZIVO.ini is unchanged."}},
        {"firmware", "[SYSTEM]\r\nModel = KTL8\r\nSimulation = True\r\n", "",
         {"ZIVO_U2: The firmware version is not known, Program may not continue", "\"Firmware Request\"",
          "(Current Firmware = 1.11, for instance)"}},
        {"model", "[SYSTEM]\r\nModel = Vidrex\r\nCurrent Firmware = 1.10\r\nSimulation = True\r\n", "",
         {"ZIVO_U2: The processor's model is not known, Program may not continue",
          "\"Enter Vidrex Model Number\"", "(Model = KTL8, for instance)"}},
        {"restart file", "[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.10\r\n", "",
         {"ZIVO_U2: The restart window waits for an answer, Program may not continue",
          "\"Emergency Firmware Update Restart\"", "or remove '" + dir.filePath("RestartLoader.txt") + "'"}},
    };
    const QString savedLine = plat::CommandLine();
    const double savedScale = plat::TimeScale();
    plat::SetTimeScale(0.01);  // the port scan window's pause
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ResetProgramEnding();
        if (IniLoaded()) UnloadINI();
        QFile::remove(dir.filePath("ZIVOold.ini"));
        QFile::remove(dir.filePath("RestartLoader.txt"));
        if (QByteArray(c.name) == "restart file")
            testsupport::WriteFile(dir.filePath("RestartLoader.txt"), "KTL8_1_12.yrt\r\n");
        Ini(c.file);
        plat::SetCommandLine(c.commandLine);
        plat::SetDialogService(nullptr);
        testing::internal::CaptureStderr();
        Main();
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        plat::SetDialogService(&testsupport::Dialogs());
        EXPECT_TRUE(plat::ProgramEnding());
        EXPECT_EQ(plat::ProgramExitCode(), 1);
        EXPECT_EQ(err.count("Program may not continue"), 1) << err.toStdString();
        for (const QString& part : c.told) EXPECT_TRUE(err.contains(part)) << part.toStdString() << "\n" << err.toStdString();
        EXPECT_EQ(testsupport::ReadFile(ini), c.file);
        EXPECT_FALSE(QFile::exists(dir.filePath("ZIVOold.ini")));
        EXPECT_FALSE(IniLoaded());  // nothing shown, no port scanned for it
        EXPECT_FALSE((FwrLoaded() && FWR().Visible()) || (MdlLoaded() && MDL().Visible()) ||
                     (RsLoaded() && RS().Visible()));
    }
    plat::SetCommandLine(savedLine);
    plat::SetTimeScale(savedScale);
}
