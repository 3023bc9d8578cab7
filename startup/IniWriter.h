// Writers of ZIVO.ini: the first-run answers, the reset to a prototype and
// single-key updates. Every writer copies all other lines byte for byte, line
// ends included; a line it writes ends as the file's lines do (CR LF in a
// file without any). It keeps a byte-order mark the file began with,
// completes and syncs ZIVO.new first and then renames it over ZIVO.ini, so a
// failure leaves ZIVO.ini as it was. A failure is told in a message box that
// names the folder or the file that refused, the cause and the fix.
#pragma once

#include "startup/IniFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The key of a configuration line: the text before its first "=" outside
// double quotes, comment removed, quotes removed, trimmed.
QString IniLineKey(const QString& line);

// A line as a writer puts it into the new file: a line of the old file
// keeps its own end ("\r\n", "\n", "\r", or none at the file's end); a line
// the writer made takes the file's.
struct IniLine {
    QString text;
    QByteArray end;
    bool made = false;
};

// A file as a writer read it: its bytes (a backup takes exactly these), its
// lines with their ends, whether a byte-order mark stood in front, and the
// end its lines have (that of its first line ended, CR LF when none is).
struct IniSource {
    QByteArray bytes;
    QStringList lines;
    QList<QByteArray> ends;
    bool byteOrderMark = false;
    QByteArray lineEnd = "\r\n";
};

// The source's lines as they stand, each with its own end.
QList<IniLine> IniLinesOf(const IniSource& source);

// Rewrites the lines of a file. For each line of the [SYSTEM] section whose
// key is known, replace(key as written, key in upper case without blanks)
// returns the new line, or std::nullopt to keep it; the prototype line is
// always dropped. Returns the lines of the new file; keysSeen, when given,
// receives the keys of the [SYSTEM] lines (upper case, as given to replace).
using IniLineReplacer = std::function<std::optional<QString>(const QString& writtenKey, const QString& normalKey)>;
QList<IniLine> RewriteIniLines(const IniSource& source, const IniLineReplacer& replace,
                               QStringList* keysSeen = nullptr);

// Why a file could not be read or written: what refused (the file, or the
// folder that would not take the new file) in the system's words, and what
// lets it succeed (a command where one does).
struct IniFileFailure {
    QString what;
    QString fix;
};

// Reads a file for a rewrite; false, with the failure, when it cannot.
bool ReadIniSource(const QString& path, IniSource* source, IniFileFailure* failure);

// How a writer tells a failure in its message box: the headline (what did
// not happen) and what the user may do once the fix is made.
struct IniWriteReport {
    QString headline;
    QString next;
};

// Reads ZIVO.ini for a rewrite; false, told in a box, when it cannot.
bool ReadIniForRewrite(IniSource* source, const IniWriteReport& report);

// Writes lines (after the source's byte-order mark) to ZIVO.new, syncs it and
// renames it over ZIVO.ini. backupName, when not empty, first receives the
// source's bytes, written the same way; a write-protected backup is replaced
// only when the user says so. False when any step failed, told in a box (and
// the log): the headline, what refused, "To go on, " and the fix, and what to
// do next; or when the user said No. ZIVO.ini then is unchanged.
bool ReplaceIniFile(const IniSource& source, const QList<IniLine>& lines, const QString& backupName,
                    const IniWriteReport& report);

// A ZIVO.ini the user may not write (mode 444, or another's file) is still
// replaced by a rewrite, since the folder allows it: the user is asked first,
// with the writer's action ("writing your answers"). True when it is not
// write-protected or the user said Yes.
bool MayReplaceProtectedIni(const QString& action);
// The same for any file of the program folder (a backup).
bool MayReplaceProtected(const QString& name, const QString& action);

// One command that makes a file readable and writable for the user: its
// mode, and its owner where the user is not the owner.
QString MakeFileYoursCommand(const QString& path);

// The writers. False when ZIVO.ini was not rewritten; the user has been told
// why, unless it was the user's own No.
bool UpdateINIitem(const QString& key, const QString& value);
// Turns ZIVO.ini back into a prototype, its settings kept in ZIVOold.ini.
// A file that is a prototype already is left as it is, so that ZIVOold.ini
// keeps the settings an earlier reset saved. A file without any content line
// is replaced by the prototype at prototypePath when one is given; it goes
// to ZIVOold.ini only where that holds no settings.
bool ResetINIFile(const QString& prototypePath = QString());
