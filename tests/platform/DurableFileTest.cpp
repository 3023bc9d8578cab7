#include "common/FileSizeLimit.h"
#include "common/TestSupport.h"
#include "common/Unprivileged.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Program.h"
#include "platform/core/TempNames.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SyncStep = plat::DurableFile::SyncStep;

QString SystemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

class DurableFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        plat::DurableFile::SetSyncCall({});
        plat::DurableFile::SetLockCall({});
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Everything in the folder, hidden files included: a failed write leaves
    // no temporary file behind.
    QStringList Entries() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Name);
    }
    QTemporaryDir dir_;
};

TEST_F(DurableFileTest, ReplacesTheWholeFileWithTheExactBytes) {
    testsupport::WriteFile(Path("Settings.txt"), QByteArray(5000, 'o'));
    const QByteArray bytes = "SetParameter=Level, B050\r\n\r\nlast\r";
    QString error;
    ASSERT_TRUE(plat::WriteFileDurably(Path("Settings.txt"), bytes, &error)) << error.toStdString();
    EXPECT_EQ(testsupport::ReadFile(Path("Settings.txt")), bytes);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(Entries(), QStringList{"Settings.txt"});
}

TEST_F(DurableFileTest, AFileOfManyPiecesIsWrittenWhole) {
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300 * 1024; ++i) bytes += QByteArray::number(i) + "\r\n";
    plat::DurableFile file(Path("big.hex"));
    ASSERT_TRUE(file.Open());
    for (qsizetype at = 0; at < bytes.size(); at += 1000) ASSERT_TRUE(file.Write(bytes.mid(at, 1000)));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(testsupport::ReadFile(Path("big.hex")), bytes);
}

// A full disk: with Qt 6.4's QSaveFile a file smaller than its buffer
// became empty and commit() still said it was saved.
TEST_F(DurableFileTest, AWriteThatDoesNotReachTheDiskKeepsTheOldFileAndSaysWhy) {
    const QByteArray old = "the user's last good file\r\n";
    for (const qsizetype size : {qsizetype(200), qsizetype(70 * 1024), qsizetype(400 * 1024)}) {
        SCOPED_TRACE(size);
        testsupport::WriteFile(Path("kept.txt"), old);
        QString error;
        bool written;
        {
            testsupport::FileSizeLimit limit(100);
            written = plat::WriteFileDurably(Path("kept.txt"), QByteArray(size, 'n'), &error);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_EQ(testsupport::ReadFile(Path("kept.txt")), old);
        EXPECT_EQ(Entries(), QStringList{"kept.txt"});
    }
}

TEST_F(DurableFileTest, AFailedWriteIsRememberedAndNothingIsReplaced) {
    testsupport::WriteFile(Path("list.yrl"), "old\r\n");
    plat::DurableFile file(Path("list.yrl"));
    ASSERT_TRUE(file.Open());
    {
        testsupport::FileSizeLimit limit(10);
        EXPECT_FALSE(file.Write(QByteArray(128 * 1024, 'x')));
    }
    // Room again, but the file already lacks bytes.
    EXPECT_FALSE(file.Write("more"));
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(file.Failed());
    EXPECT_EQ(testsupport::ReadFile(Path("list.yrl")), "old\r\n");
    EXPECT_EQ(Entries(), QStringList{"list.yrl"});
}

TEST_F(DurableFileTest, AnUncommittedFileLeavesNothingBehind) {
    testsupport::WriteFile(Path("a.gma"), "old");
    {
        plat::DurableFile file(Path("a.gma"));
        ASSERT_TRUE(file.Open());
        file.Write("new");
    }
    EXPECT_EQ(testsupport::ReadFile(Path("a.gma")), "old");
    EXPECT_EQ(Entries(), QStringList{"a.gma"});
}

TEST_F(DurableFileTest, AFolderThatIsMissingIsReported) {
    QString error;
    EXPECT_FALSE(plat::WriteFileDurably(Path("no/such/folder/x.txt"), "x", &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_FALSE(plat::WriteFileDurably(dir_.path(), "x", &error));  // a folder is no file
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EISDIR)));
}

