// Gen ALL: the three output files, their exact lines, the legend numbering,
// and the CCF file made by the real converter.
#include "IrgFixture.h"

#include "common/FileSizeLimit.h"
#include "common/FolderSyncFails.h"
#include "common/When.h"
#include "irloom/CcfChecker.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <unistd.h>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

using namespace irgtest;

namespace {

std::vector<uint8_t> Bytes(const QString& path) {
    const QByteArray bytes = testsupport::ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QStringList Lines(const QString& path) {
    const QByteArray bytes = testsupport::ReadFile(path);
    QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Every line of the file ends with CR LF.
bool CrLfOnly(const QString& path) {
    const QByteArray bytes = testsupport::ReadFile(path);
    return bytes.endsWith("\r\n") && bytes.count('\n') == bytes.count("\r\n") && bytes.count('\r') == bytes.count('\n');
}

QStringList EveryOther(const QStringList& lines, int first) {
    QStringList out;
    for (int i = first; i < lines.size(); i += 2) out << lines[i];
    return out;
}

class GenAllTest : public IrgTest {
protected:
    // Runs Gen ALL into the file the dialog is scripted to give.
    IrgWindow& GenAll(const QString& name) {
        testsupport::Dialogs().QueueFile(Path(name));
        IrgWindow& w = Open();
        w.cmdGenAll.PerformClick();
        return w;
    }

    // Puts the converter built with the program into the program folder.
    bool InstallConverter() {
        const QString built = QStringLiteral(ZIVO_BINARY_DIR) + "/bin/irloom";
        if (!QFile::exists(built)) return false;
        return QFile::copy(built, Path("irloom"));
    }

    void SampleCatalogue() {
        const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
        ASSERT_FALSE(ini.isEmpty());
        ReadIniText(ini, 1);
        ReadIniText(ini, 2);
        ASSERT_GT(Commands.Count(), 10);
    }

    // Until the converter's end has been reported.
    static bool WaitForConverter() {
        return plat::WaitFor([] { return !ConverterBusy(); }, 10000);
    }

    // A stand-in converter that runs the given shell lines.
    void StandInConverter(const QByteArray& script) {
        QFile::remove(Path("irloom"));
        testsupport::WriteFile(Path("irloom"), "#!/bin/sh\n" + script);
        QFile::setPermissions(Path("irloom"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Every name in the program folder, hidden ones (temporary files) too.
    QStringList Names() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }

    // How a CCF run that failed ends its message.
    QString KeptNote(const QString& base) const {
        return "; '" + Path(base + ".ccf") + "' and its legend '" + Path(base + ".txt") + "' are left as they were";
    }

    // The message boxes shown, without the question before replacing files.
    static QStringList MessagesAfterQuestion() {
        QStringList messages = testsupport::Dialogs().Messages();
        if (!messages.isEmpty() && messages.first().contains("Overwrite?")) messages.removeFirst();
        return messages;
    }
};

}  // namespace

TEST_F(GenAllTest, CcfModeWritesLegendAndCodeListAndStartsTheConverter) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    if (!InstallConverter()) GTEST_SKIP() << "converter not built";
    IrgWindow& w = GenAll("remote.ccf");

    // The legend takes its place only beside the CCF file the converter makes.
    EXPECT_FALSE(QFile::exists(Path("remote.txt")));
    const QStringList list = Lines(Path("Temp$$.hex"));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], "IR Data For Command Input = RGB  Device Code: 76 Function: 761");
    EXPECT_EQ(list[2], "IR Data For Command Input = YUV  Device Code: 76 Function: 763");
    EXPECT_TRUE(IsProntoLine(list[1]));
    EXPECT_TRUE(CrLfOnly(Path("Temp$$.hex")));
    EXPECT_EQ(w.ProntoButtonNumber, 2);

    // The run leaves the window in Discrete mode with the last code's boxes.
    EXPECT_TRUE(w.optDiscrete.Value());
    EXPECT_EQ(w.txtFChex.Text(), "4C");
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
    EXPECT_EQ(w.lblError.Caption(), "The converter is making '" + Path("remote.ccf") + "' ...");
    EXPECT_FALSE(w.cmdGen.Visible());

    ASSERT_TRUE(WaitForConverter());
    EXPECT_EQ(ConverterProcess().ExitCode(), 0);
    // The window names what was made; the code list was the converter's alone.
    EXPECT_TRUE(w.lblError.Visible());
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')");
    EXPECT_EQ(Lines(Path("remote.txt")),
              (QStringList{"Pronto Button # 000 labeled as 761   is IR Data For Command: Input = RGB",
                           "Pronto Button # 001 labeled as 763   is IR Data For Command: Input = YUV"}));
    EXPECT_TRUE(CrLfOnly(Path("remote.txt")));
    EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
    const auto ccf = ccfcheck::Check(Bytes(Path("remote.ccf")));
    ASSERT_TRUE(ccf.ok()) << ccf.report();
    std::vector<std::string> names;
    for (const auto& panel : ccf.panels)
        for (const auto& button : panel.buttons) names.push_back(button.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"761", "763"}));
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
}

