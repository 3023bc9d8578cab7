#include "platform/core/DurableFile.h"

#include "platform/core/Process.h"
#include "platform/core/TempNames.h"

#include <QFile>
#include <QFileInfo>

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

DurableFile::LockCall& LockOverride() {
    static DurableFile::LockCall call;
    return call;
}

// 0, or why the fixed name's lock could not be taken.
int Lock(int fd) {
    if (LockOverride()) return LockOverride()(fd);
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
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

// A program started here may still be writing one of the files (the
// converter its CCF file): it ends first, then the files go.
void DiscardAllAtExit() {
    EndStartedProcesses();
    DurableFile::DiscardAll();
}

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
void DurableFile::SetLockCall(LockCall call) { LockOverride() = std::move(call); }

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
        if (fd < 0 && (errno == EISDIR || errno == ELOOP)) {
            // Never removed: a folder or a link under that name is somebody's.
            tempNameBlocked_ = true;
            error_ = "'" + tempName_ + "' is " + (errno == EISDIR ? "a folder" : "a symbolic link") + ", not a file";
            return false;
        }
        const bool leftReadOnly = fd < 0 && errno == EACCES;
        if (leftReadOnly) {
            fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return Fail(QString(), EACCES);  // the folder itself may not be written
        }
        if (fd < 0) return Fail(QString(), errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            tempNameBlocked_ = true;
            error_ = "'" + tempName_ + "' is no regular file";
            return false;
        }
        if (const int err = Lock(fd)) {
            ::close(fd);
            if (err != EWOULDBLOCK) return Fail(QString(), err);
            error_ = busy;
            heldByAnother_ = true;
            return false;
        }
        // The writer that held the name may have renamed it into place (or
        // removed it) between the open and the lock: the file locked is then
        // no longer the temporary one, and is not touched.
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

bool DurableFile::Open() { return OpenTemp(false); }
bool DurableFile::OpenForHelper() { return OpenTemp(true); }

QString DurableFile::TempPath() const { return QFile::decodeName(tempPath_); }

bool DurableFile::OpenTemp(bool forHelper) {
    Discard();
    error_.clear();
    committed_ = false;
    complete_ = false;
    heldByAnother_ = false;
    tempNameBlocked_ = false;
    const QString folder = FolderOf(target_);
    struct stat old {};
    hadOld_ = ::stat(QFile::encodeName(target_).constData(), &old) == 0;
    if (hadOld_ && S_ISDIR(old.st_mode)) return Fail(QString(), EISDIR);
    // Created like any new file (mode 0666 less the umask); an existing
    // file's permissions and owner are taken over below.
    if (!tempName_.isEmpty()) {
        if (!OpenFixedName(QFile::encodeName(folder + "/" + tempName_))) return false;
    } else {
        const QString fileName = QFileInfo(target_).fileName();
        SweepLeftovers(folder, fileName);
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const QByteArray path = QFile::encodeName(folder + "/" + TempNameFor(fileName));
            fd_ = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) tempPath_ = path;
            else if (errno != EEXIST) break;
        }
        if (fd_ < 0) return Fail(QString(), errno);
    }
    Register(this);
    struct stat made {};
    mode_ = ::fstat(fd_, &made) == 0 ? made.st_mode & 07777 : 0644;
    if (hadOld_) {
        oldUid_ = old.st_uid;
        oldGid_ = old.st_gid;
        mode_ = old.st_mode & 07777;
    }
    // A helper program must be able to write the file: it gets its final
    // owner and permissions when it is adopted.
    if (forHelper) return true;
    if (hadOld_) (void)::fchown(fd_, oldUid_, oldGid_);  // only root or the owner may; the mode still follows
    (void)::fchmod(fd_, mode_);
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

bool DurableFile::AdoptTempContent() {
    if (complete_) return true;
    if (Failed()) return false;
    if (tempPath_.isEmpty()) return Fail(QString(), EBADF);
    pending_.clear();
    if (fd_ >= 0) ::close(fd_);  // the file it opened may no longer be the one there
    fd_ = -1;
    const int fd = ::open(tempPath_.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        Fail(QString(), errno == ELOOP ? EINVAL : errno);
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail(QString(), EINVAL);
    } else {
        if (hadOld_) (void)::fchown(fd, oldUid_, oldGid_);
        if (::fchmod(fd, mode_) != 0) Fail(QString(), errno);
        else if (const int err = Sync(SyncStep::Content, fd)) Fail(QString(), err);
    }
    if (fd >= 0) ::close(fd);
    if (Failed()) {
        Discard();
        return false;
    }
    complete_ = true;
    return true;
}

bool DurableFile::Discard() {
    pending_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    complete_ = false;
    leftBehind_.clear();
    if (!tempPath_.isEmpty()) {
        // A fixed name is removed only while it is still this writer's file.
        if (lockFd_ < 0 || NamesFile(tempPath_, lockFd_)) {
            if (::unlink(tempPath_.constData()) != 0 && errno != ENOENT)
                leftBehind_ = QFile::decodeName(tempPath_) + " (" + SystemText(errno) + ")";
        }
    }
    tempPath_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    Unregister(this);
    return leftBehind_.isEmpty();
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
