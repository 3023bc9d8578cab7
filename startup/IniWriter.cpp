#include "startup/IniWriter.h"

#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Program.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
const QByteArray kByteOrderMark("\xEF\xBB\xBF");

QString IniPath(const QString& name) { return plat::InProgramFolder(name); }
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// The file a path stands for, its symbolic links followed: where a
// replacement is written and whose folder must take the new file.
QString ResolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// The system error a failure text ends with (the file layer gives the
// system's words), 0 when it is none of those a fix is known for.
int SystemError(const QString& text) {
    for (int err : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EFBIG, EISDIR, ENOENT, ENOTDIR})
        if (text.endsWith(QString::fromLocal8Bit(std::strerror(err)))) return err;
    return 0;
}

bool OwnedByUser(const QString& path) { return QFileInfo(path).ownerId() == static_cast<uint>(::getuid()); }

QString FolderWritableCommand(const QString& folder) {
    const QString quoted = ShellQuoted(folder);
    if (OwnedByUser(folder)) return "chmod u+w " + quoted;
    return "sudo chown $USER " + quoted + " && chmod u+w " + quoted;
}

// "ZIVO.ini, a link to /x/ZIVO.ini," where the file is a link, so that the
// folder named next is not taken for the program folder.
QString NameWithTarget(const QString& path, const QString& target) {
    if (!QFileInfo(path).isSymLink()) return Native(path);
    return Native(path) + " (a link to " + Native(target) + ")";
}

// Why a replacement of path failed. opening: the temporary file beside the
// target could not be made, which is the folder's refusal.
IniFileFailure WriteFailure(const QString& path, bool opening, const QString& error) {
    const QString target = ResolvedPath(path);
    const QString folder = QFileInfo(target).absolutePath();
    const QString name = NameWithTarget(path, target);
    const int err = SystemError(error);
    if (err == EISDIR)
        return {name + " is a folder, not a file, and cannot be replaced.", "rename or remove that folder."};
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
        return {name + " could not be written: " + error + ".",
                "make room on the disk that holds " + Native(folder) + " (df -h " + ShellQuoted(folder) +
                    " shows how full it is)."};
    if (err == EROFS)
        return {"The folder " + Native(folder) + " lies on a file system that is mounted read-only (" + error +
                    "), so " + name + " cannot be replaced.",
                "mount it for writing, or copy the program folder to a place you may write and start the program "
                "from there."};
    if (err == EACCES || err == EPERM)
        return {"The folder " + Native(folder) + " does not let you make files in it (" + error + "), so " + name +
                    " could not be written: it is replaced by a new file made in that folder.",
                "make the folder writable for yourself, for instance in a terminal:\r\n    " +
                    FolderWritableCommand(folder)};
    if (opening)
        return {"No new file could be made in the folder " + Native(folder) + " (" + error + "), so " + name +
                    " cannot be replaced.",
                "make sure that the folder " + Native(folder) + " is there and that you may write in it."};
    return {name + " could not be written (" + error + ").",
            "make sure that you may write in the folder " + Native(folder) + " and that its disk has room."};
}

// Replaces a file with bytes, through a temporary file beside its target.
bool WriteKeptFile(const QString& path, const QString& tempName, const QByteArray& bytes, IniFileFailure* failure) {
    plat::DurableFile file(path, tempName);
    if (!file.Open()) {
        if (file.TempNameBlocked()) {
            const QString blocked = QFileInfo(ResolvedPath(path)).absolutePath() + "/" + tempName;
            *failure = {Native(blocked) + " is in the way: the new " + QFileInfo(path).fileName() +
                            " is written under that name before it takes the old one's place, and " +
                            file.ErrorString() + " stands there. " + Native(path) + " is unchanged.",
                        "rename or remove " + Native(blocked) + " (it is no file of the program's)."};
            return false;
        }
        if (file.HeldByAnotherWriter()) {
            *failure = {"Another program is writing " + Native(path) + " at this moment (" + file.ErrorString() +
                            "), so this change was not written.",
                        "let the other program finish (or close the other ZIVO_U2), then try again."};
            return false;
        }
        *failure = WriteFailure(path, true, file.ErrorString());
        return false;
    }
    if (file.Write(bytes) && file.Commit()) {
        // The new content is in place; only the folder's sync failed, which
        // leaves the rename at the mercy of a crash but the file as wanted.
        if (!file.FolderSynced()) {
            const QString text = Native(path) + " was written, but " + plat::NotSyncedNote(file.ErrorString()) + ".";
            WriteLog(text);
            plat::MsgBox(text, plat::vbOKOnly | plat::vbExclamation);
        }
        return true;
    }
    *failure = WriteFailure(path, false, file.ErrorString());
    return false;
}

