/*
 * Turns a firmware list service's text answers into data. It picks the file prefix for a model,
 * and reads a list page into UpdateFile entries whose names must pass as plain file names. It also
 * cuts the release-notes content out of a notes page's first line and formats byte counts.
 */
#include "support/core/UpdateList.h"

#include "startup/helpers/Helpers.h"

#include <QLocale>

QString FilePrefixForModel(const QString& modelText) {
    static const struct {
        const char* model;
        const char* prefix;
    } kPrefixes[] = {{"KTL6", "ktl6_"}, {"KTL4", "ktl4_"}, {"KTL8", "ktl8_"}, {"KTL2+", "ktl2p_"}, {"KTL2", "ktl2_"}};
    const QString upper = modelText.toUpper();
    // Table order decides, and the first match wins: "KTL2+ unit" matches "KTL2+" before "KTL2"
    // can, giving "ktl2p_".
    for (const auto& p : kPrefixes)
        if (upper.contains(QLatin1String(p.model))) return QLatin1String(p.prefix);
    return QString();
}

bool SafeFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar c : name) {
        const ushort u = c.unicode();
        if (u < 32 || u == 127 || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

QList<UpdateFile> ReadUpdateList(const QString& body, const QString& prefix) {
    QList<UpdateFile> files;
    int pos = 0;
    const int n = body.size();
    while (pos < n) {
        int end = body.indexOf(QLatin1String("\r\n"), pos);
        if (end < 0) end = n;
        QString line = body.mid(pos, end - pos);
        // Skips the CR LF; for a last line without a break, end is n, so pos passes n and the loop
        // ends.
        pos = end + 2;
        if (line.isEmpty()) continue;
        if (!line.startsWith(prefix, Qt::CaseInsensitive)) continue;
        if (!line.contains(',')) continue;
        UpdateFile file;
        file.Name = GetToken(line, QStringLiteral(","));
        file.FileURL = TrimBlanks(line);
        // The length check keeps the left() below from getting a negative count.
        if (!SafeFileName(file.Name) || file.FileURL.size() < 3) continue;
        // Swaps the address's last three characters for "php", e.g. "x/a.zip" becomes "x/a.php".
        file.NotesURL = file.FileURL.left(file.FileURL.size() - 3) + QStringLiteral("php");
        files.append(file);
    }
    return files;
}

QString ReleaseNotesMarker() { return QStringLiteral("#BeginEditable \"content\" -->"); }

bool CutReleaseNotes(const QString& firstLine, QString& notes) {
    const int at = firstLine.indexOf(ReleaseNotesMarker(), 0, Qt::CaseInsensitive);
    if (at < 0) return false;
    notes = TrimBlanks(firstLine.mid(at + ReleaseNotesMarker().size()));
    // The order decides, not the position: paragraph headings first.
    static const char* const kEnds[] = {"<p><b>Download</b></p>", "<p><b>Downloads</b></p>",
                                        "<li><b>Downloads</b><br>", "<li><b>Download</b><br>"};
    for (const char* end : kEnds) {
        const int cut = notes.indexOf(QLatin1String(end));
        if (cut >= 0) {
            // Drops everything from the download heading on and closes the page's table with fixed
            // tags.
            notes = notes.left(cut) + QStringLiteral("</td></tr></table>");
            break;
        }
    }
    return true;
}

QString FormatByteCount(qint64 bytes) {
    const QString digits = QString::number(bytes).rightJustified(6, '0');
    const QString separator = QLocale().groupSeparator();
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        // A separator goes before each digit with a multiple of three digits after it: 1234567
        // gives "1,234,567", and 1234 pads to "001234", giving "001,234".
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}
