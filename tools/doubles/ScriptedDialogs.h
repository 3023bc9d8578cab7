// Dialogs for tests: every box and file dialog is recorded, and answered
// from queues the test fills.
#pragma once

#include "platform/core/Dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace plat {

// For tests: answers are taken from the queues in order; with an empty queue a
// message box answers with its first button (OK, Abort, Yes or Retry) and a
// file dialog is cancelled. Everything shown is recorded. A queued file name
// that holds a pattern ("dir/*.txt") is taken as the desktop's dialogs take
// one typed into the name box: it becomes the filter and the dialog stays
// open for the next queued answer.
class ScriptedDialogs : public DialogService {
public:
    struct Shown {
        QString kind;  // "msgbox", "open", "save"
        QString text;  // a file dialog's preset name
        QString title;
        int style = 0;
        QString filter;  // a file dialog's filter
        QStringList patterns;  // the names a file dialog took as its filter while open
    };

    std::deque<int> answers;
    std::deque<QStringList> files;
    std::vector<Shown> shown;

    int MessageBox(const QString& text, int style, const QString& title) override;
    QStringList FileDialog(const FileDialogRequest& request) override;

    void QueueFile(const QString& path) { files.push_back(QStringList{path}); }
    void QueueCancel() { files.push_back(QStringList{}); }
    // Texts of the message boxes shown, in order.
    QStringList Messages() const;
    void Clear() { answers.clear(); files.clear(); shown.clear(); }
};

}  // namespace plat