QString ModeText(QFile::Permissions p) {
    const std::pair<QFile::Permission, char> bits[] = {
        {QFile::ReadOwner, 'r'}, {QFile::WriteOwner, 'w'}, {QFile::ExeOwner, 'x'},
        {QFile::ReadGroup, 'r'}, {QFile::WriteGroup, 'w'}, {QFile::ExeGroup, 'x'},
        {QFile::ReadOther, 'r'}, {QFile::WriteOther, 'w'}, {QFile::ExeOther, 'x'}};
    QString text;
    for (const auto& [bit, letter] : bits) text += p.testFlag(bit) ? QChar(letter) : QChar('-');
    return text;
}
}  // namespace

QString IniLineKey(const QString& line) {
    QString rest = ApplyLineRules(line);
    return GetToken(rest, "=");
}

QList<IniLine> IniLinesOf(const IniSource& source) {
    QList<IniLine> out;
    for (qsizetype i = 0; i < source.lines.size(); ++i)
        out.append({source.lines[i], i < source.ends.size() ? source.ends[i] : source.lineEnd, false});
    return out;
}

QList<IniLine> RewriteIniLines(const IniSource& source, const IniLineReplacer& replace, QStringList* keysSeen) {
    QList<IniLine> out;
    bool inSystem = false;
    for (const IniLine& line : IniLinesOf(source)) {
        const QString content = ApplyLineRules(line.text);
        if (content.startsWith('[')) {
            inSystem = NormalizeKey(content) == "[SYSTEM]";
            out << line;
            continue;
        }
        if (content.compare("PROTOTYPE", Qt::CaseInsensitive) == 0) continue;
        if (inSystem && !content.isEmpty()) {
            const QString key = IniLineKey(line.text);
            if (keysSeen) keysSeen->append(key.toUpper());
            if (const std::optional<QString> replaced = replace(key, key.toUpper())) {
                out.append({*replaced, line.end, true});
                continue;
            }
        }
        out << line;
    }
    return out;
}

QString MakeFileYoursCommand(const QString& path) {
    const QString quoted = ShellQuoted(path);
    // Ownership alone is not enough: a file of mode 000 stays unreadable for
    // its new owner until the mode lets the owner in.
    if (OwnedByUser(path)) return "chmod u+rw " + quoted;
    return "sudo chown $USER " + quoted + " && chmod u+rw " + quoted;
}

bool ReadIniSource(const QString& path, IniSource* source, IniFileFailure* failure) {
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists()) {
        *failure = {Native(path) + " is a link to " + Native(info.symLinkTarget()) + ", which is not there.",
                    "put the file back there, or point the link at a ZIVO.ini."};
        return false;
    }
    if (!info.exists()) {
        *failure = {Native(path) + " is not there: it was moved or removed.",
                    "put it back (a copy of the prototype ZIVO.ini will do)."};
        return false;
    }
    if (info.isDir()) {
        *failure = {Native(path) + " is a folder, not a file.", "rename or remove that folder."};
        return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *failure = {Native(path) + " could not be read (" + in.errorString() + ").",
                    "make it readable and writable for yourself, for instance in a terminal:\r\n    " +
                        MakeFileYoursCommand(path)};
        return false;
    }
    source->bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        *failure = {Native(path) + " could not be read (" + in.errorString() + ").",
                    "make sure that the disk that holds it can be read."};
        return false;
    }
    source->byteOrderMark = source->bytes.startsWith(kByteOrderMark);
    // The lines as SplitIniLines cuts them, each with the bytes that ended it.
    const QByteArray text = source->byteOrderMark ? source->bytes.mid(kByteOrderMark.size()) : source->bytes;
    source->lines.clear();
    source->ends.clear();
    source->lineEnd = QByteArrayLiteral("\r\n");
    bool endSeen = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        const qsizetype endLength = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        source->lines << QString::fromLatin1(text.mid(start, i - start));
        source->ends << text.mid(i, endLength);
        if (!endSeen) source->lineEnd = source->ends.last();
        endSeen = true;
        i += endLength - 1;
        start = i + 1;
    }
    if (start < text.size()) {
        source->lines << QString::fromLatin1(text.mid(start));
        source->ends << QByteArray();
    }
    return true;
}

namespace {
void ReportIniFailure(const IniWriteReport& report, const IniFileFailure& failure) {
    const QString text = report.headline + "\r\n\r\n" + failure.what + "\r\n\r\nTo go on, " + failure.fix +
                         (report.next.isEmpty() ? QString() : "\r\n\r\n" + report.next);
    WriteLog(QString(text).replace("\r\n", " "));
    plat::MsgBox(text, plat::vbOKOnly | plat::vbCritical);
}
}  // namespace

bool ReadIniForRewrite(IniSource* source, const IniWriteReport& report) {
    IniFileFailure failure;
    if (ReadIniSource(IniPath("ZIVO.ini"), source, &failure)) return true;
    ReportIniFailure(report, failure);
    return false;
}