TEST_F(DurableFileTest, KeepsTheModeOfTheFileItReplacesAndLinksStay) {
    testsupport::WriteFile(Path("ZIVO.ini"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("ZIVO.ini")).constData(), 0640), 0);
    ASSERT_TRUE(plat::WriteFileDurably(Path("ZIVO.ini"), "new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("ZIVO.ini")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file is made as any other: 0666 less the umask.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(plat::WriteFileDurably(Path("fresh.txt"), "x"));
    ::umask(mask);
    ASSERT_EQ(::stat(QFile::encodeName(Path("fresh.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    ASSERT_TRUE(QFile::link(Path("ZIVO.ini"), Path("link.ini")));
    ASSERT_TRUE(plat::WriteFileDurably(Path("link.ini"), "through the link"));
    EXPECT_TRUE(QFileInfo(Path("link.ini")).isSymLink());
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "through the link");
}

// The file's own sync comes before the rename, when the file holds all of
// its content and the old file is still in place; without it a crash could
// leave the new name on an empty or partial file.
TEST_F(DurableFileTest, TheContentIsSyncedWholeBeforeTheRename) {
    // Less than one piece (ZIVO.ini, Settings.txt: the last bytes go out
    // only when the file is completed) and more than one.
    for (const qsizetype size : {qsizetype(300), qsizetype(100 * 1024)})
    for (const QString& tempName : {QString(), QStringLiteral("ZIVO.new")}) {
        SCOPED_TRACE(tempName.toStdString() + ", " + std::to_string(size) + " bytes");
        const QByteArray bytes(size, 'n');
        testsupport::WriteFile(Path("ZIVO.ini"), "old");
        int contentSyncs = 0;
        int folderSyncs = 0;
        plat::DurableFile::SetSyncCall([&](SyncStep step, int fd) {
            struct stat st {};
            EXPECT_EQ(::fstat(fd, &st), 0);
            if (step == SyncStep::Content) {
                ++contentSyncs;
                EXPECT_EQ(st.st_size, bytes.size()) << "synced before every byte was written";
                EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "old") << "synced after the rename";
            } else {
                ++folderSyncs;
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), bytes) << "folder synced before the rename";
            }
            return ::fsync(fd) == 0 ? 0 : errno;
        });
        plat::DurableFile file(Path("ZIVO.ini"), tempName);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(bytes));
        ASSERT_TRUE(file.Commit());
        EXPECT_TRUE(file.FolderSynced());
        EXPECT_EQ(contentSyncs, 1);
        EXPECT_EQ(folderSyncs, 1);
        EXPECT_EQ(Entries(), QStringList{"ZIVO.ini"});
    }
}

// A folder that cannot be synced after the rename: the new file is in place
// and the caller is told so, with the reason, never that the old file stays.
TEST_F(DurableFileTest, AFolderSyncThatFailsAfterTheRenameSaysTheNewFileIsInPlace) {
    plat::DurableFile::SetSyncCall([](SyncStep step, int fd) {
        if (step == SyncStep::Folder) return EIO;
        return ::fsync(fd) == 0 ? 0 : errno;
    });
    testsupport::WriteFile(Path("Settings.txt"), "old");
    plat::DurableFile file(Path("Settings.txt"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("new"));
    EXPECT_TRUE(file.Commit());
    EXPECT_TRUE(file.Replaced());
    EXPECT_FALSE(file.FolderSynced());
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ(file.ErrorString(), SystemText(EIO));
    EXPECT_EQ(testsupport::ReadFile(Path("Settings.txt")), "new");

    QString error;
    EXPECT_TRUE(plat::WriteFileDurably(Path("Settings.txt"), "newer", &error));
    EXPECT_EQ(error, SystemText(EIO));
    EXPECT_TRUE(plat::CopyFileDurably(Path("Settings.txt"), Path("copy.txt"), &error));
    EXPECT_EQ(error, SystemText(EIO));
    EXPECT_EQ(testsupport::ReadFile(Path("copy.txt")), "newer");
    EXPECT_EQ(Entries(), (QStringList{"Settings.txt", "copy.txt"}));
}

TEST_F(DurableFileTest, AContentSyncThatFailsKeepsTheOldFile) {
    plat::DurableFile::SetSyncCall([](SyncStep step, int) { return step == SyncStep::Content ? EIO : 0; });
    for (const QString& tempName : {QString(), QStringLiteral("ZIVO.new")}) {
        testsupport::WriteFile(Path("ZIVO.ini"), "old");
        plat::DurableFile file(Path("ZIVO.ini"), tempName);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new"));
        EXPECT_FALSE(file.Commit());
        EXPECT_FALSE(file.Replaced());
        EXPECT_EQ(file.ErrorString(), SystemText(EIO));
        EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "old");
        EXPECT_EQ(Entries(), QStringList{"ZIVO.ini"});
    }
}

