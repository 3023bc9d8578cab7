// A small per-user store of named values under key paths, standing in for
// the registry: each value keeps its type and raw bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace plat {

enum class RegType { String = 1, Binary = 3, Dword = 4 };

struct RegValue {
    RegType type = RegType::String;
    QByteArray data;
};

// Status codes as the program expects them.
constexpr int kRegOk = 0;
constexpr int kRegNotFound = 2;
constexpr int kRegAccessDenied = 5;
constexpr int kRegMoreData = 234;

// root is the predefined key's name ("HKCU", ...), already checked.
int RegRead(const QString& root, const QString& key, const QString& name, RegValue* value);
int RegWrite(const QString& root, const QString& key, const QString& name, const RegValue& value);

// The file behind the store (~/.config/ZIVO/registry.ini); tests move it.
QString RegistryFile();
void SetRegistryFile(const QString& path);

}  // namespace plat
