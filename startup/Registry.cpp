/*
 * Maps a root name to a number and reads or writes one value through the platform store,
 * converting between the store's bytes and a QVariant by type letter. Both functions return 99 for
 * a root that GetRootKey does not know, before the store is touched; otherwise they return the
 * store's status.
 */
#include "startup/Registry.h"

#include "platform/core/Registry.h"

#include <QtEndian>

namespace {
constexpr int kUnknownRoot = 99;
}

int GetRootKey(const QString& root) {
    static const char* const roots[] = {"HKCU", "HKLM", "HKU", "HKCR", "HKCC", "HKDD"};
    const QString upper = root.toUpper();
    for (int i = 0; i < 6; ++i)
        if (upper == QLatin1String(roots[i])) return i + 1;
    return 0;
}

qint32 ReadRegistryValue(const QString& root, const QString& key, const QString& valueName, const QString& valueType,
                         const QVariant& defaultValue, QVariant& value) {
    value = defaultValue;
    if (GetRootKey(root) == 0) return kUnknownRoot;
    plat::RegValue stored;
    const int status = plat::RegRead(root.toUpper(), key, valueName, &stored);
    if (status != plat::kRegOk) return status;
    const QString type = valueType.toUpper();
    if (type == "S") {
        value = QString::fromLatin1(stored.data);
    } else if (type == "B") {
        if (stored.data.size() > 2) return plat::kRegMoreData;
        // True when any stored byte is non-zero: two zero bytes read false, and 0xFF 0xFF reads
        // true. Data longer than two bytes is refused, and value keeps the default.
        value = stored.data.count('\0') != stored.data.size();
    } else if (type == "D") {
        if (stored.data.size() > 4) return plat::kRegMoreData;
        // Shorter data is padded with zero bytes before the little-endian read, so the single byte
        // 0x05 reads as 5.
        QByteArray bytes = stored.data.leftJustified(4, '\0');
        value = qFromLittleEndian<qint32>(bytes.constData());
    }
    // An unknown type letter also ends here with success, and value keeps the default.
    return plat::kRegOk;
}

qint32 WriteRegistryValue(const QString& root, const QString& key, const QString& valueName, const QString& valueType,
                          const QVariant& value) {
    if (GetRootKey(root) == 0) return kUnknownRoot;
    const QString type = valueType.toUpper();
    plat::RegValue stored;
    if (type == "S") {
        stored = {plat::RegType::String, value.toString().toLatin1()};
    } else if (type == "B") {
        stored = {plat::RegType::Binary, value.toBool() ? QByteArray("\xff\xff", 2) : QByteArray(2, '\0')};
    } else if (type == "D") {
        QByteArray bytes(4, '\0');
        qToLittleEndian<qint32>(value.toInt(), bytes.data());
        stored = {plat::RegType::Dword, bytes};
    } else {
        return plat::kRegOk;  // an unknown type letter stores nothing
    }
    return plat::RegWrite(root.toUpper(), key, valueName, stored);
}