TEST_F(GenAllTest, TextModeDescribesEveryCode) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {-1, "Off"}}));
    Commands.Add(RangeRow("Hue", "B3", "-10", "15"));
    Commands.Add(RangeRow("Gamma", "B7", "0.5", "2.0"));
    Commands.Add(IntegerRow("Delay", "6A", "0 to 2000"));
    Commands.Add(QueryRow("Model", "A8"));
    GenAll("codes.txt");
    const QStringList lines = Lines(Path("codes.txt"));
    EXPECT_EQ(EveryOther(lines, 0),
              (QStringList{"IR Data For Command Input = RGB  (0x4C/76  '1'/49)",
                           "IR Data For Command Input = Off  (0x4C/76  '-1'/45,49)",
                           "IR Data For Command Hue(0xB3/179) Minimum of Range=-10",
                           "IR Data For Command Hue(0xB3/179) Middle of Range=2",
                           "IR Data For Command Hue(0xB3/179) Maximum of Range=15",
                           "IR Data For Command Gamma(0xB7/183) Minimum of Range=0.5",
                           "IR Data For Command Gamma(0xB7/183) Middle of Range=1.25",
                           "IR Data For Command Gamma(0xB7/183) Maximum of Range=2.0",
                           "IR Data For Command Delay(0x6A/106), Integer Value=1",
                           "IR Data For Command Delay(0x6A/106), Interger Value =10",
                           "IR Data For Command Delay(0x6A/106), Interger Value=100",
                           "IR Data For Command Delay(0x6A/106), Interger Value=1000"}));
    for (const QString& code : EveryOther(lines, 1)) EXPECT_TRUE(IsProntoLine(code)) << code.toStdString();
    // Different values give different codes.
    const QStringList codes = EveryOther(lines, 1);
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size());
    EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
}

TEST_F(GenAllTest, HexModeListsOnlyValueListsWithPaddedLabels) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {-1, "Off"}}));
    Commands.Add(ListRow("Code Set", "E1", {{100, "Set A"}}, "H", true));
    Commands.Add(RangeRow("Hue", "B3", "-10", "15"));
    Commands.Add(IntegerRow("Delay", "6A", "0 to 2000"));
    GenAll("codes.hex");
    const QStringList lines = Lines(Path("codes.hex"));
    EXPECT_EQ(EveryOther(lines, 0),
              (QStringList{"IR Data For Command Input = RGB  Device Code: 76 Function: 761",
                           "IR Data For Command Input = Off  Device Code: 76 Function: 76-1",
                           "IR Data For Command Code Set = Set A  Device Code: 225 Function: 225100"}));
    EXPECT_FALSE(QFile::exists(Path("codes.txt")));  // no legend outside the CCF mode
    EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
}

TEST_F(GenAllTest, LegendPaddingAndNumbering) {
    Commands.Add(ListRow("Input", "4C", {{-1, "Off"}}));
    Commands.Add(ListRow("Code Set", "E1", {{100, "Set A"}, {5, "Set B"}}, "H", true));
    StandInConverter("exit 0\n");
    GenAll("remote.ccf");
    ASSERT_TRUE(WaitForConverter());
    EXPECT_EQ(Lines(Path("remote.txt")),
              (QStringList{"Pronto Button # 000 labeled as 76-1  is IR Data For Command: Input = Off",
                           "Pronto Button # 001 labeled as 225100 is IR Data For Command: Code Set = Set A",
                           "Pronto Button # 002 labeled as 2255  is IR Data For Command: Code Set = Set B"}));
}

