#include "platform/ComPorts.h"

#include "platform/Program.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace plat {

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
bool g_defaultsEnabled = true;

// ComPorts entries that named a device in this run.
QSet<QString>& EntriesSeen() {
    static QSet<QString> entries;
    return entries;
}

QString EntryDevice(const QString& entry) {
    const QFileInfo info(entry);
    if (info.isSymLink()) {
        // A relative link target counts from the ComPorts folder, as the
        // kernel would resolve it.
        return info.symLinkTarget();
    }
    if (info.isFile()) {
        QFile f(entry);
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
        EntriesSeen().insert(entry);
        return device;
    }
    if (EntriesSeen().contains(entry)) {
        // The line behind the entry went away; the default device of the
        // number is some other port and must not be written to.
        if (why) *why = QStringLiteral("COM%1 is gone: its entry %2 no longer names a device").arg(n).arg(entry);
        return {};
    }
    return g_defaultsEnabled ? DefaultComPortDevice(n) : QString();
}

QString PermissionDeniedText(const QString& device) {
    return QStringLiteral("Permission denied for %1. Serial devices belong to the group dialout: "
                          "run 'sudo usermod -aG dialout $USER', then log out and in again")
        .arg(device);
}

bool NoUartBehind(const QString& device, const QString& ttyClassFolder) {
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QString name = QFileInfo(canonical.isEmpty() ? device : canonical).fileName();
    QFile type(ttyClassFolder + "/" + name + "/type");
    if (!type.open(QIODevice::ReadOnly)) return false;
    return type.readAll().trimmed() == "0";
}

}  // namespace plat
