/*
 * Maps COM port numbers to device paths, explains a refused device open, and describes the default
 * mapping. ComPortDevice first looks for an entry COMn in the program's ComPorts folder and
 * remembers every entry that named a device. It falls back to the fixed table only for a number
 * whose entry never resolved in this run, and only while defaults are enabled. DeviceAccessOf
 * gathers owner, group, mode and group membership from stat and the user and group databases, and
 * PermissionDeniedText turns that into advice. NoUartBehind reads the kernel's tty class folder.
 */
#include "platform/serial/ComPorts.h"

#include "platform/core/Program.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

// Traced through the ranges: n=3 gives /dev/ttyS2, n=7 /dev/ttyUSB2, n=14 /dev/ttyACM1, n=20
// /dev/ttyUSB11, n=30 /dev/ttyACM9 and n=40 /dev/ttyS11.
QString DefaultComPortDevice(int n) {
    if (n < 1 || n > kMaxComPortNumber) return {};
    if (n <= 4) return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    if (n <= 12) return QStringLiteral("/dev/ttyUSB%1").arg(n - 5);
    if (n <= 16) return QStringLiteral("/dev/ttyACM%1").arg(n - 13);
    if (n <= 24) return QStringLiteral("/dev/ttyUSB%1").arg(n - 9);
    if (n <= 32) return QStringLiteral("/dev/ttyACM%1").arg(n - 21);
    return QStringLiteral("/dev/ttyS%1").arg(n - 29);
}

namespace {
// Process-wide switch, read only by ComPortDevice.
bool g_defaultsEnabled = true;

// ComPorts entries that named a device in this run.
QSet<QString>& EntriesSeen() {
    // Made at first use; entries are only ever added, so an entry stays remembered for the life of
    // the process.
    static QSet<QString> entries;
    return entries;
}

// Yields a symbolic link's target, the trimmed first line of a regular file, or the entry's own
// path, and is empty when the entry is missing or a directory.
QString EntryDevice(const QString& entry) {
    const QFileInfo info(entry);
    if (info.isSymLink()) {
        // A relative link target counts from the ComPorts folder, as the
        // kernel would resolve it.
        return info.symLinkTarget();
    }
    if (info.isFile()) {
        QFile f(entry);
        // A file that cannot be opened counts the same as no entry.
        if (f.open(QIODevice::ReadOnly)) return QString::fromLocal8Bit(f.readLine()).trimmed();
        return {};
    }
    if (info.exists() && !info.isDir()) return entry;  // a device node placed there itself
    return {};
}
}  // namespace

void SetDefaultComPortsEnabled(bool enabled) { g_defaultsEnabled = enabled; }

QString ComPortDevice(int n, QString* why) {
    if (n < 1 || n > kMaxComPortNumber) return {};
    const QString entry = InProgramFolder(QStringLiteral("ComPorts/COM%1").arg(n));
    const QString device = EntryDevice(entry);
    if (!device.isEmpty()) {
        // Recording the entry is what lets a later disappearance be told apart from never having
        // had one.
        EntriesSeen().insert(entry);
        return device;
    }
    if (EntriesSeen().contains(entry)) {
        // The line behind the entry went away; the default device of the
        // number is some other port and must not be written to.
        if (why) *why = QStringLiteral("COM%1 is gone: its entry %2 no longer names a device").arg(n).arg(entry);
        return {};
    }
    // With defaults off, a number without an entry resolves to empty text, like a vanished entry
    // but without setting *why.
    return g_defaultsEnabled ? DefaultComPortDevice(n) : QString();
}

DeviceAccess DeviceAccessOf(const QString& device) {
    DeviceAccess access;
    struct stat st {};
    // When stat fails, known stays false and every other field keeps its default.
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return access;
    access.known = true;
    access.mode = st.st_mode & 0777;
    access.ownedByUser = st.st_uid == ::getuid();
    const struct passwd* pw = ::getpwuid(st.st_uid);
    // A uid or gid missing from the databases is shown as its number.
    access.owner = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid);
    const struct group* gr = ::getgrgid(st.st_gid);
    access.group = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
    // Membership as the group database has it now, against the groups this
    // process was started with.
    std::vector<gid_t> session(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int n = ::getgroups(static_cast<int>(session.size()), session.data());
    session.resize(static_cast<size_t>(std::max(0, n)));
    const bool inSession = ::getegid() == st.st_gid || std::find(session.begin(), session.end(), st.st_gid) != session.end();
    const struct passwd* me = ::getpwuid(::getuid());
    if (!inSession && me) {
        // getgrouplist returns a negative value when 64 entries are too few and sets count to the
        // number needed, so the second call gets a buffer of that size.
        int count = 64;
        std::vector<gid_t> listed(static_cast<size_t>(count));
        if (::getgrouplist(me->pw_name, me->pw_gid, listed.data(), &count) < 0) {
            listed.resize(static_cast<size_t>(count));
            ::getgrouplist(me->pw_name, me->pw_gid, listed.data(), &count);
        }
        listed.resize(static_cast<size_t>(std::max(0, count)));
        // Set only when the running process lacks the group; a user already in it leaves the flag
        // false.
        access.groupJoinedSinceLogin = std::find(listed.begin(), listed.end(), st.st_gid) != listed.end();
    }
    return access;
}

