// A Gen ALL pair (CCF file and legend) whose writer is killed right after
// the CCF file took its place: the new CCF file, the old legend, and the
// note of the pair in the program folder stay, as a crash or kill -9 leaves
// them. The kill comes from the folder's sync after the first rename, in a
// child process, which holds the pair's lock as Gen ALL does.
#pragma once

#include "platform/core/DurableFile.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline void KillAPairBetweenItsRenames(const QString& ccf, const QString& legend, const QByteArray& newCcfBytes,
                                       const QByteArray& newLegendBytes) {
    const pid_t killed = ::fork();
    if (killed == 0) {
        plat::DurableFile::SetSyncCall([](plat::DurableFile::SyncStep step, int fd) {
            if (step == plat::DurableFile::SyncStep::Folder) ::raise(SIGKILL);
            return ::fsync(fd) == 0 ? 0 : errno;
        });
        plat::WriterLock lock(ccf);
        plat::DurableFile newCcf(ccf), newLegend(legend);
        if (lock.Acquire() && newCcf.Open() && newCcf.Write(newCcfBytes) && newLegend.Open() &&
            newLegend.Write(newLegendBytes))
            plat::CommitSet({&newCcf, &newLegend}, "Gen ALL");
        ::_exit(3);
    }
    ASSERT_GT(killed, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

}  // namespace testsupport
