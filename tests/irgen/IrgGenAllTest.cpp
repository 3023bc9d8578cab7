// Gen ALL: the three output files, their exact lines, the legend numbering,
// and the CCF file made by the real converter.
#include "IrgFixture.h"

#include "common/FileSizeLimit.h"
#include "common/FolderSyncFails.h"
#include "common/KilledPair.h"
#include "common/UserClicks.h"
#include "common/When.h"
#include "irloom/CcfChecker.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

class GenAllTest : public IrgTest {
protected:
    // Runs Gen ALL into the file the dialog is scripted to give.
    IrgWindow& GenAll(const QString& name) {
        testsupport::Dialogs().QueueFile(Path(name));
        IrgWindow& w = Open();
        w.cmdGenAll.PerformClick();
        return w;
    }

    static QString BuiltConverter() { return QStringLiteral(ZIVO_BINARY_DIR) + "/bin/irloom"; }

    // Puts the converter built with the program into the program folder.
    bool InstallConverter() {
        if (!QFile::exists(BuiltConverter())) return false;
        return QFile::copy(BuiltConverter(), Path("irloom"));
    }

    void SampleCatalogue() {
        const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
        ASSERT_FALSE(ini.isEmpty());
        ReadIniText(ini, 1);
        ReadIniText(ini, 2);
        ASSERT_GT(Commands.Count(), 10);
    }

    // A stand-in converter that runs the given shell lines in the program
    // folder; $REAL is the converter built with the program.
    void StandInConverter(const QByteArray& script) {
        QFile::remove(Path("irloom"));
        testsupport::WriteFile(Path("irloom"), "#!/bin/sh\nREAL='" + BuiltConverter().toLocal8Bit() + "'\n" + script);
        QFile::setPermissions(Path("irloom"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Every name in the program folder, hidden ones (temporary files) too.
    QStringList Names() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }
    // The hidden names: temporary files left behind.
    QStringList Hidden() const { return Names().filter(QRegularExpression("^\\.")); }

    // The pair as the user had it before a run that must replace neither.
    void WriteOldPair() const {
        testsupport::WriteFile(Path("remote.ccf"), "OLD CCF");
        testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
    }
    void ExpectOldPairKept() const {
        EXPECT_EQ(testsupport::ReadFile(Path("remote.ccf")), "OLD CCF");
        EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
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

    // The buttons of a CCF file, by name, sorted.
    static std::vector<std::string> ButtonNames(const ccfcheck::Result& ccf) {
        std::vector<std::string> names;
        for (const auto& panel : ccf.panels)
            for (const auto& button : panel.buttons) names.push_back(button.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

// The converter gets a code list and an output of names made for this run
// alone, never a user's name nor the chosen file; the CCF file and the legend
// change only after it has ended and its file was checked.
TEST_F(GenAllTest, CcfModeGivesTheConverterNamesOfItsOwnAndReplacesBothFilesAfterTheCheck) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    testsupport::WriteFile(Path("Temp$$.hex"), "the user's own file");
    WriteOldPair();
    // It notes its arguments and what the chosen names held while it ran.
    StandInConverter("printf '%s\\n' \"$1\" \"$2\" > args.txt\ncp \"$1\" list.copy\n"
                     "cp remote.ccf ccf.seen\ncp remote.txt legend.seen\nexec \"$REAL\" \"$@\"\n");
    IrgWindow& w = GenAll("remote.ccf");

    const QStringList args = QString::fromLocal8Bit(testsupport::ReadFile(Path("args.txt"))).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 2);
    const QString owner = QString::number(::getpid());
    EXPECT_TRUE(QRegularExpression("^\\.gen-all-codes\\.hex\\.zivo-" + owner + "-[0-9]+-[0-9a-z]+$").match(args[0]).hasMatch())
        << args[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(dir.path()) + "/\\.remote\\.ccf\\.zivo-" + owner +
                                   "-[0-9]+-[0-9a-z]+$")
                    .match(args[1])
                    .hasMatch())
        << args[1].toStdString();
    EXPECT_EQ(testsupport::ReadFile(Path("ccf.seen")), "OLD CCF");
    EXPECT_EQ(testsupport::ReadFile(Path("legend.seen")), "OLD LEGEND");
    const QStringList list = Lines(Path("list.copy"));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], "IR Data For Command Input = RGB  Device Code: 76 Function: 761");
    EXPECT_EQ(list[2], "IR Data For Command Input = YUV  Device Code: 76 Function: 763");
    EXPECT_TRUE(IsProntoLine(list[1]));
    EXPECT_TRUE(CrLfOnly(Path("list.copy")));
    EXPECT_EQ(w.ProntoButtonNumber, 2);

    // The run leaves the window in Discrete mode with the last code's boxes,
    // and names what was made.
    EXPECT_TRUE(w.optDiscrete.Value());
    EXPECT_EQ(w.txtFChex.Text(), "4C");
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
    EXPECT_FALSE(w.cmdGen.Visible());
    EXPECT_EQ(ConverterProcess().ExitCode(), 0);
    EXPECT_TRUE(w.lblError.Visible());
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')");
    EXPECT_EQ(Lines(Path("remote.txt")),
              (QStringList{"Pronto Button # 000 labeled as 761   is IR Data For Command: Input = RGB",
                           "Pronto Button # 001 labeled as 763   is IR Data For Command: Input = YUV"}));
    EXPECT_TRUE(CrLfOnly(Path("remote.txt")));
    const auto ccf = ccfcheck::Check(Bytes(Path("remote.ccf")));
    ASSERT_TRUE(ccf.ok()) << ccf.report();
    EXPECT_EQ(ButtonNames(ccf), (std::vector<std::string>{"761", "763"}));
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{});
    EXPECT_EQ(testsupport::ReadFile(Path("Temp$$.hex")), "the user's own file");
    EXPECT_EQ(Hidden(), QStringList{}) << "temporary files left";
}