namespace {
// Renders the nine permission bits as ls does: 0640 gives rw-r-----.
QString ModeText(unsigned mode) {
    QString out;
    for (int shift = 6; shift >= 0; shift -= 3) {
        out += (mode >> shift) & 4 ? 'r' : '-';
        out += (mode >> shift) & 2 ? 'w' : '-';
        out += (mode >> shift) & 1 ? 'x' : '-';
    }
    return out;
}
}  // namespace

QString PermissionDeniedText(const QString& device, const DeviceAccess& access) {
    QString text = QStringLiteral("Permission denied for %1").arg(device);
    if (!access.known) return text + QStringLiteral(". Ask an administrator to let your user open it");
    text += QStringLiteral(" (owner %1, group %2, %3)").arg(access.owner, access.group, ModeText(access.mode));
    if (access.ownedByUser)
        return text + QStringLiteral(". Its mode keeps even its owner out: run 'chmod u+rw %1'").arg(device);
    // The group route is offered only when the group has both read and write and is not root: 0660
    // qualifies, 0640 does not.
    const bool groupMayOpen = (access.mode & 060) == 060 && access.group != QLatin1String("root");
    // The advice is chosen in order: owner, group joined after login, dialout, any other group,
    // and finally owner only.
    if (groupMayOpen && access.groupJoinedSinceLogin)
        return text + QStringLiteral(". You were added to the group %1 after this session began: log out and in "
                                     "again")
                          .arg(access.group);
    if (groupMayOpen && access.group == QLatin1String("dialout"))
        return text + QStringLiteral(". Serial devices belong to the group dialout: run 'sudo usermod -aG dialout "
                                     "$USER', then log out and in again");
    if (groupMayOpen)
        return text + QStringLiteral(". Members of the group %1 may open it: run 'sudo usermod -aG %1 $USER', then "
                                     "log out and in again")
                          .arg(access.group);
    return text + QStringLiteral(". Only its owner %1 may open it: ask an administrator to give you access, for "
                                 "instance 'sudo chown $USER %2' (until the device is plugged in again or the "
                                 "machine restarts)")
                      .arg(access.owner, device);
}

QString PermissionDeniedText(const QString& device) { return PermissionDeniedText(device, DeviceAccessOf(device)); }

QString DefaultComPortsText(int maxPorts) {
    QStringList ranges;
    // Splits a path at its trailing digits: /dev/ttyUSB12 gives /dev/ttyUSB and 12.
    auto deviceIndex = [](const QString& device) {
        int i = static_cast<int>(device.size());
        while (i > 0 && device[i - 1].isDigit()) --i;
        return std::pair<QString, int>(device.left(i), device.mid(i).toInt());
    };
    int first = 1;
    // Numbers above kMaxComPortNumber are left out, and a maxPorts below 1 gives empty text.
    for (int n = 1; n <= std::min(maxPorts, kMaxComPortNumber); ++n) {
        const auto [stem, index] = deviceIndex(DefaultComPortDevice(n));
        const bool last = n == std::min(maxPorts, kMaxComPortNumber);
        const auto next = last ? std::pair<QString, int>() : deviceIndex(DefaultComPortDevice(n + 1));
        // A range grows while the next default has the same stem and the next index. With maxPorts
        // 6, COM4 ends one because COM5 is /dev/ttyUSB0, giving "COM1-4 /dev/ttyS0-3, COM5-6
        // /dev/ttyUSB0-1".
        if (!last && next.first == stem && next.second == index + 1) continue;
        const int firstIndex = deviceIndex(DefaultComPortDevice(first)).second;
        ranges << (first == n ? QStringLiteral("COM%1 %2%3").arg(n).arg(stem).arg(index)
                              : QStringLiteral("COM%1-%2 %3%4-%5").arg(first).arg(n).arg(stem).arg(firstIndex).arg(index));
        first = n + 1;
    }
    return ranges.join(QStringLiteral(", "));
}

bool NoUartBehind(const QString& device, const QString& ttyClassFolder) {
    // A link is followed to its real node so that the kernel's tty name is looked up; a missing or
    // unreadable type file gives false.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QString name = QFileInfo(canonical.isEmpty() ? device : canonical).fileName();
    QFile type(ttyClassFolder + "/" + name + "/type");
    if (!type.open(QIODevice::ReadOnly)) return false;
    return type.readAll().trimmed() == "0";
}

}  // namespace plat