TEST_F(GenAllTest, FileNameEndingChoosesTheMode) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    const struct {
        const char* name;
        const char* firstLine;
    } cases[] = {
        {"a.TXT", "IR Data For Command Input = RGB  (0x4C/76  '1'/49)"},
        {"b.Hex", "IR Data For Command Input = RGB  Device Code: 76 Function: 761"},
        {"codes.lst", "IR Data For Command Input = RGB  (0x4C/76  '1'/49)"},
    };
    for (const auto& c : cases) {
        GenAll(c.name);
        const QStringList lines = Lines(Path(c.name));
        ASSERT_EQ(lines.size(), 2) << c.name;
        EXPECT_EQ(lines[0], c.firstLine) << c.name;
    }
    StandInConverter("cat \"$1\" > \"$2\"\n");  // the code list it was given, as the CCF file
    GenAll("c.CCF");
    ASSERT_TRUE(WaitForConverter());
    EXPECT_EQ(Lines(Path("c.txt")).size(), 1);
    EXPECT_EQ(Lines(Path("c.CCF")).size(), 2);
}

TEST_F(GenAllTest, CancelWritesNothing) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    testsupport::Dialogs().QueueCancel();
    IrgWindow& w = Open();
    w.optRemote.SetValue(true);
    w.cmdGenAll.PerformClick();
    EXPECT_TRUE(w.optRemote.Value());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
    ASSERT_EQ(testsupport::Dialogs().shown.size(), 1u);
    EXPECT_EQ(testsupport::Dialogs().shown[0].title, "Select File name to save IR Data");
    EXPECT_EQ(testsupport::Dialogs().shown[0].kind, "save");
    EXPECT_EQ(testsupport::Dialogs().shown[0].text, dir.path() + "/*.txt");
}

// The code list stays for a converter run by hand; the legend would match no
// CCF file, so the old one stays.
TEST_F(GenAllTest, MissingConverterIsReportedAndTheOldLegendStays) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
    GenAll("remote.ccf");
    EXPECT_EQ(testsupport::Dialogs().Messages(),
              (QStringList{Path("remote.txt") + "\nCurrently exists, Overwrite?",
                           "file '" + Path("irloom") + "' does not exist" + KeptNote("remote")}));
    EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
    EXPECT_EQ(Names(), (QStringList{"Temp$$.hex", "remote.txt"}));
}

TEST_F(GenAllTest, ControlsAndCloseBoxAreHeldOffDuringTheRun) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    testsupport::Dialogs().QueueFile(Path("codes.txt"));
    ShowIrOnlyWindow();
    IrgWindow& w = IRG();
    bool heldDuringRun = false;
    const testsupport::After duringRun(0, [&] {
        heldDuringRun = w.InputHeld() && w.cmdGenAll.Widget()->isEnabled();
        w.quit.PerformClick();  // ignored while codes are made
        w.UserClose();          // refused while codes are made
    });
    w.cmdGenAll.PerformClick();
    EXPECT_TRUE(heldDuringRun);
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_TRUE(w.Visible());
    EXPECT_TRUE(w.cmdGenAll.Enabled());
    EXPECT_EQ(Lines(Path("codes.txt")).size(), 4);
}

TEST_F(GenAllTest, CodeListStaysWhileTheConverterReadsIt) {
    // A stand-in converter that takes its time, then copies the code list it
    // was given (relative to its working directory) to the CCF name.
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    testsupport::WriteFile(Path("irloom"), "#!/bin/sh\nsleep 0.3\ncat \"$1\" > \"$2\"\n");
    QFile::setPermissions(Path("irloom"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    IrgWindow& w = GenAll("my remote.ccf");
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
    const QByteArray list = testsupport::ReadFile(Path("Temp$$.hex"));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_TRUE(ConverterProcess().Running());
    w.quit.PerformClick();  // Done: the converter goes on with its list
    EXPECT_FALSE(w.Visible());
    EXPECT_TRUE(QFile::exists(Path("Temp$$.hex")));
    ASSERT_TRUE(WaitForConverter());
    EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
    EXPECT_EQ(testsupport::ReadFile(Path("my remote.ccf")), list);
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
}

// A converter that hangs used to be waited for without end; Quit blocked for
// seconds and the converter ran on after the program.
TEST_F(GenAllTest, AConverterThatHangsIsStoppedAtItsTimeLimitAndSaysSo) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("exec sleep 60\n");
    testsupport::WriteFile(Path("remote.ccf"), "OLD CCF");
    testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
    IrgWindow& w = GenAll("remote.ccf");
    ASSERT_TRUE(ConverterProcess().Running());
    // 20 s and 5 ms a code, at the test's time scale.
    ASSERT_TRUE(plat::WaitFor([] { return !MessagesAfterQuestion().isEmpty(); }, 10000));
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{"The converter did not finish '" + Path("remote.ccf") +
                                                   "' within 20 seconds and was stopped" + KeptNote("remote")});
    EXPECT_FALSE(ConverterProcess().Running());
    EXPECT_EQ(ConverterProcess().EndSignal(), SIGTERM);
    EXPECT_EQ(testsupport::ReadFile(Path("remote.ccf")), "OLD CCF");
    EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
    EXPECT_EQ(Names(), (QStringList{"irloom", "remote.ccf", "remote.txt"}));
    EXPECT_FALSE(w.lblError.Visible());
}