// The converter's exit code is a claim, not evidence. A converter that
// lies, leaves half a file, fails after writing one, or ends while what it
// started still runs (and might still write) replaces nothing: both old
// files stay, the box says so, and no temporary file is left.
TEST_F(GenAllTest, NothingIsReplacedWithoutAWholeCcfFileFromAConverterThatEnded) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    const QString ccf = Path("remote.ccf");
    const QString noCcf = "The converter ended without error, but the file it wrote for '" + ccf +
                          "' is no complete CCF file: ";
    const QString outlived = "The converter ended, but programs it had started were still running; they were "
                             "stopped, and what it wrote for '" + ccf + "' is not used";
    const struct {
        const char* what;
        QByteArray script;
        QString message;
        bool child;  // it started a program that wrote its number into child.pid
    } cases[] = {
        {"exit 0 without a CCF file", "exit 0\n", noCcf + "it is 0 bytes long, less than a CCF file's header and CRC", false},
        {"half a CCF file", "\"$REAL\" \"$1\" whole.ccf && head -c 500 whole.ccf > \"$2\"; rm -f whole.ccf\n",
         noCcf + "its header puts the CRC at byte 1479, not at its end (500 bytes): it is not complete", false},
        {"a CCF file, then exit 1", "\"$REAL\" \"$@\"\nexit 1\n",
         "The converter could not make '" + ccf + "': it ended with exit code 1", false},
        {"its file removed, then exit 0", "\"$REAL\" \"$@\"\nrm \"$2\"\n",
         "The converter ended without error, but left no CCF file for '" + ccf + "': No such file or directory", false},
        {"a forking wrapper", "( sleep 3; exec \"$REAL\" \"$@\" ) &\necho $! > child.pid\nexit 0\n", outlived, true},
        {"a child holding the CCF file open",
         "\"$REAL\" \"$@\" || exit 1\n( exec 3>>\"$2\"; sleep 30 ) &\necho $! > child.pid\nexit 0\n", outlived, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Dialogs().Clear();
        QFile::remove(Path("child.pid"));
        StandInConverter(c.script);
        WriteOldPair();
        GenAll("remote.ccf");
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{c.message + KeptNote("remote")});
        ExpectOldPairKept();
        EXPECT_EQ(Hidden(), QStringList{}) << "temporary files left";
        EXPECT_FALSE(IRG().lblError.Visible());
        if (c.child) {
            const qint64 child = PidIn(Path("child.pid"));
            ASSERT_GT(child, 0);
            EXPECT_FALSE(ProcessRuns(child)) << "what the converter started outlived its run";
        }
    }
}

