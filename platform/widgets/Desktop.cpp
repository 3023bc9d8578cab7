#include "platform/widgets/Desktop.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Program.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace plat {

namespace {

constexpr QFileDialog::Options kNameFilterAsWritten = QFileDialog::HideNameFilterDetails;

class QtDialogs : public DialogService {
public:
    int MessageBox(const QString& text, int style, const QString& title) override {
        QMessageBox box;
        box.setWindowTitle(title.isEmpty() ? AppTitle() : title);
        box.setText(text);
        switch (style & 0x70) {
            case vbCritical: box.setIcon(QMessageBox::Critical); break;
            case vbQuestion: box.setIcon(QMessageBox::Question); break;
            case vbExclamation: box.setIcon(QMessageBox::Warning); break;
            case vbInformation: box.setIcon(QMessageBox::Information); break;
            default: break;
        }
        struct B { QMessageBox::StandardButton qt; int result; };
        std::vector<B> buttons;
        switch (style & 7) {
            case vbOKCancel: buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
            case vbAbortRetryIgnore:
                buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
                break;
            case vbYesNoCancel:
                buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
                break;
            case vbYesNo: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
            case vbRetryCancel: buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
            default: buttons = {{QMessageBox::Ok, vbOK}}; break;
        }
        QMessageBox::StandardButtons set;
        for (const B& b : buttons) set |= b.qt;
        box.setStandardButtons(set);
        const int clicked = box.exec();
        for (const B& b : buttons)
            if (clicked == b.qt) return b.result;
        // Closed by Escape or the close box: the cancelling answer.
        if ((style & 7) == vbYesNo) return vbNo;
        if ((style & 7) == vbOKOnly) return vbOK;
        return vbCancel;
    }

    QStringList FileDialog(const FileDialogRequest& r) override {
        QString start = r.initialDir;
        if (!r.fileName.isEmpty()) start = start.isEmpty() ? r.fileName : start + "/" + r.fileName;
        if (r.save) {
            // The program asks its own overwrite question where it wants one.
            const QString name = QFileDialog::getSaveFileName(nullptr, r.title, start, QtFileFilter(r.filter), nullptr,
                                                              QFileDialog::DontConfirmOverwrite | kNameFilterAsWritten);
            return name.isEmpty() ? QStringList{} : QStringList{name};
        }
        if (r.multiSelect)
            return QFileDialog::getOpenFileNames(nullptr, r.title, start, QtFileFilter(r.filter), nullptr,
                                                 kNameFilterAsWritten);
        const QString name =
            QFileDialog::getOpenFileName(nullptr, r.title, start, QtFileFilter(r.filter), nullptr, kNameFilterAsWritten);
        return name.isEmpty() ? QStringList{} : QStringList{name};
    }
};

}  // namespace

bool DisplayShowsWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform != QLatin1String("minimalegl");
}

void UseDesktopServices() {
    if (!DisplayShowsWindows()) return;
    static QtDialogs dialogs;
    SetDefaultDialogService(&dialogs);
    SetBeepSound([] { QApplication::beep(); });
}

}  // namespace plat
