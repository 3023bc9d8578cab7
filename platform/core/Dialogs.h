// Message boxes and file dialogs behind one interface, so that tests can
// script the answers and read back every text that was shown.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace plat {

// Button sets and icons of a message box (combine one of each with |).
enum MsgBoxStyle {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};

// The button that closed a message box.
enum MsgBoxResult { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString filter;       // "Text (*.txt)|*.txt|All (*.*)|*.*" style pairs
    QString initialDir;
    QString fileName;     // preset name
    bool multiSelect = false;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    virtual int MessageBox(const QString& text, int style, const QString& title) = 0;
    // A box that does not hold up the code that shows it: `answered` runs
    // with the button that closed it. By default the box is shown as
    // MessageBox shows it and answered before this returns.
    virtual void MessageBoxLater(const QString& text, int style, const QString& title,
                                 std::function<void(int)> answered) {
        answered(MessageBox(text, style, title));
    }
    // The chosen path(s); empty when the user cancelled.
    virtual QStringList FileDialog(const FileDialogRequest& request) = 0;
};

// A "Desc|pattern|Desc2|pattern2" filter in Qt's form. Each description
// stays whole, whatever parentheses it holds, and the dialogs show it as
// written ("Firmware (*.yrt); Lists (*.yrl)" for the pattern *.yr?).
QString QtFileFilter(const QString& filter);

// The service in use: the one a test installed, else the default one. The
// windowed program makes the desktop's dialogs the default; without a default,
// a box goes to the error output and is answered with its first button.
DialogService& Dialogs();
void SetDialogService(DialogService* service);  // nullptr: back to the default
void SetDefaultDialogService(DialogService* service);
// The answer of a box's first button (OK, Abort, Yes or Retry), and that of
// a box closed without a button (OK, No or Cancel).
int FirstButton(int style);
int ClosedAnswer(int style);
// True when no dialog service is installed, so that a message box goes to
// the error output (and a caller need not write its text there too).
bool DialogsWriteToErrorOutput();

// Whether the file-name part of a path is a pattern ("*.txt", "codes?.hex").
// A file dialog takes such a name as a filter and stays open; no dialog
// answers with it.
bool NameIsPattern(const QString& path);

// Shortcuts used by the program. A pattern that a dialog gave back anyway
// counts as cancelled, so that no file of that name is ever written. While
// the program's end stops the work that runs (WorkStopRequested), no box or
// dialog is shown: a box counts as closed, its words on the error output,
// and a file dialog as cancelled.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = QString());
// A question asked while work goes on (see DialogService::MessageBoxLater).
void MsgBoxLater(const QString& text, int style, std::function<void(int)> answered);
QString OpenFileName(const FileDialogRequest& request);
QString SaveFileName(const FileDialogRequest& request);

}  // namespace plat