// The CCF file that takes the old one's place is the program's own copy of
// the bytes it checked. A program the converter started, which left the
// converter's process group (so that ending the group missed it), kept the
// converter's output open and wrote into it after "Gen ALL wrote": that file
// was renamed into place and its garbage landed in the user's CCF file.
TEST_F(GenAllTest, AProgramThatLeftTheConvertersGroupCannotChangeTheCcfFileWritten) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    testsupport::WriteFile(Path("remote.ccf"), "OLD CCF");
    // The converter's own limit (20 s) stays far from its start and the late
    // writer's, however busy the machine.
    plat::SetTimeScale(1.0);
    // The late writer opens the converter's output, says it has left the
    // group, waits until Gen ALL has renamed or removed that name (20 s at
    // most), then writes over the file's first bytes.
    StandInConverter("\"$REAL\" \"$@\" || exit 1\n"
                     "setsid sh -c ': > left.mark; exec 3<>\"$1\"; i=0; "
                     "while [ -e \"$1\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
                     "printf GARBAGE-GARBAGE >&3; : > late.done' sh \"$2\" </dev/null >/dev/null 2>&1 &\n"
                     "while [ ! -e left.mark ]; do sleep 0.01; done\nexit 0\n");
    IrgWindow& w = GenAll("remote.ccf");
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{});
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')");
    // The late write follows the run's end within moments; 30 seconds is the
    // margin for a machine at its busiest, beyond the writer's own 20.
    ASSERT_TRUE(plat::WaitFor([&] { return QFile::exists(Path("late.done")); }, 30000, plat::Wake::Polling));
    const auto ccf = ccfcheck::Check(Bytes(Path("remote.ccf")));
    ASSERT_TRUE(ccf.ok()) << ccf.report();
    EXPECT_EQ(ButtonNames(ccf), (std::vector<std::string>{"761", "763"}));
    EXPECT_EQ(Hidden(), QStringList{});
}

// A whole CCF file is not enough: it must hold the buttons Gen ALL asked
// for, in their order, with the names and codes of the code list. One that
// holds part of the list (a converter that read only its first lines, or
// skipped an entry, as the real one does with a malformed entry and only a
// warning), another code or another name replaces nothing, and the box says
// which button.
TEST_F(GenAllTest, ACcfFileOfOtherButtonsThanAskedForReplacesNothingAndSaysWhich) {
    Commands.Add(ListRow("Input", "4C", {{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}, {5, "E"}}));
    const QString ccf = Path("remote.ccf");
    const QString notAsked =
        "The converter ended without error, but the CCF file it wrote for '" + ccf + "' does not hold what Gen ALL asked for: ";
    const struct {
        const char* what;
        QByteArray script;
        QString message;
    } cases[] = {
        {"the first six lines of its list", "head -n 6 \"$1\" > part.hex\nexec \"$REAL\" part.hex \"$2\"\n",
         "button # 003 labeled as 764 (Input = D) is missing (Gen ALL asked for 5 buttons, it holds 3)"},
        {"an entry skipped as malformed", "sed '4s/^/x/' \"$1\" > part.hex\nexec \"$REAL\" part.hex \"$2\"\n",
         "button # 001 labeled as 762 (Input = B) is missing (Gen ALL asked for 5 buttons, it holds 4)"},
        {"another code", "sed '6s/^0000/0001/' \"$1\" > part.hex\nexec \"$REAL\" part.hex \"$2\"\n",
         "button # 002 labeled as 763 (Input = C) holds another IR code than Gen ALL asked for"},
        {"another name", "sed '1s/761/9761/' \"$1\" > part.hex\nexec \"$REAL\" part.hex \"$2\"\n",
         "button # 000 labeled as 761 (Input = A) is named '9761' in it, not '761'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Dialogs().Clear();
        StandInConverter(c.script);
        WriteOldPair();
        GenAll("remote.ccf");
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{notAsked + c.message + KeptNote("remote")});
        ExpectOldPairKept();
        EXPECT_EQ(Hidden(), QStringList{}) << "temporary files left";
    }
}

// What the converter leaves under its temporary name must be a file of its
// own. A hard link to the user's CCF file elsewhere was taken: the target and
// the user's file became one, and the user's file took the target's mode. It
// is refused as a symbolic link is, even when it holds the very codes asked
// for, and the user's file stays as it was.
TEST_F(GenAllTest, AHardOrSymbolicLinkAtTheConvertersOutputIsRefused) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
    const QString ccf = Path("remote.ccf");
    const QString users = Path("elsewhere/user.ccf");
    const QString noFile = "The converter ended without error, but left no CCF file for '" + ccf + "': ";
    const struct {
        const char* what;
        QByteArray link;
        QString why;
    } cases[] = {
        {"a hard link", "ln -f elsewhere/user.ccf \"$2\"\n",
         "the file under its temporary name has 2 names: it is a hard link to a file elsewhere"},
        {"a symbolic link", "ln -sf \"$PWD/elsewhere/user.ccf\" \"$2\"\n", "a symbolic link stands under its temporary name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Dialogs().Clear();
        // The user's file: a valid CCF file of the very codes of this run.
        StandInConverter("\"$REAL\" \"$1\" elsewhere/user.ccf || exit 1\nchmod 600 elsewhere/user.ccf\n" + c.link);
        testsupport::WriteFile(ccf, "OLD CCF");
        ASSERT_EQ(::chmod(QFile::encodeName(ccf).constData(), 0644), 0);
        testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
        GenAll("remote.ccf");
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{noFile + c.why + KeptNote("remote")});
        ExpectOldPairKept();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(users).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "the user's file took another mode";
        EXPECT_EQ(st.st_nlink, 1u) << "the user's file keeps another name";
        EXPECT_TRUE(ccfcheck::Check(Bytes(users)).ok());
        EXPECT_EQ(Hidden(), QStringList{}) << "temporary files left";
        QFile::remove(users);
    }
}

