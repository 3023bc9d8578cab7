// Files the user keeps, replaced as a whole: the new content is written to
// a temporary file beside the old one, every write and the final flush are
// checked, the data is synced to the disk, the temporary file is renamed over
// the old one and the folder is synced, so that the new name survives a
// crash too. Until the rename the old file stays exactly as it was; a
// failure at any step removes the temporary file and says why.
//
// Written with plain system calls: QSaveFile::commit() of Qt 6.4 reports
// success after its final flush failed (a file smaller than its buffer on a
// full disk becomes empty).
#pragma once

#include <QByteArray>
#include <QString>

namespace plat {

class DurableFile {
public:
    // path: the file to replace (a symbolic link's target is replaced and the
    // link stays). tempName: a fixed name for the file being written, in the
    // same folder; empty for a unique name.
    explicit DurableFile(const QString& path, const QString& tempName = QString());
    ~DurableFile();  // a file not committed is removed
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Creates the temporary file; false (with ErrorString()) when it cannot.
    bool Open();
    // Appends bytes; false once any write has failed. Bytes are gathered and
    // written in large pieces, so a failure may show only at Commit().
    bool Write(const QByteArray& bytes);
    // Writes what is gathered, syncs, renames over the target, syncs the
    // folder. True only when every step succeeded.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Discard();

    bool Failed() const { return !error_.isEmpty(); }
    // The new content took the old one's place; only the folder's sync may
    // have failed after that.
    bool Replaced() const { return committed_; }
    // Why the last step failed, in the system's words.
    QString ErrorString() const { return error_; }
    QString FileName() const { return path_; }

private:
    bool Fail(const QString& what, int err);
    bool Flush();

    QString path_;
    QString target_;  // path_ with its symbolic links followed
    QString tempName_;
    QByteArray tempPath_;
    QByteArray pending_;
    int fd_ = -1;
    bool committed_ = false;
    QString error_;
};

// The whole file in one go. False (error tells why) when it was not replaced.
bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Copies a file over another the same way (a backup, a list saved as).
bool CopyFileDurably(const QString& from, const QString& to, QString* error = nullptr);

}  // namespace plat
