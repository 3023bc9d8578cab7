#include "platform/core/Dialogs.h"

#include "platform/core/Program.h"
#include "platform/core/Work.h"

#include <cstdio>

namespace plat {

QString QtFileFilter(const QString& filter) {
    if (filter.isEmpty()) return QString();
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(';', ' ');
        out << parts[i] + " (" + pattern + ")";
    }
    return out.join(";;");
}

namespace {

// Without a desktop, a box is written to the error output and answered with
// its first button; a file dialog is cancelled.
class ConsoleDialogs : public DialogService {
public:
    int MessageBox(const QString& text, int style, const QString& title) override {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(QString(text).replace("\r\n", "\n")));
        return FirstButton(style);
    }
    QStringList FileDialog(const FileDialogRequest&) override { return {}; }
};

DialogService* g_service = nullptr;
DialogService* g_default = nullptr;

}  // namespace

int FirstButton(int style) {
    switch (style & 7) {
        case vbAbortRetryIgnore: return vbAbort;
        case vbYesNoCancel:
        case vbYesNo: return vbYes;
        case vbRetryCancel: return vbRetry;
        default: return vbOK;
    }
}

DialogService& Dialogs() {
    static ConsoleDialogs console;
    if (g_service) return *g_service;
    return g_default ? *g_default : console;
}

bool DialogsWriteToErrorOutput() { return !g_service && !g_default; }

void SetDialogService(DialogService* service) { g_service = service; }
void SetDefaultDialogService(DialogService* service) { g_default = service; }

int ClosedAnswer(int style) {
    switch (style & 7) {
        case vbOKOnly: return vbOK;
        case vbYesNo: return vbNo;
        default: return vbCancel;
    }
}

int MsgBox(const QString& text, int style, const QString& title) {
    // The program ends once its work has stopped: nobody waits for a box of
    // that work any more. Its words go to the error output, and it counts as
    // closed.
    if (WorkStopRequested()) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title.isEmpty() ? AppTitle() : title),
                     qUtf8Printable(QString(text).replace("\r\n", "\n")));
        return ClosedAnswer(style);
    }
    return Dialogs().MessageBox(text, style, title.isEmpty() ? AppTitle() : title);
}

void MsgBoxLater(const QString& text, int style, std::function<void(int)> answered) {
    Dialogs().MessageBoxLater(text, style, AppTitle(), std::move(answered));
}

bool NameIsPattern(const QString& path) {
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    return name.contains('*') || name.contains('?');
}

namespace {
QString AskFileName(const FileDialogRequest& request, bool save) {
    if (WorkStopRequested()) return QString();  // as cancelled: the program ends
    FileDialogRequest r = request;
    r.save = save;
    const QStringList names = Dialogs().FileDialog(r);
    return names.isEmpty() || NameIsPattern(names.first()) ? QString() : names.first();
}
}  // namespace

QString OpenFileName(const FileDialogRequest& request) { return AskFileName(request, false); }

QString SaveFileName(const FileDialogRequest& request) { return AskFileName(request, true); }

}  // namespace plat
