#include "platform/ComPorts.h"

#include "platform/Program.h"

#include <QFile>
#include <QFileInfo>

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
}

void SetDefaultComPortsEnabled(bool enabled) { g_defaultsEnabled = enabled; }

QString ComPortDevice(int n) {
    if (n < 1 || n > kMaxComPortNumber) return {};
    const QString entry = InProgramFolder(QStringLiteral("ComPorts/COM%1").arg(n));
    const QFileInfo info(entry);
    if (info.isSymLink()) {
        // A relative link target counts from the ComPorts folder, as the
        // kernel would resolve it.
        const QString target = info.symLinkTarget();
        if (!target.isEmpty()) return target;
    }
    if (info.isFile()) {
        QFile f(entry);
        if (f.open(QIODevice::ReadOnly)) {
            const QString line = QString::fromLocal8Bit(f.readLine()).trimmed();
            if (!line.isEmpty()) return line;
        }
    } else if (info.exists() && !info.isDir()) {
        return entry;  // a device node placed there itself
    }
    return g_defaultsEnabled ? DefaultComPortDevice(n) : QString();
}

QString PermissionDeniedText(const QString& device) {
    return QStringLiteral("Permission denied for %1. Serial devices belong to the group dialout: "
                          "run 'sudo usermod -aG dialout $USER', then log out and in again")
        .arg(device);
}

}  // namespace plat