bool ReplaceIniFile(const IniSource& source, const QList<IniLine>& lines, const QString& backupName,
                    const IniWriteReport& report) {
    IniFileFailure failure;
    // The user may keep a backup write-protected on purpose.
    if (!backupName.isEmpty() &&
        !MayReplaceProtected(backupName, "the copy of ZIVO.ini as it is now, which is kept there before ZIVO.ini "
                                         "is rewritten (No leaves both files as they are)"))
        return false;
    // The backup first, and from the bytes this writer read, not from the
    // file as it may be by now: another start may have replaced it meanwhile.
    if (!backupName.isEmpty() && !WriteKeptFile(IniPath(backupName), QString(), source.bytes, &failure)) {
        failure.what = "ZIVO.ini is kept as it is, since its backup " + backupName + " could not be written first. " +
                       failure.what;
        ReportIniFailure(report, failure);
        return false;
    }
    // A line read from the file goes back with its own bytes and end; one
    // made here ends as the file's lines do. A line that had no end (the
    // file's last) gets one where another follows it.
    QByteArray bytes = source.byteOrderMark ? kByteOrderMark : QByteArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const IniLine& line = lines[i];
        bytes += line.text.toLatin1();
        if (line.made || (line.end.isEmpty() && i + 1 < lines.size())) bytes += source.lineEnd;
        else bytes += line.end;
    }
    // Written as ZIVO.new and renamed over ZIVO.ini, so ZIVO.ini is never
    // missing nor half written.
    if (WriteKeptFile(IniPath("ZIVO.ini"), QStringLiteral("ZIVO.new"), bytes, &failure)) return true;
    ReportIniFailure(report, failure);
    return false;
}

bool MayReplaceProtectedIni(const QString& action) { return MayReplaceProtected("ZIVO.ini", action); }

bool MayReplaceProtected(const QString& name, const QString& action) {
    const QString ini = IniPath(name);
    const QFileInfo info(ResolvedPath(ini));
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // Without any write bit the file is protected for root too, whom the
    // system would let write it.
    if (!info.exists() || (info.isWritable() && (info.permissions() & anyWrite))) return true;
    const QString text = Native(ini) + " is write-protected: you may not change it (mode " +
                         ModeText(info.permissions()) + ", owner " +
                         (info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner()) +
                         ").\r\n\r\nThe folder lets the program replace it all the same with a new file of the same "
                         "mode. Replace it by " + action + "?";
    return plat::MsgBox(text, plat::vbYesNo | plat::vbQuestion) == plat::vbYes;
}

bool UpdateINIitem(const QString& key, const QString& value) {
    const IniWriteReport report{"ZIVO.ini could not be updated: \"" + key + " = " + value + "\" was not written",
                                "The program goes on with it for this run; the next start does not know it."};
    IniSource source;
    if (!ReadIniForRewrite(&source, report)) return false;
    if (!MayReplaceProtectedIni("writing \"" + key + " = " + value + "\" into it")) return false;
    const QString wanted = key.toUpper();
    const QList<IniLine> out = RewriteIniLines(source, [&](const QString& written, const QString& normal) -> std::optional<QString> {
        if (normal != wanted) return std::nullopt;
        return written + " = " + value;
    });
    return ReplaceIniFile(source, out, "ZIVO.old", report);
}

bool ResetINIFile(const QString& prototypePath) {
    const IniWriteReport report{"ZIVO.ini was not reset",
                                "ZIVO.ini is unchanged, and the program starts with it as it is. Start ZIVO_U2 "
                                "/Reset again to reset it."};
    IniSource source;
    if (!ReadIniForRewrite(&source, report)) return false;
    // Reset already: ZIVOold.ini holds the settings from before, which a
    // backup of this prototype would destroy.
    if (IsPrototype(source.lines)) return true;
    QList<IniLine> out;
    QString backup = QStringLiteral("ZIVOold.ini");
    IniSource prototype;
    IniFileFailure unread;
    if (!HoldsSettings(source.lines) && !prototypePath.isEmpty() && ReadIniSource(prototypePath, &prototype, &unread)) {
        // Nothing to keep, and a reset of it would offer empty lists: the
        // installation's prototype takes its place, as it is. A backup
        // without settings never displaces one with settings.
        out = IniLinesOf(prototype);
        source.byteOrderMark = prototype.byteOrderMark;
        source.lineEnd = prototype.lineEnd;
        IniSource old;
        if (ReadIniSource(IniPath(backup), &old, &unread) && HoldsSettings(old.lines)) backup.clear();
    } else {
        out.append({QStringLiteral("PROTOTYPE"), QByteArray(), true});
        out += RewriteIniLines(source, [](const QString&, const QString& key) -> std::optional<QString> {
            if (key == "MODEL") return QString("Model = ");
            if (key == "BAUD") return QString("Baud = 19200");
            if (key == "OPTION" || key == "OPTIONS") return QString("Options = None");
            if (key == "CURRENT FIRMWARE") return QString("Current Firmware = ");
            if (key == "USER LEVEL") return QString("User Level = 0");
            if (key == "AUTO START") return QString("Auto Start = False");
            if (key == "PORT") return QString("Port = 1");
            if (key == "VIDREX CONNECTED") return QString("Vidrex Connected = True");
            return std::nullopt;
        });
    }
    if (!MayReplaceProtectedIni("turning it back into a prototype (\\Reset)")) return false;
    return ReplaceIniFile(source, out, backup, report);
}