// Two writers of one file at once, in either order of their ends: each
// writes a file of its own, and each rename puts its own text in place.
TEST_F(DurableFileTest, TwoWritersOfOneFileEachPutTheirOwnTextInPlace) {
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "first ends first" : "second ends first");
        testsupport::WriteFile(Path("list.yrl"), "old");
        plat::DurableFile a(Path("list.yrl"));
        plat::DurableFile b(Path("list.yrl"));
        ASSERT_TRUE(a.Open());
        ASSERT_TRUE(b.Open());
        ASSERT_TRUE(a.Write("text of A"));
        ASSERT_TRUE(b.Write("text of B"));
        plat::DurableFile& early = firstEndsFirst ? a : b;
        plat::DurableFile& late = firstEndsFirst ? b : a;
        const QByteArray earlyText = firstEndsFirst ? "text of A" : "text of B";
        const QByteArray lateText = firstEndsFirst ? "text of B" : "text of A";
        ASSERT_TRUE(early.Commit());
        EXPECT_EQ(testsupport::ReadFile(Path("list.yrl")), earlyText);
        ASSERT_TRUE(late.Commit());
        EXPECT_EQ(testsupport::ReadFile(Path("list.yrl")), lateText);
        EXPECT_EQ(Entries(), QStringList{"list.yrl"});
    }
}

// A fixed temporary name: the first writer holds it until its rename; a
// second one, in this program or another, is refused and says so, and
// removes nothing of the first one's.
TEST_F(DurableFileTest, AFixedTemporaryNameKeepsASecondWriterOut) {
    const QString busy = "'ZIVO.new' is held by another writer";
    testsupport::WriteFile(Path("ZIVO.ini"), "old");
    plat::DurableFile a(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(a.Write("text of A"));
    plat::DurableFile b(Path("ZIVO.ini"), "ZIVO.new");
    EXPECT_FALSE(b.Open());
    EXPECT_EQ(b.ErrorString(), busy);
    EXPECT_FALSE(b.Commit());
    b.Discard();
    // A second writer that comes while the first syncs its content, the
    // last moment before its rename.
    bool triedDuringCommit = false;
    plat::DurableFile::SetSyncCall([&](SyncStep step, int fd) {
        if (step == SyncStep::Content && !triedDuringCommit) {
            triedDuringCommit = true;
            plat::DurableFile c(Path("ZIVO.ini"), "ZIVO.new");
            EXPECT_FALSE(c.Open());
            EXPECT_EQ(c.ErrorString(), busy);
        }
        return ::fsync(fd) == 0 ? 0 : errno;
    });
    EXPECT_TRUE(a.Commit());
    EXPECT_TRUE(triedDuringCommit);
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "text of A");
    EXPECT_EQ(Entries(), QStringList{"ZIVO.ini"});

    // Once the first is done, the name is free again.
    plat::DurableFile d(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(d.Open());
    ASSERT_TRUE(d.Write("text of D"));
    ASSERT_TRUE(d.Commit());
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "text of D");
}

TEST_F(DurableFileTest, AFixedTemporaryNameHeldByAnotherProgramIsLeftAlone) {
    testsupport::WriteFile(Path("ZIVO.ini"), "old");
    const QByteArray fixed = QFile::encodeName(Path("ZIVO.new"));
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        // Only system calls between fork and _exit: the other writer holds
        // the name as ours does, with a lock, and writes its text.
        const int fd = ::open(fixed.constData(), O_WRONLY | O_CREAT, 0644);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(fd, "text of B", 9) == 9;
        char c = held ? 'y' : 'n';
        (void)::write(ready[1], &c, 1);
        (void)::read(done[0], &c, 1);
        ::_exit(0);
    }
    ASSERT_GT(writer, 0);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    plat::DurableFile a(Path("ZIVO.ini"), "ZIVO.new");
    EXPECT_FALSE(a.Open());
    EXPECT_EQ(a.ErrorString(), "'ZIVO.new' is held by another writer");
    a.Discard();
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.new")), "text of B");
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "old");
    (void)::write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    // The other program has gone: what it left is a stale file now.
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(a.Write("text of A"));
    ASSERT_TRUE(a.Commit());
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "text of A");
    EXPECT_EQ(Entries(), QStringList{"ZIVO.ini"});
}

