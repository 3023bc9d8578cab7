#include "platform/core/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
// Pieces of this size go to the disk at once; a settings file or a gamma
// file is written by one call.
constexpr qsizetype kPieceBytes = 64 * 1024;

QString SystemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString FolderOf(const QString& path) {
    const QString folder = QFileInfo(path).path();
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

bool WriteAll(int fd, const char* bytes, qsizetype n, int* err) {
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, size_t(n));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            *err = done < 0 ? errno : EIO;
            return false;
        }
        bytes += done;
        n -= done;
    }
    return true;
}

// Syncs a folder, so that a rename in it is on the disk. File systems that
// cannot sync a folder say EINVAL; their renames need nothing more.
int SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    if (::fsync(fd) != 0 && errno != EINVAL) err = errno;
    ::close(fd);
    return err;
}
}  // namespace

DurableFile::DurableFile(const QString& path, const QString& tempName) : path_(path), tempName_(tempName) {
    const QFileInfo info(path);
    target_ = path;
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        target_ = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
}

DurableFile::~DurableFile() {
    if (!committed_) Discard();
}

bool DurableFile::Fail(const QString& what, int err) {
    if (error_.isEmpty()) error_ = what.isEmpty() ? SystemText(err) : what + ": " + SystemText(err);
    return false;
}

bool DurableFile::Open() {
    Discard();
    error_.clear();
    committed_ = false;
    const QString folder = FolderOf(target_);
    struct stat old {};
    const bool exists = ::stat(QFile::encodeName(target_).constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return Fail(QString(), EISDIR);
    // Created like any new file (mode 0666 less the umask); an existing
    // file's permissions and owner are taken over below.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        QString name = tempName_;
        if (name.isEmpty())
            name = "." + QFileInfo(target_).fileName() + "." +
                   QString::number(QRandomGenerator::system()->generate(), 36);
        else
            QFile::remove(folder + "/" + name);
        tempPath_ = QFile::encodeName(folder + "/" + name);
        fd_ = ::open(tempPath_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || !tempName_.isEmpty())) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        tempPath_.clear();
        return Fail(QString(), err);
    }
    if (exists) {
        (void)::fchown(fd_, old.st_uid, old.st_gid);  // only root or the owner may; the mode still follows
        (void)::fchmod(fd_, old.st_mode & 07777);
    }
    return true;
}

bool DurableFile::Flush() {
    if (pending_.isEmpty()) return !Failed();
    int err = 0;
    const bool ok = WriteAll(fd_, pending_.constData(), pending_.size(), &err);
    pending_.clear();
    return ok || Fail(QString(), err);
}

bool DurableFile::Write(const QByteArray& bytes) {
    if (Failed()) return false;
    if (fd_ < 0) return Fail(QString(), EBADF);
    pending_ += bytes;
    return pending_.size() < kPieceBytes || Flush();
}

bool DurableFile::Commit() {
    if (fd_ < 0 && !Failed()) Fail(QString(), EBADF);
    if (!Failed()) Flush();
    // Bytes the disk did not take make the sync fail, also when every
    // write before seemed to succeed.
    if (!Failed() && ::fsync(fd_) != 0 && errno != EINVAL) Fail(QString(), errno);
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && !Failed()) Fail(QString(), errno);
    }
    if (!Failed() && ::rename(tempPath_.constData(), QFile::encodeName(target_).constData()) != 0)
        Fail(QString(), errno);
    if (Failed()) {
        Discard();
        return false;
    }
    tempPath_.clear();
    committed_ = true;
    // The new content is in place; a folder that cannot be synced leaves its
    // name at the mercy of a crash, which the caller is told.
    if (const int err = SyncFolder(FolderOf(target_))) return Fail(QStringLiteral("folder not synced"), err);
    return true;
}

void DurableFile::Discard() {
    pending_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.isEmpty()) ::unlink(tempPath_.constData());
    tempPath_.clear();
}

bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error) {
    DurableFile file(path);
    const bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (error) *error = file.ErrorString();
    return ok;
}

bool CopyFileDurably(const QString& from, const QString& to, QString* error) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error) *error = source.errorString();
        return false;
    }
    DurableFile file(to);
    bool ok = file.Open();
    while (ok && !source.atEnd()) {
        const QByteArray piece = source.read(kPieceBytes);
        if (source.error() != QFileDevice::NoError) {
            if (error) *error = source.errorString();
            return false;
        }
        ok = file.Write(piece);
    }
    ok = ok && file.Commit();
    if (error) *error = file.ErrorString();
    return ok;
}

}  // namespace plat