// Two programs writing the same CCF file left one's CCF file with the
// other's legend, and both said "Gen ALL wrote". The pair is written under
// one lock on the chosen name, held from the run's start to its end: a
// second writer is refused with words and touches neither file.
TEST_F(GenAllTest, TheCcfFileAndItsLegendHaveOneWriterAtATime) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    WriteOldPair();
    const QByteArray lockName = QFile::encodeName(Path(".remote.ccf.zivo-lock"));
    {
        // Another program holds the lock, as a second ZIVO_U2 writing the
        // same name does.
        const int held = ::open(lockName.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        StandInConverter("touch ran\nexec \"$REAL\" \"$@\"\n");
        GenAll("remote.ccf");
        ::close(held);
        ::unlink(lockName.constData());
        EXPECT_EQ(MessagesAfterQuestion(),
                  QStringList{"Another program is writing '" + Path("remote.ccf") + "' and its legend '" +
                              Path("remote.txt") + "' at this moment, so Gen ALL did not start; both are left to "
                              "it. Let it finish, then try again."});
        EXPECT_FALSE(QFile::exists(Path("ran")));
        ExpectOldPairKept();
        EXPECT_EQ(Hidden(), QStringList{});
    }
    // A run holds the lock: a second writer, played here by the converter,
    // finds the name locked while the run goes on.
    testsupport::Dialogs().Clear();
    StandInConverter("if flock -n .remote.ccf.zivo-lock true; then echo free; else echo held; fi > lock.seen\n"
                     "exec \"$REAL\" \"$@\"\n");
    IrgWindow& w = GenAll("remote.ccf");
    EXPECT_EQ(testsupport::ReadFile(Path("lock.seen")), "held\n");
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{});
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')");
    EXPECT_TRUE(ccfcheck::Check(Bytes(Path("remote.ccf"))).ok());
    EXPECT_EQ(Hidden(), QStringList{}) << "the lock's file stays";
}


// A kill between the two renames left a new CCF file with the old legend and
// said nothing. The next Gen ALL of that name finds the pair's note, says
// that the two do not match, and makes both anew.
TEST_F(GenAllTest, AGenAllKilledBetweenItsTwoRenamesIsToldByTheNextOfThatName) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    WriteOldPair();
    ASSERT_NO_FATAL_FAILURE(testsupport::KillAPairBetweenItsRenames(Path("remote.ccf"), Path("remote.txt"), "NEW CCF", "NEW LEGEND"));
    ASSERT_EQ(testsupport::ReadFile(Path("remote.ccf")), "NEW CCF");
    ASSERT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
    ASSERT_TRUE(InstallConverter()) << "the converter built with the program is missing";
    // Another name's Gen ALL is no place for the news.
    GenAll("other.ccf");
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{});
    testsupport::Dialogs().Clear();
    IrgWindow& w = GenAll("remote.ccf");
    EXPECT_EQ(MessagesAfterQuestion(),
              QStringList{"Gen ALL was stopped before it had replaced all of '" + Path("remote.ccf") + "' and '" +
                          Path("remote.txt") + "', which belong together: '" + Path("remote.ccf") + "' is new, but '" +
                          Path("remote.txt") + "' is not, so they do not match; this Gen ALL goes on to make both anew"});
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')");
    EXPECT_TRUE(ccfcheck::Check(Bytes(Path("remote.ccf"))).ok());
    EXPECT_EQ(Lines(Path("remote.txt")).size(), 1);
    EXPECT_EQ(Hidden(), QStringList{}) << "the killed run's files stay";
}

