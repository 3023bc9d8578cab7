#include "startup/IniWriter.h"

#include "platform/core/DurableFile.h"
#include "platform/core/Program.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QFile>

namespace {
QString IniPath(const QString& name) { return plat::InProgramFolder(name); }

bool ReadIniLines(QStringList* lines) {
    QFile in(IniPath("ZIVO.ini"));
    if (!in.open(QIODevice::ReadOnly)) return false;
    *lines = SplitIniLines(in.readAll());
    return true;
}
}  // namespace

QString IniLineKey(const QString& line) {
    QString rest = ApplyLineRules(line);
    return GetToken(rest, "=");
}

QStringList RewriteIniLines(const QStringList& lines, const IniLineReplacer& replace) {
    QStringList out;
    bool inSystem = false;
    for (const QString& line : lines) {
        const QString content = ApplyLineRules(line);
        if (content.startsWith('[')) {
            inSystem = NormalizeKey(content) == "[SYSTEM]";
            out << line;
            continue;
        }
        if (content.compare("PROTOTYPE", Qt::CaseInsensitive) == 0) continue;
        if (inSystem && !content.isEmpty()) {
            const QString key = IniLineKey(line);
            if (const std::optional<QString> replaced = replace(key, key.toUpper())) {
                out << *replaced;
                continue;
            }
        }
        out << line;
    }
    return out;
}

bool ReplaceIniFile(const QStringList& lines, const QString& backupName) {
    const QString ini = IniPath("ZIVO.ini");
    // The backup first: a writer that cannot keep the old file leaves it in
    // place.
    QString error;
    if (!backupName.isEmpty() && !plat::CopyFileDurably(ini, IniPath(backupName), &error)) {
        ShowError("ZIVO.ini is unchanged: its backup " + backupName + " could not be written (" + error + ")");
        return false;
    }
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toLatin1() + "\r\n";
    // Written as ZIVO.new and renamed over ZIVO.ini, so ZIVO.ini is never
    // missing nor half written.
    plat::DurableFile file(ini, QStringLiteral("ZIVO.new"));
    if (file.Open() && file.Write(bytes) && file.Commit()) {
        if (!file.FolderSynced()) ShowError("ZIVO.ini was written, but " + plat::NotSyncedNote(file.ErrorString()));
        return true;
    }
    ShowError("ZIVO.ini could not be written (" + file.ErrorString() + "); the file is unchanged");
    return false;
}

bool UpdateINIitem(const QString& key, const QString& value) {
    QStringList lines;
    if (!ReadIniLines(&lines)) return false;
    const QString wanted = key.toUpper();
    const QStringList out = RewriteIniLines(lines, [&](const QString& written, const QString& normal) -> std::optional<QString> {
        if (normal != wanted) return std::nullopt;
        return written + " = " + value;
    });
    return ReplaceIniFile(out, "ZIVO.old");
}

bool ResetINIFile() {
    QStringList lines;
    if (!ReadIniLines(&lines)) return false;  // nothing to reset
    QStringList out{"PROTOTYPE"};
    out += RewriteIniLines(lines, [](const QString&, const QString& key) -> std::optional<QString> {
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
    return ReplaceIniFile(out, "ZIVOold.ini");
}