namespace {

// Stand-in converters that start a program of their own, which writes its
// process number into the file named by $3 (the converter's first two
// arguments are the code list and the CCF file).
const char* const kWrapperScript = "sleep 60 &\necho $! > \"$3.part\"\nmv \"$3.part\" \"$3\"\nwait\n";
// The same, deaf to SIGTERM, its child too.
const char* const kDeafWrapperScript =
    "trap '' TERM\nsleep 60 &\necho $! > \"$3.part\"\nmv \"$3.part\" \"$3\"\nwait\n";

// Whether a process runs: gone, or a zombie that its new parent has not
// collected yet, counts as ended.
bool ProcessRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    return close >= 0 && fields.mid(close + 2, 1) != "Z";
}

qint64 PidIn(const QString& file) { return testsupport::ReadFile(file).trimmed().toLongLong(); }

}  // namespace

// Quit ends the converter and what it started: a wrapper script's own
// converter, also when both ignore SIGTERM.
TEST_F(GenAllTest, QuitEndsTheConverterAndWhatItStartedAndWaitsForThem) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    // The converter's own time limit (20 s) stays far from the wrapper's
    // start, however slow the machine.
    plat::SetTimeScale(1.0);
    const struct {
        const char* what;
        QByteArray script;
        int signal;  // that ended the converter
    } cases[] = {{"the converter itself", "exec sleep 60\n", SIGTERM},
                 {"a wrapper script", kWrapperScript, SIGTERM},
                 {"a wrapper script deaf to SIGTERM", kDeafWrapperScript, SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ResetProgramEnding();
        testsupport::Dialogs().Clear();
        // $3 of the stand-in: its started program's number goes there.
        StandInConverter("set -- \"$1\" \"$2\" child.pid\n" + c.script);
        QFile::remove(Path("child.pid"));
        testsupport::Dialogs().QueueFile(Path("remote.ccf"));
        ShowIrOnlyWindow();
        IrgWindow& w = IRG();
        w.cmdGenAll.PerformClick();
        ASSERT_TRUE(ConverterProcess().Running());
        const bool wrapped = c.script != "exec sleep 60\n";
        if (wrapped) {
            ASSERT_TRUE(plat::WaitFor([&] { return QFile::exists(Path("child.pid")); }, 10000, plat::Wake::Polling));
        }
        w.quit.PerformClick();
        EXPECT_TRUE(plat::ProgramEnding());
        EXPECT_FALSE(ConverterProcess().Running());  // ended and collected before the program ends
        EXPECT_EQ(ConverterProcess().EndSignal(), c.signal);
        plat::ResetProgramEnding();  // the waits below would return at once
        if (wrapped) {
            const qint64 child = PidIn(Path("child.pid"));
            ASSERT_GT(child, 0);
            // Killed, it is gone within moments; ten seconds is the margin
            // for a machine at its busiest.
            EXPECT_TRUE(plat::WaitFor([&] { return !ProcessRuns(child); }, 10000, plat::Wake::Polling))
                << "the wrapper's converter outlived the program";
            if (ProcessRuns(child)) ::kill(static_cast<pid_t>(child), SIGKILL);
        }
        EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
        EXPECT_FALSE(QFile::exists(Path("remote.txt")));
        EXPECT_EQ(testsupport::Dialogs().Messages(), QStringList{});
    }
}