// A box after a failed run said both files were "left as they were" without
// looking: a converter that wrote 18 bytes of garbage into the chosen file
// and failed left them there under those words. The box now says of each
// file what the program saw: the same file as when the run began, or what
// happened to it meanwhile.
TEST_F(GenAllTest, WhatTheBoxSaysOfTheOldFilesIsWhatTheProgramSawAtTheEnd) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    const QString ccf = Path("remote.ccf");
    const QString legend = Path("remote.txt");
    const QString failed = "The converter could not make '" + ccf + "': it ended with exit code 1; ";
    const QString notByGenAll = " during the run, not by Gen ALL";
    const struct {
        const char* what;
        bool ccfBefore;
        QByteArray script;
        QString said;
    } cases[] = {
        {"garbage in the chosen file", true, "printf 'eighteen bytes!!!!' > remote.ccf\nexit 1\n",
         "'" + ccf + "' was changed" + notByGenAll + "; its legend '" + legend + "' is left as it was"},
        {"the legend removed", true, "rm remote.txt\nexit 1\n",
         "'" + ccf + "' is left as it was; its legend '" + legend + "' was removed" + notByGenAll},
        {"a CCF file where there was none", false, "printf x > remote.ccf\nexit 1\n",
         "'" + ccf + "' was made" + notByGenAll + "; its legend '" + legend + "' is left as it was"},
        {"the same bytes in a new file", true, "cp remote.ccf copy\nmv copy remote.ccf\nexit 1\n",
         "'" + ccf + "' was changed" + notByGenAll + "; its legend '" + legend + "' is left as it was"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Dialogs().Clear();
        QFile::remove(ccf);
        if (c.ccfBefore) testsupport::WriteFile(ccf, "OLD CCF");
        testsupport::WriteFile(legend, "OLD LEGEND");
        StandInConverter(c.script);
        GenAll("remote.ccf");
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{failed + c.said});
    }
}

// The converter's own temporary file, which a kill leaves beside its output,
// names its owner; once the converter's group has ended, Gen ALL sweeps it.
// Here the converter leaves one as a killed one of its own would: named for
// a process that has ended.
TEST_F(GenAllTest, WhatAKilledConverterLeftBesideItsOutputIsSwept) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("sh -c 'echo $$ $(cut -d\" \" -f22 /proc/$$/stat) > owner.txt'\n"
                     "read pid start < owner.txt\nrm owner.txt\n"
                     ": > \"$(dirname \"$2\")/.$(basename \"$2\").zivo-$pid-$start-k1\"\n"
                     "exec \"$REAL\" \"$@\"\n");
    IrgWindow& w = GenAll("remote.ccf");
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{});
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')");
    EXPECT_EQ(Hidden(), QStringList{}) << "the converter's leftover stays";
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
    ASSERT_TRUE(InstallConverter()) << "the converter built with the program is missing";
    GenAll("remote.ccf");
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
    ASSERT_TRUE(InstallConverter()) << "the converter built with the program is missing";
    GenAll("c.CCF");
    EXPECT_EQ(Lines(Path("c.txt")).size(), 1);
    EXPECT_TRUE(ccfcheck::Check(Bytes(Path("c.CCF"))).ok());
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

// A new legend would match no CCF file, so the old one stays; the code list
// goes with the run.
TEST_F(GenAllTest, MissingConverterIsReportedAndTheOldLegendStays) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
    GenAll("remote.ccf");
    EXPECT_EQ(testsupport::Dialogs().Messages(),
              (QStringList{Path("remote.txt") + "\nCurrently exists, Overwrite?",
                           "file '" + Path("irloom") + "' does not exist" + KeptNote("remote")}));
    EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
    EXPECT_EQ(Names(), (QStringList{"remote.txt"}));
}

TEST_F(GenAllTest, ControlsAndCloseBoxAreHeldOffDuringTheRun) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    testsupport::Dialogs().QueueFile(Path("codes.txt"));
    ShowIrOnlyWindow();
    IrgWindow& w = IRG();
    bool heldDuringRun = false;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        // The window's input is held, Gen ALL greyed.
        heldDuringRun = w.InputHeld() && !w.cmdGenAll.Widget()->isEnabled();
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

// While Gen ALL waits for the converter, the window holds its controls
// (a second Gen ALL is not started), but Done hides it and lets the
// converter finish, whose files then take their places.
TEST_F(GenAllTest, DoneDuringTheConverterRunLetsItFinish) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("sleep 0.5\nexec \"$REAL\" \"$@\"\n");
    testsupport::Dialogs().QueueFile(Path("my remote.ccf"));
    IrgWindow& w = Open();
    bool held = false, hidden = false;
    size_t dialogsBefore = 0;
    // The user's clicks, through Qt's event path, once the converter runs
    // (a busy machine may take longer than any fixed time to make the codes).
    testsupport::When converterRuns([] { return ConverterBusy(); }, [&] {
        held = w.InputHeld();
        dialogsBefore = testsupport::Dialogs().shown.size();
        testsupport::ClickControl(w.cmdGenAll);  // held: no second run
        testsupport::ClickControl(w.quit);       // Done
        hidden = !w.Visible();
    });
    w.cmdGenAll.PerformClick();
    EXPECT_TRUE(held);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(testsupport::Dialogs().shown.size(), dialogsBefore) << "a second Gen ALL started during the run";
    EXPECT_FALSE(w.Visible());
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_TRUE(ccfcheck::Check(Bytes(Path("my remote.ccf"))).ok());
    EXPECT_EQ(Lines(Path("my remote.txt")).size(), 1);
    EXPECT_EQ(w.lblError.Caption(),
              "Gen ALL wrote '" + Path("my remote.ccf") + "' (legend '" + Path("my remote.txt") + "')");
    EXPECT_EQ(testsupport::Dialogs().Messages(), QStringList{});
    EXPECT_EQ(Hidden(), QStringList{});
}

