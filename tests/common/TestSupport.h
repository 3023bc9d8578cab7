// Shared helpers of the test programs.
#pragma once

#include "platform/Dialogs.h"
#include "platform/Program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace testsupport {

// The scripted dialogs every test program installs.
plat::ScriptedDialogs& Dialogs();

// Writes bytes to a file, creating folders as needed.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline QString SourcePath(const QString& relative) { return QStringLiteral(ZIVO_SOURCE_DIR) + "/" + relative; }

}  // namespace testsupport
