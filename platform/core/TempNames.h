// Names of the program's temporary files. Each lies beside the file it
// stands for, hidden, and carries the number and start time of the process
// that made it:
//
//     .Settings.txt.zivo-4711-123456-k3x9a
//
// so no two runs, nor two programs running at once, ever share one, no
// file a user names can be taken for one, and a file that a killed run left
// behind is known as such: its owner no longer runs (the start time tells a
// process that got the same number later from the owner). Leftovers are
// removed only then; a running program's files are never touched, nor is a
// file last written before its named owner started. The converter names
// its own temporary file the same way (irloom/ccf.cpp), so that one a kill
// left is known too.
#pragma once

#include <QString>
#include <QtGlobal>

namespace plat {

// A new temporary name for the file named fileName (a name without folder),
// unique to this process and this call.
QString TempNameFor(const QString& fileName);

// The owner a temporary name tells (false when the name is none of ours).
bool TempNameOwner(const QString& name, qint64* pid, quint64* startTime);

// This process's own number and start time, as the names carry them.
qint64 OwnPid();
quint64 OwnStartTime();

// Whether the process that made a temporary file still runs.
bool OwnerRuns(qint64 pid, quint64 startTime);

// Removes the temporary files in folder whose owner no longer runs; only
// those made for fileName when one is given. A file last written before its
// owner started is none of its files and stays. Returns how many went.
int SweepLeftovers(const QString& folder, const QString& fileName = QString());

}  // namespace plat