// A converter that hangs used to be waited for without end; Quit blocked for
// seconds and the converter ran on after the program.
TEST_F(GenAllTest, AConverterThatHangsIsStoppedAtItsTimeLimitAndSaysSo) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("exec sleep 60\n");
    WriteOldPair();
    // 20 s and 5 ms a code, at the test's time scale.
    IrgWindow& w = GenAll("remote.ccf");
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{"The converter did not finish '" + Path("remote.ccf") +
                                                   "' within 20 seconds and was stopped" + KeptNote("remote")});
    EXPECT_FALSE(ConverterProcess().Running());
    EXPECT_EQ(ConverterProcess().EndSignal(), SIGTERM);
    ExpectOldPairKept();
    EXPECT_EQ(Names(), (QStringList{"irloom", "remote.ccf", "remote.txt"}));
    EXPECT_FALSE(w.lblError.Visible());
}

// Quit, or the close box of the IR-only window, during the converter's run
// ends the converter and what it started (a wrapper script's own converter,
// also when both ignore SIGTERM), then the program; nothing is replaced and
// no temporary file stays.
TEST_F(GenAllTest, QuitEndsTheConverterAndWhatItStartedAndWaitsForThem) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    // The converter's own time limit (20 s) stays far from the wrapper's
    // start, however slow the machine.
    plat::SetTimeScale(1.0);
    const struct {
        const char* what;
        QByteArray script;
        int signal;  // that ended the converter
        bool closeBox;
    } cases[] = {{"the converter itself", "exec sleep 60\n", SIGTERM, false},
                 {"the converter itself, by the close box", "exec sleep 60\n", SIGTERM, true},
                 {"a wrapper script", kWrapperScript, SIGTERM, false},
                 {"a wrapper script deaf to SIGTERM", kDeafWrapperScript, SIGKILL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ResetProgramEnding();
        testsupport::Dialogs().Clear();
        // $3 of the stand-in: its started program's number goes there.
        StandInConverter("set -- \"$1\" \"$2\" child.pid\n" + c.script);
        QFile::remove(Path("child.pid"));
        testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
        testsupport::Dialogs().QueueFile(Path("remote.ccf"));
        ShowIrOnlyWindow();
        IrgWindow& w = IRG();
        const bool wrapped = c.script != "exec sleep 60\n";
        // Once the converter runs (and has started its own program), the
        // user quits.
        QTimer quitter;
        quitter.setInterval(20);
        QObject::connect(&quitter, &QTimer::timeout, [&] {
            if (!ConverterBusy() || (wrapped && !QFile::exists(Path("child.pid")))) return;
            quitter.stop();
            if (c.closeBox) w.UserClose();
            else w.quit.PerformClick();
        });
        quitter.start();
        w.cmdGenAll.PerformClick();
        quitter.stop();
        // Gen ALL stops as its Quit stops it; the program ends from the event
        // loop once it has stopped.
        EXPECT_TRUE(plat::WaitFor([] { return plat::ProgramEnding(); }, 5000));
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
        EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
        EXPECT_FALSE(QFile::exists(Path("remote.ccf")));
        EXPECT_EQ(Hidden(), QStringList{});
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{});
    }
}

