// Files the user keeps, replaced as a whole: the new content is written to
// a temporary file beside the old one, every write and the final flush are
// checked, the data is synced to the disk, the temporary file is renamed over
// the old one and the folder is synced, so that the new name survives a
// crash too. Until the rename the old file stays exactly as it was; a
// failure at any step before it removes the temporary file and says why.
//
// Each replace writes a temporary file of its own, named for its process
// (TempNames.h), so two writers of one file never write into each other's:
// each rename puts its own writer's content in place. Where the temporary
// name is fixed (ZIVO.new), the writer holds a lock on it from its creation
// to the rename, and a second writer is refused while the first works.
//
// Files that belong together (a CCF file and its legend) are replaced as a
// set (CommitSet) while their writer holds a WriterLock on the first. What a
// helper program wrote under a temporary name is read back, never renamed
// into place (ReadHelperContent): the helper's family may still write into
// its file.
//
// A temporary file still open when the program ends (the program can end
// from inside a wait, without returning through the code that writes) is
// removed then, after the programs it started have ended (one of them may
// be writing it). Those a killed run left behind are removed by the next
// writer of the same file.
//
// Written with plain system calls: QSaveFile::commit() of Qt 6.4 reports
// success after its final flush failed (a file smaller than its buffer on a
// full disk becomes empty).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace plat {

class DurableFile {
public:
    // path: the file to replace (a symbolic link's target is replaced and the
    // link stays). tempName: a fixed name for the file being written, in the
    // same folder; empty for a name of its own.
    explicit DurableFile(const QString& path, const QString& tempName = QString());
    ~DurableFile();  // a file not committed is removed
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Creates the temporary file; false (with ErrorString()) when it cannot,
    // also when another writer holds the fixed temporary name.
    bool Open();
    // The same for content that another program writes under TempPath()
    // (it may replace the file there by one of its own): the file is left
    // writable for it, and ReadHelperContent() reads what it wrote. That
    // file never takes the target's place: the helper's family may still
    // hold it open and write into it.
    bool OpenForHelper();
    // The temporary file's path (empty when none is open).
    QString TempPath() const;
    // Appends bytes; false once any write has failed. Bytes are gathered and
    // written in large pieces, so a failure may show only at Complete() or
    // Commit().
    bool Write(const QByteArray& bytes);
    // Writes what is gathered and syncs it: the new content is whole on the
    // disk under the temporary name, and the old file is still in place.
    // Commit() does this itself when it has not been done.
    bool Complete();
    // Completes the file and renames it over the target. True when the new
    // content took the old one's place; false when it did not, and the old
    // file is then as it was. After the rename the folder is synced: when
    // that fails, Commit() is still true (the new file is in place) and
    // FolderSynced() false, with ErrorString() telling why.
    bool Commit();
    // After OpenForHelper(), once the other program has ended: the bytes of
    // the file now under TempPath(), read without changing it. Only a
    // regular file of its own is read: a symbolic link, a file with other
    // names (a hard link to a file elsewhere), anything else, or a file of
    // more than maxBytes is refused. False, with ErrorString(), then.
    bool ReadHelperContent(qint64 maxBytes, QByteArray* bytes);
    // Drops the temporary file; the target stays as it was. False when the
    // temporary file could not be removed: LeftBehind() names it then.
    bool Discard();
    QString LeftBehind() const { return leftBehind_; }

    bool Failed() const { return !error_.isEmpty() && !committed_; }
    // The new content took the old one's place.
    bool Replaced() const { return committed_; }
    // Open() failed because another writer holds the fixed temporary name.
    bool HeldByAnotherWriter() const { return heldByAnother_; }
    // Open() failed because something that is no file (a folder, a link)
    // stands under the fixed temporary name.
    bool TempNameBlocked() const { return tempNameBlocked_; }
    // After a Commit(): whether the rename has reached the disk too. False
    // when the folder could not be synced, so a crash of the system may
    // still lose the new file.
    bool FolderSynced() const { return committed_ && error_.isEmpty(); }
    // Why the last step failed, in the system's words.
    QString ErrorString() const { return error_; }
    QString FileName() const { return path_; }
    // The file that is replaced: FileName() with its symbolic links followed.
    QString Target() const { return target_; }