// The converter runs no longer than the program that started it, however
// that program ends, and nor does what it started itself; a file being
// written when the program ends inside a wait is removed.
TEST(IrgProcess, AStartedProgramEndsWithTheProgramThatStartedIt) {
    const QString parent = QStringLiteral(ZIVO_BINARY_DIR) + "/bin/zivo_process_parent";
    if (!QFile::exists(parent)) GTEST_SKIP() << "zivo_process_parent not built";
    const struct {
        const char* how;
        const char* script;  // none: /bin/sleep itself
    } cases[] = {
        {"return", nullptr}, {"exit", nullptr}, {"killed", nullptr}, {"wait", nullptr},
        {"return", kWrapperScript}, {"exit", kWrapperScript}, {"wait", kWrapperScript},
        {"exit", kDeafWrapperScript}, {"wait", kDeafWrapperScript},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.script ? std::string(" ") + c.script : std::string()));
        QTemporaryDir dir;
        QStringList args{c.how};
        if (QByteArray(c.how) == "wait") {
            testsupport::WriteFile(dir.filePath("Settings.txt"), "old");
            args = QStringList{"wait=" + dir.filePath("Settings.txt")};
        }
        QProcess p;
        if (c.script) {
            testsupport::WriteFile(dir.filePath("converter"), QByteArray("#!/bin/sh\n") + c.script);
            QFile::setPermissions(dir.filePath("converter"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ZIVO_STARTED_WHEN", dir.filePath("child.pid"));
            p.setProcessEnvironment(env);
            args << dir.filePath("converter") << "list" << "out" << dir.filePath("child.pid");
        } else {
            args << "/bin/sleep" << "60";
        }
        p.start(parent, args);
        ASSERT_TRUE(p.waitForFinished(20000));
        bool ok = false;
        const qint64 started = p.readAllStandardOutput().trimmed().toLongLong(&ok);
        ASSERT_TRUE(ok && started > 0);
        QList<qint64> pids{started};
        if (c.script) pids << PidIn(dir.filePath("child.pid"));
        for (const qint64 pid : pids) {
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(plat::WaitFor([&] { return !ProcessRuns(pid); }, 10000, plat::Wake::Polling)) << pid;
            if (ProcessRuns(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        if (QByteArray(c.how) == "wait") {
            EXPECT_EQ(p.exitCode(), 0);
            QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            names.removeAll("converter");
            names.removeAll("child.pid");
            EXPECT_EQ(names, QStringList{"Settings.txt"}) << "the file being written is removed";
            EXPECT_EQ(testsupport::ReadFile(dir.filePath("Settings.txt")), "old");
        }
    }
}

TEST_F(GenAllTest, EveryOutputNamesTheFileWritten) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    for (const char* name : {"codes.txt", "codes.hex"}) {
        IrgWindow& w = GenAll(name);
        EXPECT_TRUE(w.lblError.Visible());
        EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path(name) + "'");
    }
}

// A full disk: Qt's QSaveFile left empty files and the run went on as if
// they had been written.
TEST_F(GenAllTest, AFullDiskKeepsTheOldFilesAndSaysWhich) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    StandInConverter("exit 0\n");
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    const struct {
        const char* name;
        rlim_t limit;         // bytes a file may hold
        const char* failing;  // the file the message names
        bool ccf;
    } cases[] = {{"codes.txt", 60, "codes.txt", false},
                 {"codes.hex", 60, "codes.hex", false},
                 {"remote.ccf", 60, "remote.txt", true},
                 // The legend fits, the code list does not.
                 {"remote.ccf", 300, "Temp$$.hex", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", failing " + c.failing);
        testsupport::Dialogs().Clear();
        testsupport::WriteFile(Path(c.name), "old");
        testsupport::WriteFile(Path("remote.txt"), "old legend");
        {
            testsupport::FileSizeLimit limit(c.limit);
            GenAll(c.name);
        }
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{"file '" + Path(c.failing) + "' could not be written: " +
                                                       tooLarge + (c.ccf ? KeptNote("remote") : QString())});
        EXPECT_EQ(testsupport::ReadFile(Path(c.name)), "old");
        EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "old legend");
        EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
        EXPECT_FALSE(ConverterBusy());
        for (const QString& name : Names()) EXPECT_FALSE(name.startsWith('.')) << "temporary file " << name.toStdString();
    }
}

