/*
 * Keeps registry-style values in an INI file through QSettings, each under a group built from the
 * root and key path, its name lowercased, stored as "type:hex bytes". RegWrite creates the file's
 * folder and syncs at once; RegRead parses that text back.
 */
#include "platform/core/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace plat {
namespace {
QString g_file;

// Example: root "hkcu", key "Software\Foo" gives the group "HKCU/software/foo".
QString Group(const QString& root, const QString& key) {
    QString path = key;
    path.replace('\\', '/');
    return root.toUpper() + "/" + path.toLower();  // key paths ignore case
}
}  // namespace

QString RegistryFile() {
    // The path is worked out on the first call and kept until SetRegistryFile replaces it.
    if (g_file.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (base.isEmpty()) base = QDir::homePath() + "/.config";
        g_file = base + "/ZIVO/registry.ini";
    }
    return g_file;
}

void SetRegistryFile(const QString& path) { g_file = path; }

int RegRead(const QString& root, const QString& key, const QString& name, RegValue* value) {
    QSettings store(RegistryFile(), QSettings::IniFormat);
    store.beginGroup(Group(root, key));
    const QVariant raw = store.value(name.toLower());
    if (!raw.isValid()) return kRegNotFound;
    const QString text = raw.toString();
    const int colon = text.indexOf(':');
    // Text without a colon cannot be split into type and bytes, so it counts as not found.
    if (colon < 0) return kRegNotFound;
    value->type = static_cast<RegType>(text.left(colon).toInt());
    value->data = QByteArray::fromHex(text.mid(colon + 1).toLatin1());
    return kRegOk;
}

int RegWrite(const QString& root, const QString& key, const QString& name, const RegValue& value) {
    QDir().mkpath(QFileInfo(RegistryFile()).absolutePath());
    QSettings store(RegistryFile(), QSettings::IniFormat);
    store.beginGroup(Group(root, key));
    store.setValue(name.toLower(), QString::number(static_cast<int>(value.type)) + ":" + value.data.toHex());
    store.endGroup();
    store.sync();
    // Any QSettings failure is reported as access denied.
    return store.status() == QSettings::NoError ? kRegOk : kRegAccessDenied;
}

}  // namespace plat
