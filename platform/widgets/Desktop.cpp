#include "platform/widgets/Desktop.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <optional>

namespace plat {

namespace {

constexpr QFileDialog::Options kNameFilterAsWritten = QFileDialog::HideNameFilterDetails;

struct BoxButton {
    QMessageBox::StandardButton qt;
    int result;
};

std::vector<BoxButton> ButtonsOf(int style) {
    switch (style & 7) {
        case vbOKCancel: return {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
        case vbAbortRetryIgnore:
            return {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
        case vbYesNoCancel: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
        case vbYesNo: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
        case vbRetryCancel: return {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
        default: return {{QMessageBox::Ok, vbOK}};
    }
}

void SetUpBox(QMessageBox& box, const QString& text, int style, const QString& title) {
    box.setWindowTitle(title.isEmpty() ? AppTitle() : title);
    box.setText(text);
    switch (style & 0x70) {
        case vbCritical: box.setIcon(QMessageBox::Critical); break;
        case vbQuestion: box.setIcon(QMessageBox::Question); break;
        case vbExclamation: box.setIcon(QMessageBox::Warning); break;
        case vbInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    QMessageBox::StandardButtons set;
    for (const BoxButton& b : ButtonsOf(style)) set |= b.qt;
    box.setStandardButtons(set);
}

int AnswerOf(int clicked, int style) {
    for (const BoxButton& b : ButtonsOf(style))
        if (clicked == b.qt) return b.result;
    // Closed by Escape or the close box: the cancelling answer.
    return ClosedAnswer(style);
}

// Shows a modal dialog and waits for it in the program's one wait, not in a
// loop of the dialog's own: the wait counts as one of the code that showed
// it, so work that owns the program keeps it, and whatever would start
// inside the box (a timer, a socket's bytes) meets the work's rule for
// handlers. True when the dialog was accepted; a program that ends closes it.
bool WaitForDialog(QDialog& dialog) {
    std::optional<int> result;
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&result](int r) { result = r; });
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // A box of work that the program's end stops is closed as without a button.
    WaitWhile([&result] { return !result.has_value() && !WorkStopRequested(); });
    if (!result) {
        dialog.reject();
        return false;
    }
    return *result == QDialog::Accepted;
}

class QtDialogs : public DialogService {
public:
    int MessageBox(const QString& text, int style, const QString& title) override {
        QMessageBox box;
        SetUpBox(box, text, style, title);
        WaitForDialog(box);
        QAbstractButton* clicked = box.clickedButton();
        return AnswerOf(clicked ? static_cast<int>(box.standardButton(clicked)) : -1, style);
    }

    // Shown as modal as MessageBox shows it, but without a loop of its own:
    // the code that asked goes on, and the answer comes from the event loop.
    void MessageBoxLater(const QString& text, int style, const QString& title,
                         std::function<void(int)> answered) override {
        auto* box = new QMessageBox;
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        SetUpBox(*box, text, style, title);
        // The answer is the user's, given to the code that asked: it runs
        // inside a wait of work as that work's prompts do.
        QObject::connect(box, &QMessageBox::finished, box, [style, answered = std::move(answered)](int clicked) {
            RunHandler(DuringWork::Users, nullptr, [&] { answered(AnswerOf(clicked, style)); });
        });
        box->open();
    }

    QStringList FileDialog(const FileDialogRequest& r) override {
        PatternFileDialog dialog(r);
        for (;;) {
            if (!WaitForDialog(dialog)) return {};
            const QStringList names = dialog.selectedFiles();
            // A dialog of the desktop's own closes on a pattern: it opens
            // again with the pattern as its filter.
            if (names.size() != 1 || !NameIsPattern(names.first())) return names;
            dialog.ApplyPattern(names.first());
        }
    }
};

QString StartPath(const FileDialogRequest& r) {
    if (r.fileName.isEmpty()) return r.initialDir;
    return r.initialDir.isEmpty() ? r.fileName : r.initialDir + "/" + r.fileName;
}

}  // namespace

PatternFileDialog::PatternFileDialog(const FileDialogRequest& request, QWidget* parent)
    : QFileDialog(parent, request.title, StartPath(request), QtFileFilter(request.filter)) {
    filters_ = nameFilters();
    // The program asks its own overwrite question where it wants one.
    setOptions(kNameFilterAsWritten | (request.save ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options()));
    setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(request.save          ? QFileDialog::AnyFile
                : request.multiSelect ? QFileDialog::ExistingFiles
                                      : QFileDialog::ExistingFile);
}

void PatternFileDialog::ApplyPattern(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const QString pattern = path.mid(slash + 1);
    if (slash > 0) setDirectory(path.left(slash));
    else if (slash == 0) setDirectory(QStringLiteral("/"));
    // Described by itself: the dialog shows a filter's description only.
    const QString filter = pattern + " (" + pattern + ")";
    setNameFilters(QStringList{filter} + filters_);
    selectNameFilter(filter);
    selectFile(pattern);
}

void PatternFileDialog::accept() {
    const QStringList names = selectedFiles();
    if (names.size() == 1 && NameIsPattern(names.first())) {
        ApplyPattern(names.first());
        return;
    }
    QFileDialog::accept();
}

bool DisplayShowsWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform != QLatin1String("minimalegl");
}

DialogService& DesktopDialogs() {
    static QtDialogs dialogs;
    return dialogs;
}

void UseDesktopServices() {
    if (!DisplayShowsWindows()) return;
    SetDefaultDialogService(&DesktopDialogs());
    SetBeepSound([] { QApplication::beep(); });
}

}  // namespace plat