// The program's end from inside a wait does not return through the code
// that writes: its temporary files are removed all the same.
TEST_F(DurableFileTest, TheProgramsEndRemovesTheTemporaryFilesStillOpen) {
    testsupport::WriteFile(Path("ZIVO.ini"), "old");
    testsupport::WriteFile(Path("Settings.txt"), "old");
    plat::DurableFile ini(Path("ZIVO.ini"), "ZIVO.new");
    plat::DurableFile settings(Path("Settings.txt"));
    plat::DurableFile done(Path("done.txt"));
    ASSERT_TRUE(ini.Open() && settings.Open() && done.Open());
    ASSERT_TRUE(ini.Write("new") && settings.Write("new") && done.Write("new"));
    ASSERT_TRUE(settings.Complete());
    ASSERT_TRUE(done.Commit());
    EXPECT_EQ(Entries().size(), 5);
    plat::DurableFile::DiscardAll();
    EXPECT_EQ(Entries(), (QStringList{"Settings.txt", "ZIVO.ini", "done.txt"}));
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "old");
    EXPECT_EQ(testsupport::ReadFile(Path("Settings.txt")), "old");
    EXPECT_EQ(testsupport::ReadFile(Path("done.txt")), "new");
}

TEST_F(DurableFileTest, AFixedTemporaryNameIsUsedAndGone) {
    testsupport::WriteFile(Path("ZIVO.new"), "left over from a crash");
    plat::DurableFile file(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.new")), "");  // the stale one was removed
    ASSERT_TRUE(file.Write("[SYSTEM]\r\n"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Entries(), QStringList{"ZIVO.ini"});
}

TEST_F(DurableFileTest, CopyKeepsTheTargetWhenTheCopyFails) {
    testsupport::WriteFile(Path("FileList.yrl"), QByteArray(2000, 'p'));
    testsupport::WriteFile(Path("saved.yrl"), "old list\r\n");
    QString error;
    {
        testsupport::FileSizeLimit limit(1000);
        EXPECT_FALSE(plat::CopyFileDurably(Path("FileList.yrl"), Path("saved.yrl"), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testsupport::ReadFile(Path("saved.yrl")), "old list\r\n");
    EXPECT_FALSE(plat::CopyFileDurably(Path("missing.yrl"), Path("saved.yrl"), &error));
    EXPECT_EQ(testsupport::ReadFile(Path("saved.yrl")), "old list\r\n");
    ASSERT_TRUE(plat::CopyFileDurably(Path("FileList.yrl"), Path("saved.yrl"), &error));
    EXPECT_EQ(testsupport::ReadFile(Path("saved.yrl")), QByteArray(2000, 'p'));
}

// A name that another writer of the fixed name took over is left to it:
// the first writer's Discard removes only its own file.
TEST_F(DurableFileTest, DiscardLeavesAFixedNameThatIsNoLongerThisWritersFile) {
    testsupport::WriteFile(Path("ZIVO.ini"), "old");
    plat::DurableFile a(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(a.Write("text of A"));
    // Its file goes (a user cleaning up, another program), and a second
    // writer makes and holds a new one under the name.
    ASSERT_TRUE(QFile::remove(Path("ZIVO.new")));
    plat::DurableFile b(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(b.Open());
    ASSERT_TRUE(b.Write("text of B"));
    EXPECT_TRUE(a.Discard());
    EXPECT_TRUE(QFile::exists(Path("ZIVO.new"))) << "the first writer removed the second one's file";
    ASSERT_TRUE(b.Commit());
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "text of B");
    EXPECT_EQ(Entries(), QStringList{"ZIVO.ini"});
}

// The writer that holds the fixed name renames it over ZIVO.ini between a
// second writer's open and its lock: the file the second one then locks is
// ZIVO.ini itself, which it must not take for its temporary file (emptied,
// it would lose the first one's text).
TEST_F(DurableFileTest, ALockTakenOnAFileRenamedMeanwhileIsNotUsed) {
    testsupport::WriteFile(Path("ZIVO.ini"), "old");
    plat::DurableFile first(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(first.Write("text of the first"));
    int locks = 0;
    plat::DurableFile::SetLockCall([&](int fd) {
        if (++locks == 1) {
            EXPECT_TRUE(first.Commit());  // the holder finishes now
        }
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    });
    plat::DurableFile second(Path("ZIVO.ini"), "ZIVO.new");
    ASSERT_TRUE(second.Open());
    EXPECT_GE(locks, 2) << "the name was not looked at again after the lock";
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "text of the first");
    ASSERT_TRUE(second.Write("text of the second"));
    ASSERT_TRUE(second.Commit());
    EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "text of the second");
    EXPECT_EQ(Entries(), QStringList{"ZIVO.ini"});
}

// A folder or a link under the fixed name is somebody's: it is neither used
// nor removed, and the writer says what stands in the way.
TEST_F(DurableFileTest, AFolderOrLinkUnderTheFixedNameIsLeftAndNamed) {
    testsupport::WriteFile(Path("ZIVO.ini"), "old");
    testsupport::WriteFile(Path("elsewhere.txt"), "somebody's");
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString error;
    } cases[] = {
        {"folder", [this] { ASSERT_TRUE(QDir().mkdir(Path("ZIVO.new"))); }, "'ZIVO.new' is a folder, not a file"},
        {"link", [this] { ASSERT_TRUE(QFile::link(Path("elsewhere.txt"), Path("ZIVO.new"))); },
         "'ZIVO.new' is a symbolic link, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        plat::DurableFile file(Path("ZIVO.ini"), "ZIVO.new");
        EXPECT_FALSE(file.Open());
        EXPECT_TRUE(file.TempNameBlocked());
        EXPECT_EQ(file.ErrorString(), c.error);
        file.Discard();
        EXPECT_TRUE(QFileInfo(Path("ZIVO.new")).exists() || QFileInfo(Path("ZIVO.new")).isSymLink());
        EXPECT_EQ(testsupport::ReadFile(Path("ZIVO.ini")), "old");
        EXPECT_EQ(testsupport::ReadFile(Path("elsewhere.txt")), "somebody's");
        QDir().rmdir(Path("ZIVO.new"));
        QFile::remove(Path("ZIVO.new"));
    }
}

// A temporary name carries its owner's process number and start time, and
// is hidden beside its target: no name a user gives a file is ever taken.
TEST_F(DurableFileTest, ATemporaryNameTellsItsOwner) {
    testsupport::WriteFile(Path("Temp$$.hex"), "the user's own file");
    plat::DurableFile file(Path("Temp$$.hex"));
    ASSERT_TRUE(file.Open());
    const QString name = QFileInfo(file.TempPath()).fileName();
    EXPECT_TRUE(name.startsWith(".Temp$$.hex.zivo-" + QString::number(::getpid()) + "-")) << name.toStdString();
    qint64 pid = 0;
    quint64 start = 0;
    ASSERT_TRUE(plat::TempNameOwner(name, &pid, &start));
    EXPECT_EQ(pid, ::getpid());
    EXPECT_EQ(start, plat::OwnStartTime());
    EXPECT_GT(start, 0u);
    EXPECT_TRUE(plat::OwnerRuns(pid, start));
    file.Discard();
    EXPECT_EQ(Entries(), QStringList{"Temp$$.hex"});
    for (const char* notOurs : {"Temp$$.hex", ".Temp$$.hex.kqm4c6", ".a.zivo-12-34", ".a.zivo--1-2-x", "a.zivo-12-34-x"})
        EXPECT_FALSE(plat::TempNameOwner(notOurs, &pid, &start)) << notOurs;
}

namespace {
// A process's start time as /proc tells it (0 when it cannot be read).
quint64 StartTimeOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2).split(' ').value(19).toULongLong();
}

// The number of a process that has ended, and its start time while it ran.
qint64 EndedProcess(quint64* startTime) {
    int ready[2];
    if (::pipe(ready) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        char c = 0;
        (void)!::read(ready[0], &c, 1);
        ::_exit(0);
    }
    *startTime = StartTimeOf(child);
    (void)!::write(ready[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

// A writer of `target` forked from this process after it read its own start
// time, in a later clock tick than its start: it runs, its file half
// written, until this ends.
class ForkedWriter {
public:
    explicit ForkedWriter(const QString& target) {
        (void)plat::OwnStartTime();
        // Two ticks of the clock the start times count in, so that the
        // child's differs from this process's.
        ::usleep(useconds_t(2 * 1000000 / ::sysconf(_SC_CLK_TCK)));
        if (::pipe(toChild_) != 0 || ::pipe(fromChild_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            plat::DurableFile file(target);
            const QByteArray name =
                file.Open() && file.Write("half a file") ? QFile::encodeName(QFileInfo(file.TempPath()).fileName()) : "";
            (void)!::write(fromChild_[1], name.constData(), size_t(name.size()));
            ::close(fromChild_[1]);
            char c = 0;
            (void)!::read(toChild_[0], &c, 1);
            ::_exit(0);
        }
        ::close(fromChild_[1]);
        QByteArray name;
        char buffer[512];
        for (ssize_t n; (n = ::read(fromChild_[0], buffer, sizeof buffer)) > 0;) name.append(buffer, n);
        tempName_ = QFile::decodeName(name);
    }
    ~ForkedWriter() {
        if (pid_ > 0) {
            (void)!::write(toChild_[1], "x", 1);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {toChild_[0], toChild_[1], fromChild_[0]}) ::close(fd);
    }
    pid_t Pid() const { return pid_; }
    QString TempName() const { return tempName_; }

private:
    int toChild_[2] = {-1, -1};
    int fromChild_[2] = {-1, -1};
    pid_t pid_ = -1;
    QString tempName_;
};
}  // namespace

// What a killed run left (the process gone, or its number now another
// process's) is removed by the next writer of the same file and by a sweep
// of the folder; the files of a writer that still runs (also one that could
// not read its start time, and a child forked from one), and every name that
// is not one of ours, stay.
TEST_F(DurableFileTest, LeftoversOfAKilledRunGoAndThoseOfARunningWriterStay) {
    // A writer forked from this one, which still runs: its file carries its
    // own start time, not the one its parent had read.
    const ForkedWriter child(Path("Settings.txt"));
    ASSERT_NE(StartTimeOf(child.Pid()), plat::OwnStartTime()) << "the child started in the parent's tick";
    qint64 childPid = 0;
    quint64 childStart = 0;
    ASSERT_TRUE(plat::TempNameOwner(child.TempName(), &childPid, &childStart)) << child.TempName().toStdString();
    EXPECT_EQ(childPid, child.Pid());
    EXPECT_EQ(childStart, StartTimeOf(child.Pid()));
    quint64 endedStart = 0;
    const qint64 ended = EndedProcess(&endedStart);
    ASSERT_GT(ended, 0);
    ASSERT_FALSE(plat::OwnerRuns(ended, endedStart));
    // A writer killed in the middle of its file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t killed = ::fork();
    if (killed == 0) {
        plat::DurableFile file(Path("Settings.txt"));
        const bool open = file.Open() && file.Write("half a file") && file.Complete();
        (void)!::write(ready[1], open ? "y" : "n", 1);
        ::raise(SIGKILL);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ::waitpid(killed, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    const QString own = QString::number(::getpid());
    const QString ownStart = QString::number(plat::OwnStartTime());
    const QStringList gone{".Settings.txt.zivo-" + QString::number(ended) + "-" + QString::number(endedStart) + "-a1",
                           // this process's number, but another start time: its owner is gone
                           ".Settings.txt.zivo-" + own + "-" + QString::number(plat::OwnStartTime() + 1) + "-b2",
                           // an ended process, its start time unknown
                           ".Settings.txt.zivo-" + QString::number(ended) + "-0-e5"};
    // A file named for the ended owner but last written before it started is
    // none of its files: a user's own, named alike.
    const QString older = ".Settings.txt.zivo-" + QString::number(ended) + "-" + QString::number(endedStart) + "-g7";
    const QStringList kept{".Settings.txt.zivo-" + own + "-" + ownStart + "-c3",  // a writer that runs
                           ".Settings.txt.zivo-" + own + "-0-f6",  // one that runs, its start time unknown
                           "Temp$$.hex", ".Settings.txt.kqm4c6", "Settings.txt.zivo-1-1-x", older};
    for (const QString& name : gone + kept) testsupport::WriteFile(Path(name), "x");
    const struct timeval longAgo[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
    ASSERT_EQ(::utimes(QFile::encodeName(Path(older)).constData(), longAgo), 0);
    const QString otherFile = ".t.txt.zivo-" + QString::number(ended) + "-" + QString::number(endedStart) + "-d4";
    testsupport::WriteFile(Path(otherFile), "x");
    QStringList before = Entries();
    ASSERT_EQ(before.size(), gone.size() + kept.size() + 3) << "a forked writer left no file";

    plat::DurableFile next(Path("Settings.txt"));
    ASSERT_TRUE(next.Open());
    next.Discard();
    QStringList expected = kept;
    expected << child.TempName();
    expected << otherFile;  // another file's leftovers wait for its own writer, or the start's sweep
    expected.sort();
    EXPECT_EQ(Entries(), expected);

    EXPECT_EQ(plat::SweepLeftovers(dir_.path()), 1);
    expected.removeAll(otherFile);
    EXPECT_EQ(Entries(), expected);
}

// What another program wrote under the temporary name (replacing the file
// there by one of its own, as the converter does) is read, never taken over:
// neither it nor its mode changes, and the target stays as it was until the
// caller writes the bytes itself. Only a regular file of its own is read: no
// file, a hard link to a file elsewhere, a symbolic link, a folder, a FIFO
// or more bytes than the caller expects is refused, and says so.
TEST_F(DurableFileTest, WhatAHelperWroteIsReadFromAFileOfItsOwnOnly) {
    testsupport::WriteFile(Path("remote.ccf"), "old");
    testsupport::WriteFile(Path("user.ccf"), "the user's");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("user.ccf")).constData(), 0600), 0);
    plat::DurableFile file(Path("remote.ccf"));
    ASSERT_TRUE(file.OpenForHelper());
    const QString temp = file.TempPath();
    EXPECT_TRUE(QFileInfo(temp).isWritable()) << "the helper could not write it";
    // The helper's own file, renamed over the temporary name.
    testsupport::WriteFile(Path("helper.part"), "new content");
    ASSERT_EQ(::rename(QFile::encodeName(Path("helper.part")).constData(), QFile::encodeName(temp).constData()), 0);
    QByteArray bytes;
    ASSERT_TRUE(file.ReadHelperContent(100, &bytes)) << file.ErrorString().toStdString();
    EXPECT_EQ(bytes, "new content");
    EXPECT_TRUE(file.Discard());
    EXPECT_EQ(testsupport::ReadFile(Path("remote.ccf")), "old");
    EXPECT_EQ(Entries(), (QStringList{"remote.ccf", "user.ccf"}));

    const struct {
        const char* what;
        std::function<void(const QString&)> helper;
        QString why;
    } faults[] = {
        {"the helper removed the file", [](const QString& t) { QFile::remove(t); }, SystemText(ENOENT)},
        {"a hard link to the user's file",
         [this](const QString& t) {
             QFile::remove(t);
             ASSERT_EQ(::link(QFile::encodeName(Path("user.ccf")).constData(), QFile::encodeName(t).constData()), 0);
         },
         "the file under its temporary name has 2 names: it is a hard link to a file elsewhere"},
        {"a symbolic link to it",
         [this](const QString& t) {
             QFile::remove(t);
             QFile::link(Path("user.ccf"), t);
         },
         "a symbolic link stands under its temporary name"},
        {"a folder in its place",
         [](const QString& t) {
             QFile::remove(t);
             QDir().mkdir(t);
         },
         "what stands under its temporary name is no regular file"},
        {"a FIFO in its place",
         [](const QString& t) {
             QFile::remove(t);
             ASSERT_EQ(::mkfifo(QFile::encodeName(t).constData(), 0600), 0);
         },
         "what stands under its temporary name is no regular file"},
        {"more than expected", [](const QString& t) { testsupport::WriteFile(t, QByteArray(101, 'x')); },
         "the file under its temporary name holds more than the 100 bytes it may"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        plat::DurableFile again(Path("remote.ccf"));
        ASSERT_TRUE(again.OpenForHelper());
        const QString temp = again.TempPath();
        f.helper(temp);
        EXPECT_FALSE(again.ReadHelperContent(100, &bytes));
        EXPECT_EQ(again.ErrorString(), f.why);
        EXPECT_TRUE(bytes.isEmpty());
        again.Discard();
        QDir().rmdir(temp);
        EXPECT_EQ(testsupport::ReadFile(Path("remote.ccf")), "old");
        EXPECT_EQ(testsupport::ReadFile(Path("user.ccf")), "the user's");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(Path("user.ccf")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(Entries(), (QStringList{"remote.ccf", "user.ccf"}));
    }
}

// A writer's lock on the file it replaces, for its whole run: a second
// writer, in this program or another, is refused while it is held, also
// through a link to the file; released, the lock's file goes and the next
// writer takes it. A lock taken on a name its holder removed meanwhile is
// not used. The program's end releases what is still held.
TEST_F(DurableFileTest, AWritersLockRefusesASecondWriterUntilItIsReleased) {
    plat::WriterLock first(Path("remote.ccf"));
    ASSERT_TRUE(first.Acquire()) << first.ErrorString().toStdString();
    EXPECT_EQ(first.LockPath(), Path(".remote.ccf.zivo-lock"));
    plat::WriterLock second(Path("remote.ccf"));
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.HeldByAnotherWriter());
    EXPECT_EQ(second.ErrorString(), "'" + first.LockPath() + "' is held by another writer");
    ASSERT_TRUE(QFile::link(Path("remote.ccf"), Path("link.ccf")));
    plat::WriterLock throughLink(Path("link.ccf"));
    EXPECT_FALSE(throughLink.Acquire());
    const int other = ::open(QFile::encodeName(first.LockPath()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "another program could take it";
    ::close(other);
    first.Release();
    EXPECT_EQ(Entries(), QStringList{"link.ccf"}) << "the lock's file stays";

    // The holder releases between the next writer's open and its lock.
    ASSERT_TRUE(first.Acquire());
    int locks = 0;
    plat::DurableFile::SetLockCall([&](int fd) {
        if (++locks == 1) first.Release();
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    });
    ASSERT_TRUE(second.Acquire());
    EXPECT_GE(locks, 2) << "the name was not looked at again after the lock";
    EXPECT_TRUE(QFile::exists(second.LockPath())) << "held on a file that has no name";
    plat::DurableFile::SetLockCall({});
    EXPECT_FALSE(throughLink.Acquire());
    plat::WriterLock::ReleaseAll();
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(throughLink.Acquire());
    throughLink.Release();
    EXPECT_EQ(Entries(), QStringList{"link.ccf"});
}

// Files that belong together are renamed as one set. A writer killed between
// two of the renames (here right after the first) leaves a note in the
// program folder, and the next look tells that the files do not match, once;
// a set that was renamed whole is no news, and a running writer's note is
// left alone.
TEST_F(DurableFileTest, ASetKilledBetweenItsRenamesIsFoundAndToldOnce) {
    plat::SetProgramFolder(dir_.path());
    testsupport::WriteFile(Path("remote.ccf"), "old ccf");
    testsupport::WriteFile(Path("remote.txt"), "old legend");
    const pid_t killed = ::fork();
    if (killed == 0) {
        plat::DurableFile::SetSyncCall([](SyncStep step, int fd) {
            if (step == SyncStep::Folder) ::raise(SIGKILL);
            return ::fsync(fd) == 0 ? 0 : errno;
        });
        plat::DurableFile ccf(Path("remote.ccf")), legend(Path("remote.txt"));
        const bool written = ccf.Open() && ccf.Write("new ccf") && legend.Open() && legend.Write("new legend");
        if (written) plat::CommitSet({&ccf, &legend}, "Gen ALL");
        ::_exit(3);
    }
    ASSERT_GT(killed, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_EQ(testsupport::ReadFile(Path("remote.ccf")), "new ccf");
    ASSERT_EQ(testsupport::ReadFile(Path("remote.txt")), "old legend");

    EXPECT_EQ(plat::InterruptedSets(Path("other.ccf")), QStringList{}) << "another file's set";
    EXPECT_EQ(plat::InterruptedSets(Path("remote.ccf")),
              QStringList{"Gen ALL was stopped before it had replaced all of '" + Path("remote.ccf") + "' and '" +
                          Path("remote.txt") + "', which belong together: '" + Path("remote.ccf") + "' is new, but '" +
                          Path("remote.txt") + "' is not, so they do not match"});
    EXPECT_EQ(plat::InterruptedSets(), QStringList{}) << "told twice";

    // A set renamed whole; while it is renamed, its note is there and is
    // nobody's news.
    plat::DurableFile ccf(Path("remote.ccf")), legend(Path("remote.txt"));
    ASSERT_TRUE(ccf.Open() && ccf.Write("newer ccf") && legend.Open() && legend.Write("newer legend"));
    QStringList notes, toldMeanwhile;
    plat::DurableFile::SetSyncCall([&](SyncStep step, int fd) {
        if (step == SyncStep::Folder) {
            notes = Entries().filter(QRegularExpression("^\\.files-being-replaced\\.zivo-"));
            toldMeanwhile += plat::InterruptedSets();
        }
        return ::fsync(fd) == 0 ? 0 : errno;
    });
    EXPECT_TRUE(plat::CommitSet({&ccf, &legend}, "Gen ALL"));
    EXPECT_EQ(notes.size(), 1) << "no note while the set was renamed";
    EXPECT_EQ(toldMeanwhile, QStringList{});
    EXPECT_EQ(testsupport::ReadFile(Path("remote.ccf")), "newer ccf");
    EXPECT_EQ(testsupport::ReadFile(Path("remote.txt")), "newer legend");
    EXPECT_EQ(plat::InterruptedSets(), QStringList{});
    plat::SweepLeftovers(dir_.path());  // the killed writer's legend
    EXPECT_EQ(Entries(), (QStringList{"remote.ccf", "remote.txt"}));
}

// A temporary file that cannot be removed (its folder turned read-only) is
// named, not passed over in silence.
TEST_F(DurableFileTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
    testsupport::GiveToUser(dir_.path());
    testsupport::AsUnprivilegedUser([this] {
        plat::DurableFile file(Path("remote.txt"));
        ASSERT_TRUE(file.Open());
        const QString temp = file.TempPath();
        testsupport::SetMode(dir_.path(), 0555);
        EXPECT_FALSE(file.Discard());
        EXPECT_EQ(file.LeftBehind(), temp + " (" + SystemText(EACCES) + ")");
        testsupport::SetMode(dir_.path(), 0755);
        EXPECT_TRUE(QFile::remove(temp));
    });
}

}  // namespace
