#include "common/FileSizeLimit.h"
#include "common/TestSupport.h"
#include "platform/core/DurableFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class DurableFileTest : public ::testing::Test {
protected:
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

}  // namespace