// The converter runs no longer than the program that started it, however
// that program ends, and nor does what it started itself; a file being
// written when the program ends inside a wait is removed.
TEST(IrgProcess, AStartedProgramEndsWithTheProgramThatStartedIt) {
    const QString parent = QStringLiteral(ZIVO_BINARY_DIR) + "/bin/zivo_process_parent";
    ASSERT_TRUE(QFile::exists(parent)) << "zivo_process_parent, built with the tests, is missing";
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

// SIGTERM and SIGINT end the program as its Quit does: from the event loop,
// the converter's group ended first (a wrapper's own converter too), then
// the files being written removed. The exit status tells the signal.
TEST(IrgProcess, SigtermAndSigintEndTheProgramAsQuitDoes) {
    const QString parent = QStringLiteral(ZIVO_BINARY_DIR) + "/bin/zivo_process_parent";
    ASSERT_TRUE(QFile::exists(parent)) << "zivo_process_parent, built with the tests, is missing";
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(sig));
        QTemporaryDir dir;
        testsupport::WriteFile(dir.filePath("Settings.txt"), "old");
        testsupport::WriteFile(dir.filePath("converter"), QByteArray("#!/bin/sh\n") + kWrapperScript);
        QFile::setPermissions(dir.filePath("converter"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZIVO_STARTED_WHEN", dir.filePath("child.pid"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(parent, {"signal=" + dir.filePath("Settings.txt"), dir.filePath("converter"), "list", "out",
                         dir.filePath("child.pid")});
        // Its start, the converter's and its child's: seconds on a busy machine.
        QByteArray out;
        ASSERT_TRUE(plat::WaitFor([&] {
            out += p.readAllStandardOutput();
            return out.contains("waiting");
        }, 20000, plat::Wake::Polling)) << out.constData();
        const qint64 converter = out.split('\n').value(0).trimmed().toLongLong();
        const qint64 child = PidIn(dir.filePath("child.pid"));
        ASSERT_GT(converter, 0);
        ASSERT_GT(child, 0);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.")).size(), 1)
            << "the file being written";
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself, not through the event loop";
        EXPECT_EQ(p.exitCode(), 128 + sig);
        for (const qint64 pid : {converter, child}) {
            EXPECT_TRUE(plat::WaitFor([&] { return !ProcessRuns(pid); }, 10000, plat::Wake::Polling)) << pid;
            if (ProcessRuns(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_EQ(names, (QStringList{"Settings.txt", "child.pid", "converter"}));
        EXPECT_EQ(testsupport::ReadFile(dir.filePath("Settings.txt")), "old");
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
        const char* failing;  // the file the message names; none: the code list
        bool ccf;
    } cases[] = {{"codes.txt", 60, "codes.txt", false},
                 {"codes.hex", 60, "codes.hex", false},
                 {"remote.ccf", 60, "remote.txt", true},
                 // The legend fits, the code list does not.
                 {"remote.ccf", 300, nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", failing " + (c.failing ? c.failing : "the code list"));
        testsupport::Dialogs().Clear();
        testsupport::WriteFile(Path(c.name), "old");
        testsupport::WriteFile(Path("remote.txt"), "old legend");
        {
            testsupport::FileSizeLimit limit(c.limit);
            GenAll(c.name);
        }
        const QString failing = c.failing ? "file '" + Path(c.failing) + "'"
                                          : "the code list for the converter";
        const QString where = c.failing ? QString() : " in '" + dir.path() + "'";
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{failing + " could not be written" + where + ": " + tooLarge +
                                                       (c.ccf ? KeptNote("remote") : QString())});
        EXPECT_EQ(testsupport::ReadFile(Path(c.name)), "old");
        EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "old legend");
        EXPECT_FALSE(ConverterBusy());
        EXPECT_EQ(Hidden(), QStringList{}) << "temporary files left";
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

    ASSERT_TRUE(InstallConverter()) << "the converter built with the program is missing";
    GenAll("all.ccf");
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
// its error output (the file it names is the chosen one), or with how it
// ended when it said nothing. The CCF file and its legend stay as they
// were: a new legend would match no CCF file.
TEST_F(GenAllTest, ConverterFailureIsReportedWithItsErrorLineAndKeepsBothFiles) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    const QString ccf = Path("remote.ccf");
    const QString failed = "The converter could not make '" + ccf + "': ";
    const struct {
        const char* what;
        const char* script;
        QString message;
    } cases[] = {
        {"several lines, then an exit code",
         "echo 'Warning: line 3: malformed code line, entry skipped' >&2\n"
         "echo 'Write error: No space left on device' >&2\nexit 3\n",
         failed + "Write error: No space left on device"},
        {"its own message naming its output", "echo \"Can't create file $2: Permission denied\" >&2\nexit 2\n",
         failed + "Can't create file " + ccf + ": Permission denied"},
        {"exit code 3 without a word", "exit 3\n", failed + "it ended with exit code 3"},
        {"exit code 5 without a word", "exit 5\n", failed + "it ended with exit code 5"},
        {"ended by a signal", "kill -TERM $$\n", failed + "it was ended by signal 15 (Terminated)"},
        {"killed", "kill -KILL $$\n", failed + "it was ended by signal 9 (Killed)"},
        // Shown as text: control characters and bytes that are no UTF-8
        // escaped, characters kept, and only so much of a long line.
        {"control characters and bytes that are no text",
         "printf 'Write error\\033[2J\\001 \\377\\303\\251 end\\n' >&2\nexit 3\n",
         failed + "Write error\\x1b[2J\\x01 \\xff" + QChar(0xE9) + " end"},
        {"a line without end", "head -c 5000 /dev/zero | tr '\\000' a >&2\nexit 3\n",
         failed + QString(300, 'a') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Dialogs().Clear();
        StandInConverter(c.script);
        WriteOldPair();
        GenAll("remote.ccf");
        EXPECT_EQ(MessagesAfterQuestion(), QStringList{c.message + KeptNote("remote")});
        EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
        EXPECT_EQ(testsupport::ReadFile(ccf), "OLD CCF");
        EXPECT_EQ(Names(), (QStringList{"irloom", "remote.ccf", "remote.txt"}));
    }
}

// The converter's report that only its folder's sync failed (exit code 8)
// is no failure: its file is checked and renamed like any other, and the
// program syncs the folder of its own rename.
TEST_F(GenAllTest, AConverterWhoseFolderSyncFailedStillDeliversItsFile) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("\"$REAL\" \"$@\" || exit 1\n"
                     "echo \"$2 was written, but its folder could not be synced to the disk\" >&2\nexit 8\n");
    IrgWindow& w = GenAll("remote.ccf");
    EXPECT_EQ(MessagesAfterQuestion(), QStringList{});
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')");
    EXPECT_TRUE(ccfcheck::Check(Bytes(Path("remote.ccf"))).ok());
}

// A CCF target that cannot be written to (a link into a missing folder) is
// told before anything runs.
TEST_F(GenAllTest, ACcfFileThatCannotBeMadeIsToldBeforeTheConverterRuns) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("touch ran\nexit 0\n");
    ASSERT_TRUE(QFile::link(Path("missing/remote.ccf"), Path("remote.ccf")));
    testsupport::WriteFile(Path("remote.txt"), "OLD LEGEND");
    GenAll("remote.ccf");
    EXPECT_EQ(MessagesAfterQuestion(),
              QStringList{"file '" + Path("remote.ccf") + "' could not be written: No such file or directory" +
                          KeptNote("remote")});
    EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "OLD LEGEND");
    EXPECT_EQ(Names(), (QStringList{"irloom", "remote.ccf", "remote.txt"}));
}

