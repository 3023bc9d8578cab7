// A folder that cannot be synced after a file was renamed into it: while an
// object of this class lives, every folder sync of a file replaced whole
// fails with EIO (the file's own sync still goes to the disk).
#pragma once

#include "platform/core/DurableFile.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace testsupport {

class FolderSyncFails {
public:
    FolderSyncFails() {
        plat::DurableFile::SetSyncCall([](plat::DurableFile::SyncStep step, int fd) {
            if (step == plat::DurableFile::SyncStep::Folder) return EIO;
            return ::fsync(fd) == 0 ? 0 : errno;
        });
    }
    ~FolderSyncFails() { plat::DurableFile::SetSyncCall({}); }
    FolderSyncFails(const FolderSyncFails&) = delete;
    FolderSyncFails& operator=(const FolderSyncFails&) = delete;

    // How a caller says it: the file is in place, its folder not synced.
    static QString Doubt() { return plat::NotSyncedNote(QString::fromLocal8Bit(std::strerror(EIO))); }
};

}  // namespace testsupport