TEST_F(GenAllTest, SampleCatalogueIntoAllThreeFormats) {
    SampleCatalogue();
    int items = 0;
    for (const CommandRecord& c : Commands)
        if (c.IsList || c.IsByte) items += c.Items.Count();
    ASSERT_GT(items, 0);

    GenAll("all.txt");
    const QStringList text = Lines(Path("all.txt"));
    ASSERT_GE(text.size(), 2);
    EXPECT_EQ(text[0], "IR Data For Command Presets = Factory Default  (0xE1/225  '0'/48)");
    EXPECT_TRUE(IsProntoLine(text[1]));
    EXPECT_TRUE(text.contains("IR Data For Command Brightness(0xB0/176) Middle of Range=50"));

    GenAll("all.hex");
    const QStringList hex = Lines(Path("all.hex"));
    ASSERT_EQ(hex.size(), 2 * items);
    EXPECT_EQ(hex[0], "IR Data For Command Presets = Factory Default  Device Code: 225 Function: 2250");
    for (const QString& code : EveryOther(hex, 1)) EXPECT_TRUE(IsProntoLine(code));
    // Rows kept out of the command list are written as well.
    EXPECT_TRUE(hex.contains("IR Data For Command Reset Presets = Reset All  Device Code: 124 Function: 1241"));

    if (!InstallConverter()) GTEST_SKIP() << "converter not built";
    GenAll("all.ccf");
    ASSERT_TRUE(WaitForConverter());
    EXPECT_EQ(ConverterProcess().ExitCode(), 0);
    const QStringList legend = Lines(Path("all.txt"));
    ASSERT_EQ(legend.size(), items);
    EXPECT_EQ(legend[0], "Pronto Button # 000 labeled as 2250  is IR Data For Command: Presets = Factory Default");
    for (int i = 0; i < legend.size(); ++i)
        EXPECT_TRUE(legend[i].startsWith(QString("Pronto Button # %1 labeled as ").arg(i, 3, 10, QChar('0'))));
    const auto ccf = ccfcheck::Check(Bytes(Path("all.ccf")));
    ASSERT_TRUE(ccf.ok()) << ccf.report();
    size_t buttons = 0;
    for (const auto& panel : ccf.panels) buttons += panel.buttons.size();
    EXPECT_EQ(buttons, static_cast<size_t>(items));
}

// A converter that fails says so once it has ended: with the last line of
// its error output, or with how it ended when it said nothing. The CCF file
// and its legend stay as they were: a new legend would match no CCF file.
TEST_F(GenAllTest, ConverterFailureIsReportedWithItsErrorLineAndKeepsBothFiles) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    const QString ccf = Path("remote.ccf");
    const QString failed = "The converter could not make '" + ccf + "': ";
    const struct {
        const char* what;
        const char* script;  // a stand-in converter; none: the real one
        QString message;
    } cases[] = {
        {"the CCF name links into a missing folder", nullptr,
         failed + "Can't create file " + ccf + ": No such file or directory"},
        {"several lines, then an exit code",
         "#!/bin/sh\necho 'Warning: line 3: malformed code line, entry skipped' >&2\n"
         "echo 'Write error: No space left on device' >&2\nexit 3\n",
         failed + "Write error: No space left on device"},
        {"exit code 3 without a word", "#!/bin/sh\nexit 3\n", failed + "it ended with exit code 3"},
        {"exit code 5 without a word", "#!/bin/sh\nexit 5\n", failed + "it ended with exit code 5"},
        {"ended by a signal", "#!/bin/sh\nkill -TERM $$\n", failed + "it was ended by signal 15 (Terminated)"},
        {"killed", "#!/bin/sh\nkill -KILL $$\n", failed + "it was ended by signal 9 (Killed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Dialogs().shown.clear();
        QFile::remove(Path("irloom"));
        QFile::remove(ccf);
        if (c.script) {
            testsupport::WriteFile(Path("irloom"), c.script);
            QFile::setPermissions(Path("irloom"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            testsupport::WriteFile(ccf, "OLD CCF");
        } else {
            ASSERT_TRUE(InstallConverter());
            ASSERT_TRUE(QFile::link(Path("missing/remote.ccf"), ccf));
        }
        testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
        GenAll("remote.ccf");
        ASSERT_TRUE(plat::WaitFor([] { return !MessagesAfterQuestion().isEmpty(); }, 10000)) << "no message";
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{c.message + KeptNote("remote")});
        EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
        if (c.script) {
            EXPECT_EQ(testsupport::ReadFile(ccf), "OLD CCF");
        }
        EXPECT_EQ(Names(), (QStringList{"irloom", "remote.ccf", "remote.txt"}));
    }
}

// The CCF file made, but the legend cannot take its place (here a folder
// took the legend's name while the converter ran): the message says what
// was made and what was not.
TEST_F(GenAllTest, ALegendThatCannotFollowTheCcfFileIsReported) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("cat \"$1\" > \"$2\"\nmkdir \"${2%.ccf}.txt\"\n");
    GenAll("remote.ccf");
    ASSERT_TRUE(WaitForConverter());
    EXPECT_EQ(testsupport::Dialogs().Messages(),
              QStringList{"The converter made '" + Path("remote.ccf") + "', but its legend '" + Path("remote.txt") +
                          "' could not take the old one's place: " + QString::fromLocal8Bit(std::strerror(EISDIR))});
    EXPECT_EQ(Names(), (QStringList{"irloom", "remote.ccf", "remote.txt"}));
    EXPECT_TRUE(QFileInfo(Path("remote.txt")).isDir());
}

