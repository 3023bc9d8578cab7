#include "doubles/ScriptedDialogs.h"

namespace plat {

int ScriptedDialogs::MessageBox(const QString& text, int style, const QString& title) {
    shown.push_back({"msgbox", text, title, style, QString()});
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    return FirstButton(style);
}

QStringList ScriptedDialogs::FileDialog(const FileDialogRequest& request) {
    shown.push_back({request.save ? "save" : "open", request.fileName, request.title, 0, request.filter});
    if (files.empty()) return {};
    QStringList f = files.front();
    files.pop_front();
    return f;
}

QStringList ScriptedDialogs::Messages() const {
    QStringList out;
    for (const Shown& s : shown)
        if (s.kind == "msgbox") out << s.text;
    return out;
}

}  // namespace plat
