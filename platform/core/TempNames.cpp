#include "platform/core/TempNames.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
// The part of a temporary name before the owner: a long file name is cut, so
// that the whole name stays within the 255 bytes a folder entry may have.
constexpr qsizetype kNameBytes = 200;
// How far a process's start time, worked out from the system's start in
// whole seconds, may lie after the true one.
constexpr qint64 kStartMarginMs = 2000;

QString Prefix(const QString& fileName) {
    QString name = fileName;
    while (QFile::encodeName(name).size() > kNameBytes) name.chop(1);
    return "." + name + ".zivo-";
}

const QRegularExpression& OwnedName() {
    static const QRegularExpression form(QStringLiteral("^\\..*\\.zivo-([0-9]{1,10})-([0-9]{1,20})-[0-9a-z]+$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    return form;
}

// The start time of a process in clock ticks after the system's start
// (field 22 of /proc/PID/stat); false when it cannot be read.
bool StartTimeOf(qint64 pid, quint64* startTime) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    // pid (name) state ppid ...: the name may hold blanks and parentheses.
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    if (close < 0) return false;
    const QList<QByteArray> rest = fields.mid(close + 2).split(' ');
    if (rest.size() <= 19) return false;
    bool ok = false;
    *startTime = rest[19].toULongLong(&ok);
    return ok;
}
// When a process that started `ticks` clock ticks after the system's start
// began, in milliseconds since 1970; -1 when the system's start cannot be
// read (the line "btime" of /proc/stat, in whole seconds).
qint64 StartedAtMs(quint64 ticks) {
    static qint64 bootSeconds = -1;
    if (bootSeconds < 0) {
        QFile stat(QStringLiteral("/proc/stat"));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : stat.readAll().split('\n'))
            if (line.startsWith("btime ")) bootSeconds = line.mid(6).trimmed().toLongLong();
        if (bootSeconds < 0) return -1;
    }
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) return -1;
    return bootSeconds * 1000 + qint64(ticks * 1000 / quint64(perSecond));
}
}  // namespace

qint64 OwnPid() { return static_cast<qint64>(::getpid()); }

quint64 OwnStartTime() {
    // Read for the process that asks: a child made by fork has its own.
    static qint64 readFor = 0;
    static quint64 start = 0;
    if (readFor != OwnPid()) {
        readFor = OwnPid();
        if (!StartTimeOf(readFor, &start)) start = 0;
    }
    return start;
}

QString TempNameFor(const QString& fileName) {
    return Prefix(fileName) + QString::number(OwnPid()) + "-" + QString::number(OwnStartTime()) + "-" +
           QString::number(QRandomGenerator::system()->generate(), 36);
}

bool TempNameOwner(const QString& name, qint64* pid, quint64* startTime) {
    const QRegularExpressionMatch m = OwnedName().match(name);
    if (!m.hasMatch()) return false;
    bool pidOk = false, startOk = false;
    *pid = m.captured(1).toLongLong(&pidOk);
    *startTime = m.captured(2).toULongLong(&startOk);
    return pidOk && startOk && *pid > 0;
}

bool OwnerRuns(qint64 pid, quint64 startTime) {
    if (pid <= 0 || pid > 0x7fffffff) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    // A process of that number runs; it is the owner unless it started at
    // another time. Where the start time cannot be read (another user's
    // process behind hidepid), it is taken for the owner.
    quint64 running = 0;
    if (!StartTimeOf(pid, &running)) return true;
    return startTime == 0 || running == startTime;
}

int SweepLeftovers(const QString& folder, const QString& fileName) {
    const QString prefix = fileName.isEmpty() ? QString() : Prefix(fileName);
    QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    int removed = 0;
    for (const QString& name : names) {
        if (!prefix.isEmpty() && !name.startsWith(prefix)) continue;
        qint64 pid = 0;
        quint64 start = 0;
        if (!TempNameOwner(name, &pid, &start) || OwnerRuns(pid, start)) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A file last written before the owner its name tells had started
        // is none of that owner's (a user's own file, named alike): it stays,
        // as does one whose owner cannot be placed in time. The system's
        // start is known to the second, hence the margin.
        const qint64 ownerStartedMs = StartedAtMs(start);
        const qint64 writtenMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        if (ownerStartedMs < 0 || writtenMs < ownerStartedMs - kStartMarginMs) continue;
        if (::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

}  // namespace plat
