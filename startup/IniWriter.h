// Writers of ZIVO.ini: the first-run answers, the reset to a prototype and
// single-key updates. Every writer copies all other lines unchanged, writes
// CR LF line ends, completes and syncs ZIVO.new first and then renames it
// over ZIVO.ini, so a failure leaves ZIVO.ini as it was.
#pragma once

#include "startup/IniFile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The key of a configuration line: the text before its first "=" outside
// double quotes, comment removed, quotes removed, trimmed.
QString IniLineKey(const QString& line);

// Rewrites the lines of a file's text. For each line of the [SYSTEM] section
// whose key is known, replace(key as written, key in upper case without
// blanks) returns the new line, or std::nullopt to keep it; the prototype
// line is always dropped. Returns the lines of the new file.
using IniLineReplacer = std::function<std::optional<QString>(const QString& writtenKey, const QString& normalKey)>;
QStringList RewriteIniLines(const QStringList& lines, const IniLineReplacer& replace);

// Writes lines to ZIVO.new, syncs it and renames it over ZIVO.ini.
// backupName, when not empty, first receives a copy of the old ZIVO.ini, made
// the same way. False (with an error line shown) when any step fails;
// ZIVO.ini then is unchanged.
bool ReplaceIniFile(const QStringList& lines, const QString& backupName);

// The writers. False when ZIVO.ini could not be read or replaced.
bool UpdateINIitem(const QString& key, const QString& value);
bool ResetINIFile();