// A temporary file that cannot be removed is named in the box (here the
// converter put a folder with a file in it where its output was to be).
TEST_F(GenAllTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("rm -f \"$2\"\nmkdir \"$2\"\ntouch \"$2/x\"\nexit 2\n");
    GenAll("remote.ccf");
    const QStringList hidden = Hidden();
    ASSERT_EQ(hidden.size(), 1);
    const QString left = Path(hidden[0]);
    EXPECT_EQ(MessagesAfterQuestion(),
              QStringList{"The converter could not make '" + Path("remote.ccf") + "': it ended with exit code 2" +
                          KeptNote("remote") + "; these temporary files could not be removed: " + left + " (" +
                          QString::fromLocal8Bit(std::strerror(EISDIR)) + ")"});
    QDir(left).removeRecursively();
}

// The CCF file made, but the legend cannot take its place (here a folder
// took the legend's name while the converter ran): the message says what
// was made and what was not.
TEST_F(GenAllTest, ALegendThatCannotFollowTheCcfFileIsReported) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    StandInConverter("\"$REAL\" \"$@\" || exit 1\nmkdir remote.txt\n");
    GenAll("remote.ccf");
    EXPECT_EQ(testsupport::Dialogs().Messages(),
              QStringList{"The converter made '" + Path("remote.ccf") + "', but its legend '" + Path("remote.txt") +
                          "' could not take the old one's place: " + QString::fromLocal8Bit(std::strerror(EISDIR))});
    EXPECT_EQ(Names(), (QStringList{"irloom", "remote.ccf", "remote.txt"}));
    EXPECT_TRUE(QFileInfo(Path("remote.txt")).isDir());
    EXPECT_TRUE(ccfcheck::Check(Bytes(Path("remote.ccf"))).ok());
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
    EXPECT_EQ(Names(), QStringList{"irloom"});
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
    ASSERT_TRUE(InstallConverter()) << "the converter built with the program is missing";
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
    ASSERT_TRUE(InstallConverter()) << "the converter built with the program is missing";
    const testsupport::FolderSyncFails folderSyncFails;
    const QString doubt = ", but " + testsupport::FolderSyncFails::Doubt();
    IrgWindow& w = GenAll("codes.txt");
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("codes.txt") + "'" + doubt);
    GenAll("remote.ccf");
    EXPECT_EQ(w.lblError.Caption(), "Gen ALL wrote '" + Path("remote.ccf") + "' (legend '" + Path("remote.txt") + "')" + doubt);
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
}

TEST_F(GenAllTest, FileThatCannotBeWrittenEndsTheRun) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    GenAll("no such folder/codes.ccf");
    const QStringList messages = testsupport::Dialogs().Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("file '" + Path("no such folder/codes.ccf") + "' could not be written"))
        << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(Path("Temp$$.hex")));
    EXPECT_TRUE(IRG().cmdGenAll.Enabled());
}
