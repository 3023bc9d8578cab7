#include "platform/core/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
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

DurableFile::SyncCall& SyncOverride() {
    static DurableFile::SyncCall call;
    return call;
}

// 0, or why the sync failed. File systems that cannot sync (a folder, on
// some of them) say EINVAL; their writes need nothing more.
int Sync(DurableFile::SyncStep step, int fd) {
    if (SyncOverride()) return SyncOverride()(step, fd);
    if (::fsync(fd) == 0 || errno == EINVAL) return 0;
    return errno;
}

// Syncs a folder, so that a rename in it is on the disk.
int SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = Sync(DurableFile::SyncStep::Folder, fd);
    ::close(fd);
    return err;
}

// Whether the name still leads to the open file (a writer that held it may
// have renamed or removed it meanwhile).
bool NamesFile(const QByteArray& path, int fd) {
    struct stat byName {}, byFd {};
    return ::lstat(path.constData(), &byName) == 0 && ::fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev &&
           byName.st_ino == byFd.st_ino;
}

// The temporary files still open, for the program's end.
std::mutex g_liveMutex;
std::set<DurableFile*>& Live() {
    static auto* live = new std::set<DurableFile*>;  // outlives every static that holds a file
    return *live;
}

void DiscardAllAtExit() { DurableFile::DiscardAll(); }

void Register(DurableFile* file) {
    static const bool atExit = std::atexit(DiscardAllAtExit) == 0;
    (void)atExit;
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    Live().insert(file);
}

void Unregister(DurableFile* file) {
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    Live().erase(file);
}
}  // namespace

void DurableFile::SetSyncCall(SyncCall call) { SyncOverride() = std::move(call); }

void DurableFile::DiscardAll() {
    std::set<DurableFile*> live;
    {
        const std::lock_guard<std::mutex> lock(g_liveMutex);
        live = Live();
    }
    for (DurableFile* file : live) file->Discard();
}

QString NotSyncedNote(const QString& error) {
    return "its folder could not be synced to the disk (" + error + "), so a crash of the system may still lose it";
}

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

// The fixed name is locked before anything is written to it. A file under
// the name that no writer holds was left by one that ended without
// finishing: its content is dropped (or, where it may not be written, the
// file is removed) and the name used again.
bool DurableFile::OpenFixedName(const QByteArray& path) {
    const QString busy = "'" + tempName_ + "' is held by another writer";
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        const bool leftReadOnly = fd < 0 && errno == EACCES;
        if (leftReadOnly) {
            fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return Fail(QString(), EACCES);  // the folder itself may not be written
        }
        if (fd < 0) return Fail(QString(), errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err != EWOULDBLOCK) return Fail(QString(), err);
            error_ = busy;
            heldByAnother_ = true;
            return false;
        }
        if (!NamesFile(path, fd)) {
            ::close(fd);
            continue;
        }
        if (leftReadOnly) {
            const int err = ::unlink(path.constData()) == 0 ? 0 : errno;
            ::close(fd);
            if (err) return Fail(QString(), err);
            continue;
        }
        if (::ftruncate(fd, 0) != 0) {
            const int err = errno;
            ::close(fd);
            return Fail(QString(), err);
        }
        // The lock lives as long as one descriptor of the open file does:
        // this one keeps it from the close of the written file to the rename.
        lockFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ < 0) {
            const int err = errno;
            ::close(fd);
            return Fail(QString(), err);
        }
        fd_ = fd;
        tempPath_ = path;
        return true;
    }
    error_ = busy;
    heldByAnother_ = true;
    return false;
}

bool DurableFile::Open() {
    Discard();
    error_.clear();
    committed_ = false;
    complete_ = false;
    heldByAnother_ = false;
    const QString folder = FolderOf(target_);
    struct stat old {};
    const bool exists = ::stat(QFile::encodeName(target_).constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return Fail(QString(), EISDIR);
    // Created like any new file (mode 0666 less the umask); an existing
    // file's permissions and owner are taken over below.
    if (!tempName_.isEmpty()) {
        if (!OpenFixedName(QFile::encodeName(folder + "/" + tempName_))) return false;
    } else {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const QString name = "." + QFileInfo(target_).fileName() + "." +
                                 QString::number(QRandomGenerator::system()->generate(), 36);
            const QByteArray path = QFile::encodeName(folder + "/" + name);
            fd_ = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) tempPath_ = path;
            else if (errno != EEXIST) break;
        }
        if (fd_ < 0) return Fail(QString(), errno);
    }
    Register(this);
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
    if (fd_ < 0 || complete_) return Fail(QString(), EBADF);
    pending_ += bytes;
    return pending_.size() < kPieceBytes || Flush();
}

bool DurableFile::Complete() {
    if (complete_) return true;
    if (fd_ < 0 && !Failed()) Fail(QString(), EBADF);
    if (!Failed()) Flush();
    // Bytes the disk did not take make the sync fail, also when every
    // write before seemed to succeed.
    if (!Failed())
        if (const int err = Sync(SyncStep::Content, fd_)) Fail(QString(), err);
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && !Failed()) Fail(QString(), errno);
    }
    if (Failed()) {
        Discard();
        return false;
    }
    complete_ = true;
    return true;
}

bool DurableFile::Commit() {
    if (committed_) return true;
    if (!Complete()) return false;
    if (::rename(tempPath_.constData(), QFile::encodeName(target_).constData()) != 0) {
        Fail(QString(), errno);
        Discard();
        return false;
    }
    tempPath_.clear();
    Unregister(this);
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    committed_ = true;
    // The new content is in place; a folder that cannot be synced leaves its
    // name at the mercy of a crash, which FolderSynced() tells.
    if (const int err = SyncFolder(FolderOf(target_))) error_ = SystemText(err);
    return true;
}

void DurableFile::Discard() {
    pending_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    complete_ = false;
    if (!tempPath_.isEmpty()) {
        // A fixed name is removed only while it is still this writer's file.
        if (lockFd_ < 0 || NamesFile(tempPath_, lockFd_)) ::unlink(tempPath_.constData());
    }
    tempPath_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    Unregister(this);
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