TEST_F(GenAllTest, ConverterThatCannotStartIsReported) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    testsupport::WriteFile(Path("irloom"), "not a program\n");
    QFile::setPermissions(Path("irloom"), QFile::ReadOwner | QFile::WriteOwner);
    GenAll("remote.ccf");
    const QStringList messages = testsupport::Dialogs().Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("file '" + Path("irloom") + "' could not be started: ")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(KeptNote("remote"))) << messages[0].toStdString();
    EXPECT_FALSE(ConverterProcess().Running());
    EXPECT_FALSE(QFile::exists(Path("remote.txt")));
}

TEST(IrgProcess, StartsWithoutAShellAndReportsFailures) {
    QTemporaryDir dir;
    const QString script = dir.filePath("args.sh");
    testsupport::WriteFile(script, "#!/bin/sh\npwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\nexit 3\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    plat::ProcessStart start;
    start.program = script;
    start.arguments = {"a b", "\"quoted\"", "$HOME;ls"};
    start.workingDirectory = dir.path();
    QString error;
    plat::StartedProcess p = plat::StartProcess(start, &error);
    ASSERT_TRUE(p.Valid()) << error.toStdString();
    ASSERT_TRUE(plat::WaitFor([&p] { return !p.Running(); }, 5000));
    EXPECT_EQ(p.ExitCode(), 3);
    EXPECT_EQ(QString::fromLocal8Bit(testsupport::ReadFile(dir.filePath("out.txt"))),
              QDir(dir.path()).canonicalPath() + "\n[a b]\n[\"quoted\"]\n[$HOME;ls]\n");

    start.program = dir.filePath("missing");
    EXPECT_FALSE(plat::StartProcess(start, &error).Valid());
    EXPECT_FALSE(error.isEmpty());
    start.program = script;
    start.workingDirectory = dir.filePath("no such folder");
    EXPECT_FALSE(plat::StartProcess(start, &error).Valid());
}

// A kept error stream never stalls the program, however much it writes, and
// gives its end once the program has ended, also when a signal ended it.
TEST(IrgProcess, KeepsTheEndOfTheErrorStream) {
    QTemporaryDir dir;
    const QString script = dir.filePath("talk.sh");
    testsupport::WriteFile(script, "#!/bin/sh\ni=0\nwhile [ $i -lt 3000 ]; do echo 'Warning: entry skipped' >&2; "
                                   "i=$((i+1)); done\necho 'Write error' >&2\nkill -TERM $$\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    plat::ProcessStart start;
    start.program = script;
    start.workingDirectory = dir.path();
    start.keepErrorOutput = true;
    plat::StartedProcess p = plat::StartProcess(start);
    ASSERT_TRUE(p.Valid());
    ASSERT_TRUE(plat::WaitFor([&p] { return !p.Running(); }, 30000));
    EXPECT_EQ(p.ExitCode(), -1);
    EXPECT_EQ(p.EndSignal(), SIGTERM);
    EXPECT_EQ(p.ErrorOutput().size(), 4096);
    EXPECT_TRUE(p.ErrorOutput().endsWith("Warning: entry skipped\nWrite error\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"talk.sh"});
}

TEST_F(GenAllTest, NextRunWaitsForTheConverterBeforeRewritingTheCodeList) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("sleep 0.3\ncat \"$1\" > \"$2\"\n");
    GenAll("first.ccf");
    const QByteArray firstList = testsupport::ReadFile(Path("Temp$$.hex"));
    ASSERT_TRUE(ConverterProcess().Running());
    Commands.Add(ListRow("Output", "4D", {{2, "DVI"}}));
    GenAll("second.ccf");
    ASSERT_TRUE(WaitForConverter());
    EXPECT_EQ(testsupport::ReadFile(Path("first.ccf")), firstList);
    EXPECT_EQ(Lines(Path("second.ccf")).size(), 4);
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
}

// A name in the save box that holds a pattern is a filter, as on every
// desktop: the box stays open, and no file of that name is ever written.
TEST_F(GenAllTest, APatternTypedAsTheNameIsAFilterNotAFile) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    const QStringList patterns{Path("*.txt"), Path("codes?.hex"), Path("*")};
    for (const QString& pattern : patterns) testsupport::Dialogs().QueueFile(pattern);
    testsupport::Dialogs().QueueCancel();
    IrgWindow& w = Open();
    w.cmdGenAll.PerformClick();
    ASSERT_EQ(testsupport::Dialogs().shown.size(), 1u);
    EXPECT_EQ(testsupport::Dialogs().shown[0].patterns, patterns);
    EXPECT_EQ(Names(), QStringList{});

    // The name given after the filter is the one written.
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().QueueFile(Path("*.txt"));
    testsupport::Dialogs().QueueFile(Path("codes.txt"));
    w.cmdGenAll.PerformClick();
    EXPECT_EQ(Names(), QStringList{"codes.txt"});
    EXPECT_EQ(Lines(Path("codes.txt")).size(), 2);
}

// A dialog of the desktop's own that gave back a pattern anyway: the name is
// never used.
TEST_F(GenAllTest, APatternThatADialogGivesBackIsNeverWritten) {
    struct PatternDialogs : plat::DialogService {
        int MessageBox(const QString&, int style, const QString&) override { return plat::FirstButton(style); }
        QStringList FileDialog(const plat::FileDialogRequest& request) override {
            return {request.fileName};  // the preset "*.txt" as it stands
        }
    } dialogs;
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    plat::SetDialogService(&dialogs);
    Open().cmdGenAll.PerformClick();
    plat::SetDialogService(&testsupport::Dialogs());
    EXPECT_EQ(Names(), QStringList{});
}

// Gen ALL asks before it replaces a file, as the gamma window does; in the
// CCF mode the legend counts too.
TEST_F(GenAllTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("cat \"$1\" > \"$2\"\n");
    const struct {
        const char* chosen;
        QStringList existing;
    } cases[] = {{"codes.txt", {"codes.txt"}},
                 {"codes.hex", {"codes.hex"}},
                 {"remote.ccf", {"remote.txt"}},
                 {"remote.ccf", {"remote.ccf", "remote.txt"}}};
    for (const auto& c : cases) {
        for (const int answer : {plat::vbNo, plat::vbYes}) {
            SCOPED_TRACE(std::string(c.chosen) + (answer == plat::vbYes ? ", Yes" : ", No"));
            for (const char* name : {"codes.txt", "codes.hex", "remote.ccf", "remote.txt"}) QFile::remove(Path(name));
            QStringList shownNames;
            for (const QString& name : c.existing) {
                testsupport::WriteFile(Path(name), "old");
                shownNames << Path(name);
            }
            testsupport::Dialogs().Clear();
            testsupport::Dialogs().answers.push_back(answer);
            GenAll(c.chosen);
            ASSERT_TRUE(WaitForConverter());
            const QString question = c.existing.size() == 1 ? "Currently exists, Overwrite?" : "Currently exist, Overwrite?";
            EXPECT_EQ(testsupport::Dialogs().Messages(), QStringList{shownNames.join('\n') + "\n" + question});
            EXPECT_EQ(testsupport::Dialogs().shown.back().style & 7, plat::vbYesNo);
            for (const QString& name : c.existing) {
                if (answer == plat::vbNo) EXPECT_EQ(testsupport::ReadFile(Path(name)), "old") << name.toStdString();
                else EXPECT_NE(testsupport::ReadFile(Path(name)), "old") << name.toStdString();
            }
        }
    }
}

// A folder that cannot be synced after the rename: the file is in place,
// and the window says so with the doubt.
TEST_F(GenAllTest, AFolderNotSyncedIsNamedBesideTheFileWritten) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("cat \"$1\" > \"$2\"\n");
    const testsupport::FolderSyncFails folderSyncFails;
    const QString doubt = ", but " + testsupport::FolderSyncFails::Doubt();
    IrgWindow& w = GenAll("codes.txt");
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("codes.txt") + "'" + doubt);
    GenAll("remote.ccf");
    ASSERT_TRUE(WaitForConverter());
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')" + doubt);
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
}

TEST_F(GenAllTest, FileThatCannotBeWrittenEndsTheRun) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    GenAll("no such folder/codes.ccf");
    const QStringList messages = testsupport::Dialogs().Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("file '" + Path("no such folder/codes.txt") + "' could not be written"))
        << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
    EXPECT_TRUE(IRG().cmdGenAll.Enabled());
}
