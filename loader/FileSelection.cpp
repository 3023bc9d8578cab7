// Choosing the firmware to load and writing the current file list.
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QFile>

namespace {
// Used for every dialog in the multiple-file loop. Cancelling a dialog ends the selection and
// keeps what was chosen so far.
const QString kSelectTitle = QStringLiteral("Select File to Load, Cancel to Stop Selection Process");

// Only the last three characters count. "a.YRT" is a firmware file; anything else, such as
// "set.yrl", is read as a list of paths.
bool IsFirmwareFile(const QString& path) { return path.right(3).compare("yrt", Qt::CaseInsensitive) == 0; }

// The lines of a text file (file paths, in UTF-8): CR LF, LF or CR end a line; a last line without
// an end counts, an end at the very end adds no empty line.
QStringList TextLines(const QByteArray& bytes) {
    QStringList lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines << QString::fromUtf8(line);
            line.clear();
            // A CR directly followed by LF ends a single line. For example, "a\r\nb\rc\n" gives
            // "a", "b" and "c".
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A last line without an ending is kept, while a trailing ending adds nothing, so "a\n" gives
    // only "a".
    if (!line.isEmpty()) lines << QString::fromUtf8(line);
    return lines;
}

// Returns -2 when the list is empty or the write fails; otherwise it returns the number of entries
// written.
qint16 WriteFileList(const QStringList& paths) {
    if (paths.isEmpty()) return -2;
    const QString path = plat::InProgramFolder(kFileListName);
    QByteArray bytes;
    for (const QString& entry : paths) bytes += entry.toUtf8() + "\r\n";
    // Written aside and renamed over the old list, so a failed write keeps it.
    QString error;
    if (!plat::WriteFileDurably(path, bytes, &error)) {
        plat::MsgBox("BuildFileList error opening file \r\n" + plat::ProgramFolder() + "/" + kFileListName + "\r\n" +
                     error);
        return -2;
    }
    // The count is capped at 32767 so it fits in qint16. For example, 40000 paths return 32767.
    return static_cast<qint16>(qMin<qsizetype>(paths.size(), 32767));
}
}  // namespace

QStringList ReadTextLines(const QByteArray& bytes) { return TextLines(bytes); }

// Mode 0 offers firmware and list files, and any other mode offers lists only. Mode 2 opens a save
// dialog instead of an open dialog. The result is empty when the user cancels.
QString SelectFirmwareFile(const QString& folder, const QString& title, int mode) {
    LDR().lblMessage.SetCaption(QString());
    plat::FileDialogRequest request;
    request.save = mode == 2;
    request.title = title.isEmpty() ? QStringLiteral("Select file to load") : title;
    request.filter = mode == 0 ? QStringLiteral("Firmware (*.yrt); Lists (*.yrl)|*.yr?")
                               : QStringLiteral("File Lists (*.yrl)|*.yrl");
    // The folder is joined directly to the pattern, so it must end with a separator. The loop
    // below appends "/" for this reason.
    request.fileName = folder + "*.yr?";
    return request.save ? plat::SaveFileName(request) : plat::OpenFileName(request);
}

qint16 BuildFileList(qint16 multiple) {
    QStringList paths;
    if (multiple != 0) {
        QString folder = FirmwareFolder;
        for (;;) {
            const QString chosen = SelectFirmwareFile(folder, kSelectTitle, 0);
            // Cancel ends the loop, and everything gathered so far is still written.
            if (chosen.isEmpty()) break;
            if (IsFirmwareFile(chosen)) {
                paths << chosen;
            } else {
                QFile list(chosen);
                if (!list.open(QIODevice::ReadOnly)) {
                    plat::MsgBox("BuildFileList Multiple Files: Error opening yrt file for input\r\n" + chosen +
                                 "\r\n" + list.errorString());
                    return -2;
                }
                // Each line of the list file is appended as it is read, without checking that it
                // names a firmware file.
                paths << TextLines(list.readAll());
            }
            // The next dialog opens in the folder of the file just picked.
            folder = PathOnly(chosen) + "/";
        }
    } else {
        const QString chosen = SelectFirmwareFile(FirmwareFolder);
        // In single mode a cancel returns -2 and writes nothing.
        if (chosen.isEmpty()) return -2;
        return UseFirmwareFile(chosen);
    }
    return WriteFileList(paths);
}

qint16 UseFirmwareFile(const QString& path) {
    // Sets the global selected file as well as writing a one-line list, so the result is 1, or -2
    // if the write fails.
    SelectedFirmwareFile = path;
    return WriteFileList({path});
}