    // For tests: every sync of a replace goes through this call in place of
    // fsync, the new content's before the rename and the folder's after it.
    // It returns 0 or the errno value of a failure. Empty: fsync.
    enum class SyncStep { Content, Folder };
    using SyncCall = std::function<int(SyncStep step, int fd)>;
    static void SetSyncCall(SyncCall call);
    // For tests: the lock on a fixed temporary name is taken through this
    // call in place of flock(LOCK_EX | LOCK_NB); 0 or the errno value.
    using LockCall = std::function<int(int fd)>;
    static void SetLockCall(LockCall call);

    // Removes every temporary file still open (the program's end does this).
    static void DiscardAll();

private:
    bool Fail(const QString& what, int err);
    bool Flush();
    bool OpenFixedName(const QByteArray& path);
    bool OpenTemp(bool forHelper);

    QString path_;
    QString target_;  // path_ with its symbolic links followed
    QString tempName_;
    QByteArray tempPath_;
    QByteArray pending_;
    int fd_ = -1;
    int lockFd_ = -1;  // a fixed name: the lock, held until the rename
    // What the new file gets: the old one's owner and mode, or those of a
    // new file.
    bool hadOld_ = false;
    uint oldUid_ = 0, oldGid_ = 0;
    uint mode_ = 0;
    bool complete_ = false;
    bool committed_ = false;
    bool heldByAnother_ = false;
    bool tempNameBlocked_ = false;
    QString error_;
    QString leftBehind_;
};

// A writer's lock on a file it replaces, for the whole of its run: a hidden
// file of a fixed name beside the target (".remote.ccf.zivo-lock") locked
// as ZIVO.new is, so that a second writer of the same file, in this program
// or another, is refused while the first works. The name is removed when
// the lock is released (also at the program's end).
class WriterLock {
public:
    // path: the file to be written; its symbolic links are followed.
    explicit WriterLock(const QString& path);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Takes the lock; false when another writer holds it
    // (HeldByAnotherWriter()) or the lock's file cannot be made
    // (ErrorString()).
    bool Acquire();
    void Release();
    bool Held() const { return fd_ >= 0; }
    bool HeldByAnotherWriter() const { return heldByAnother_; }
    QString ErrorString() const { return error_; }
    // The file locked.
    QString LockPath() const { return QFile::decodeName(path_); }

    // Releases every lock still held (the program's end does this).
    static void ReleaseAll();

private:
    QByteArray path_;
    int fd_ = -1;
    bool heldByAnother_ = false;
    QString error_;
};

// The name a WriterLock of the file takes.
QString WriterLockName(const QString& fileName);

// Files that belong together (a CCF file and its legend), replaced as one
// set while the caller holds the WriterLock of the first: each is completed
// under its temporary name, then a note of the set is left in the program
// folder, the files are renamed over their targets in their order and the
// note is removed. A run killed between two renames leaves its note, and
// InterruptedSets() finds the set. title names the run in those words
// ("Gen ALL"). True when every file took its place; otherwise the files
// that did tell Replaced(), the others Failed() (or noteError, when the note
// could not be written and nothing was replaced).
bool CommitSet(const QList<DurableFile*>& files, const QString& title, QString* noteError = nullptr);

// The sets whose run was killed between two of their renames and whose files
// therefore do not belong together, in words ("Gen ALL was stopped ...");
// only those whose first file is firstTarget when it is given. The notes of
// runs that ended are removed; those of runs that still run are left.
QStringList InterruptedSets(const QString& firstTarget = QString());

// What a file is at a moment: the same device and inode, size and
// modification time mean it was not replaced or written meanwhile.
struct FileIdentity {
    bool exists = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0, modifiedNs = 0;
    static FileIdentity Of(const QString& path);  // symbolic links followed
    bool operator==(const FileIdentity&) const = default;
};

// The whole file in one go. True when the new content took the old one's
// place; error then tells why the folder could not be synced (empty when it
// was). False, with error, when the old file stays as it was.
bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Copies a file over another the same way (a backup, a list saved as).
bool CopyFileDurably(const QString& from, const QString& to, QString* error = nullptr);

// The words for a file that was replaced while its folder could not be
// synced ("... , but its folder could not be synced ...").
QString NotSyncedNote(const QString& error);

}  // namespace plat
