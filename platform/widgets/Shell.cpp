/*
 * Hands addresses and files to the desktop through QDesktopServices and asks xdg-mime which
 * program opens a file's MIME type. Shell() returns the installed service or else a desktop one
 * made on first use. RecordingShell opens nothing: it records each target and can hand back probes
 * whose windows stay open until CloseWindows.
 */
#include "platform/widgets/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace plat {

namespace {
class DesktopShell : public ShellService {
public:
    bool Open(const QString& target, OpenWindowProbe* window) override {
        // The desktop gives no handle on the window it opens, so the probe always stays empty.
        if (window) *window = nullptr;
        QUrl url;
        if (IsWebAddress(target)) url = QUrl(target, QUrl::TolerantMode);
        else if (QFileInfo(target).isFile()) url = QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
        else return false;
        return url.isValid() && QDesktopServices::openUrl(url);
    }

    QString AssociatedProgram(const QString& fileName) override {
        if (!QFileInfo(fileName).isFile()) return QString();
        const QString mime = QMimeDatabase().mimeTypeForFile(fileName).name();
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (tool.isEmpty()) return QString();
        QProcess query;
        query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), mime});
        // A query that does not finish within three seconds is killed and counts as no program.
        if (!query.waitForFinished(3000)) {
            query.kill();
            query.waitForFinished(1000);
            return QString();
        }
        return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    }
};

ShellService* g_service = nullptr;

DesktopShell& Desktop() {
    static DesktopShell shell;
    return shell;
}
}  // namespace

ShellService& Shell() { return g_service ? *g_service : Desktop(); }
void SetShellService(ShellService* service) { g_service = service; }

bool IsWebAddress(const QString& target) {
    const QString t = target.trimmed();
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool RecordingShell::Open(const QString& target, OpenWindowProbe* window) {
    if (window) *window = nullptr;
    if (noBrowser) return false;
    if (!IsWebAddress(target) && !QFileInfo(target).isFile()) return false;
    opened << target;
    if (keepWindowsOpen && window) {
        // Each probe remembers the generation it was opened in; CloseWindows bumps it, closing
        // every earlier window at once. The shared flag lowers openCount_ only once per window:
        // after two opens and CloseWindows, the first call of one probe brings the count from 2 to
        // 1, and later calls leave it there.
        const int openedIn = generation_;
        ++openCount_;
        auto counted = std::make_shared<bool>(true);
        *window = [this, openedIn, counted] {
            const bool open = generation_ == openedIn;
            if (!open && *counted) {
                *counted = false;
                --openCount_;
            }
            return open;
        };
    }
    return true;
}

QString RecordingShell::AssociatedProgram(const QString& fileName) {
    return QFileInfo(fileName).isFile() ? association : QString();
}

}  // namespace plat
