/*
 * Records every message box and file dialog in shown and answers them from the answers and files
 * queues in order.
 */
#include "doubles/ScriptedDialogs.h"

namespace plat {

int ScriptedDialogs::MessageBox(const QString& text, int style, const QString& title) {
    shown.push_back({"msgbox", text, title, style, QString(), {}});
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    return FirstButton(style);
}

QStringList ScriptedDialogs::FileDialog(const FileDialogRequest& request) {
    shown.push_back({request.save ? "save" : "open", request.fileName, request.title, 0, request.filter, {}});
    while (!files.empty()) {
        QStringList f = files.front();
        files.pop_front();
        // An empty list is returned as a cancel, and a single pattern is added to the record's
        // patterns before the next queued answer is taken.
        if (f.size() != 1 || !NameIsPattern(f.first())) return f;
        shown.back().patterns << f.first();
    }
    return {};
}

QStringList ScriptedDialogs::Messages() const {
    QStringList out;
    for (const Shown& s : shown)
        if (s.kind == "msgbox") out << s.text;
    return out;
}

}  // namespace plat
