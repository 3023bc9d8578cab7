#include "platform/core/DurableFile.h"

#include "platform/core/Process.h"
#include "platform/core/Program.h"
#include "platform/core/TempNames.h"

#include <QDir>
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
    WriterLock::ReleaseAll();
}

void RegisterAtExit() {
    static const bool atExit = std::atexit(DiscardAllAtExit) == 0;
    (void)atExit;
}

void Register(DurableFile* file) {
    RegisterAtExit();
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    Live().insert(file);
}

// The writer locks held, for the program's end.
std::set<WriterLock*>& LiveLocks() {
    static auto* live = new std::set<WriterLock*>;
    return *live;
}

// The file a path stands for, its symbolic links followed (it need not
// exist yet).
QString Resolved(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// A name cut to at most `bytes` bytes of the file system's encoding, never
// inside a character.
QString CutName(const QString& name, qsizetype bytes) {
    QString cut = name;
    while (QFile::encodeName(cut).size() > bytes) cut.chop(1);
    return cut;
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

DurableFile::DurableFile(const QString& path, const QString& tempName)
    : path_(path), target_(Resolved(path)), tempName_(tempName) {}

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

bool DurableFile::ReadHelperContent(qint64 maxBytes, QByteArray* bytes) {
    bytes->clear();
    if (Failed()) return false;
    if (tempPath_.isEmpty()) return Fail(QString(), EBADF);
    pending_.clear();
    if (fd_ >= 0) ::close(fd_);  // the file made for the helper may no longer be the one there
    fd_ = -1;
    // Not blocking: a FIFO put there must not hold the program.
    const int fd = ::open(tempPath_.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ELOOP) return Fail(QString(), errno);
        error_ = QStringLiteral("a symbolic link stands under its temporary name");
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(QString(), errno);
    } else if (!S_ISREG(st.st_mode)) {
        error_ = QStringLiteral("what stands under its temporary name is no regular file");
    } else if (st.st_nlink > 1) {
        // Another name of a file elsewhere: taking it would make the target
        // and that file one.
        error_ = QStringLiteral("the file under its temporary name has %1 names: it is a hard link to a file elsewhere")
                     .arg(st.st_nlink);
    } else {
        // Read to one byte past the bound: what is still written into it
        // cannot make the program read without end.
        QByteArray read;
        char piece[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Fail(QString(), errno);
                break;
            }
            if (n == 0) break;
            read.append(piece, n);
            if (read.size() > maxBytes) {
                error_ = QStringLiteral("the file under its temporary name holds more than the %1 bytes it may")
                             .arg(maxBytes);
                break;
            }
        }
        if (error_.isEmpty()) *bytes = read;
    }
    ::close(fd);
    return error_.isEmpty();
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

QString WriterLockName(const QString& fileName) { return "." + CutName(fileName, 200) + ".zivo-lock"; }

WriterLock::WriterLock(const QString& path) {
    const QString target = Resolved(path);
    path_ = QFile::encodeName(FolderOf(target) + "/" + WriterLockName(QFileInfo(target).fileName()));
}

WriterLock::~WriterLock() { Release(); }

// As the fixed name of a file being written: the lock is taken on the open
// file, and the name looked at again once it is held, since the writer
// before may have removed it meanwhile.
bool WriterLock::Acquire() {
    Release();
    heldByAnother_ = false;
    error_.clear();
    const QString busy = "'" + LockPath() + "' is held by another writer";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path_.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            error_ = err == ELOOP ? "'" + LockPath() + "' is a symbolic link, not a file" : SystemText(err);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error_ = "'" + LockPath() + "' is no regular file";
            return false;
        }
        if (const int err = Lock(fd)) {
            ::close(fd);
            if (err != EWOULDBLOCK) {
                error_ = SystemText(err);
                return false;
            }
            heldByAnother_ = true;
            error_ = busy;
            return false;
        }
        if (!NamesFile(path_, fd)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        RegisterAtExit();
        const std::lock_guard<std::mutex> lock(g_liveMutex);
        LiveLocks().insert(this);
        return true;
    }
    heldByAnother_ = true;
    error_ = busy;
    return false;
}

void WriterLock::Release() {
    if (fd_ < 0) return;
    // Removed while still held, and only while the name is still this lock's.
    if (NamesFile(path_, fd_)) ::unlink(path_.constData());
    ::close(fd_);
    fd_ = -1;
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    LiveLocks().erase(this);
}

