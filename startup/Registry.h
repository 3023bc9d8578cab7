// Reading and writing one named value under a registry-style key. Both
// return a status: 0 success, 99 an unknown root, otherwise the store's
// error (2: key or value missing, 234: the value is larger than the type).
#pragma once

#include <QString>
#include <QVariant>

// "HKCU", "HKLM", "HKU", "HKCR", "HKCC", "HKDD" (any case) give a non-zero key.
int GetRootKey(const QString& root);

// Type letters: "S" text, "B" 16-bit Boolean, "D" 32-bit number. value is
// set to defaultValue first and keeps it unless the read succeeds.
qint32 ReadRegistryValue(const QString& root, const QString& key, const QString& valueName, const QString& valueType,
                         const QVariant& defaultValue, QVariant& value);
qint32 WriteRegistryValue(const QString& root, const QString& key, const QString& valueName, const QString& valueType,
                          const QVariant& value);