void WriterLock::ReleaseAll() {
    std::set<WriterLock*> live;
    {
        const std::lock_guard<std::mutex> lock(g_liveMutex);
        live = LiveLocks();
    }
    for (WriterLock* held : live) held->Release();
}

namespace {
// The note of a set being renamed: in the program folder, hidden, named for
// its owner, so that the note of a killed run is known as such.
const QString kSetNoteName = QStringLiteral("files-being-replaced");

// One file of a set as its note holds it: the target and the inode that
// stands there once the file has taken its place.
struct SetNoteFile {
    QString target;
    quint64 device = 0, inode = 0;
};

QByteArray Encoded(const QString& text) { return text.toUtf8().toPercentEncoding(); }
QString Decoded(const QByteArray& text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text)); }

bool ReadSetNote(const QString& path, QString* title, QList<SetNoteFile>* files) {
    QFile note(path);
    if (!note.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = note.read(64 * 1024).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && fields[0] == "title") *title = Decoded(fields[1]);
        if (fields.size() == 4 && fields[0] == "file")
            files->append({Decoded(fields[1]), fields[2].toULongLong(), fields[3].toULongLong()});
    }
    return !files->isEmpty();
}

QString Quoted(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) quoted << "'" + name + "'";
    if (quoted.size() < 2) return quoted.join(QString());
    const QString last = quoted.takeLast();
    return quoted.join(", ") + " and " + last;
}
}  // namespace

bool CommitSet(const QList<DurableFile*>& files, const QString& title, QString* noteError) {
    if (noteError) noteError->clear();
    for (DurableFile* file : files)
        if (!file->Complete()) return false;
    // A rename keeps the inode: the note tells what stands at each target
    // once that file has taken its place.
    QByteArray note = "title " + Encoded(title) + "\n";
    for (DurableFile* file : files) {
        struct stat st {};
        if (::lstat(QFile::encodeName(file->TempPath()).constData(), &st) != 0) {
            if (noteError) *noteError = SystemText(errno);
            return false;
        }
        note += "file " + Encoded(file->Target()) + " " + QByteArray::number(quint64(st.st_dev)) + " " +
                QByteArray::number(quint64(st.st_ino)) + "\n";
    }
    const QByteArray notePath = QFile::encodeName(InProgramFolder(TempNameFor(kSetNoteName)));
    const int fd = ::open(notePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (!WriteAll(fd, note.constData(), note.size(), &err)) ::unlink(notePath.constData());
        else (void)::fsync(fd);  // for a kill it is there already; a crash of the system may take the renames too
        ::close(fd);
    }
    if (err) {
        if (noteError) *noteError = SystemText(err);
        return false;
    }
    bool all = true;
    for (DurableFile* file : files) {
        if (!file->Commit()) {
            all = false;
            break;
        }
    }
    ::unlink(notePath.constData());
    return all;
}

QStringList InterruptedSets(const QString& firstTarget) {
    QStringList told;
    const QDir folder(ProgramFolder());
    const QString prefix = "." + kSetNoteName + ".zivo-";
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        qint64 pid = 0;
        quint64 start = 0;
        if (!name.startsWith(prefix) || !TempNameOwner(name, &pid, &start) || OwnerRuns(pid, start)) continue;
        const QString path = folder.filePath(name);
        QString title;
        QList<SetNoteFile> files;
        // A note that cannot be read tells nothing; it goes with the others.
        const bool read = ReadSetNote(path, &title, &files);
        if (read && !firstTarget.isEmpty() && files[0].target != firstTarget) continue;
        // Which files took their place: the inode the note names stands there.
        QStringList replaced, kept, all;
        for (const SetNoteFile& file : files) {
            struct stat st {};
            const bool there = ::lstat(QFile::encodeName(file.target).constData(), &st) == 0 &&
                               quint64(st.st_dev) == file.device && quint64(st.st_ino) == file.inode;
            (there ? replaced : kept) << file.target;
            all << file.target;
        }
        if (!replaced.isEmpty() && !kept.isEmpty())
            told << title + " was stopped before it had replaced all of " + Quoted(all) +
                        ", which belong together: " + Quoted(replaced) + (replaced.size() == 1 ? " is" : " are") +
                        " new, but " + Quoted(kept) + (kept.size() == 1 ? " is" : " are") +
                        " not, so they do not match";
        QFile::remove(path);
    }
    return told;
}

FileIdentity FileIdentity::Of(const QString& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return id;
    id.exists = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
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
