// Handing a web address or a file to the desktop's associated program, and
// asking which program that is. Tests install a recording service so that
// nothing is really opened.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace plat {

// Tells whether a window opened for the program is still open. The desktop
// gives no handle on the browser window it uses, so the real service hands
// back none; callers then treat the page as shown once it is opened.
using OpenWindowProbe = std::function<bool()>;

class ShellService {
public:
    virtual ~ShellService() = default;
    // target is an http(s) address or the path of an existing local file.
    // False when nothing could be opened. *window (when given) receives a
    // probe for the opened window, or stays empty when it cannot be followed.
    virtual bool Open(const QString& target, OpenWindowProbe* window) = 0;
    // The program the desktop opens the (existing) file with; empty when none.
    virtual QString AssociatedProgram(const QString& fileName) = 0;
};

ShellService& Shell();
void SetShellService(ShellService* service);  // nullptr: back to the desktop's

// Addresses other than http and https are refused: a web page or list must
// not make the desktop start some other handler.
bool IsWebAddress(const QString& target);

// For tests: records every request and opens nothing. With keepWindowsOpen
// each opened "window" stays open until CloseWindows().
class RecordingShell : public ShellService {
public:
    QStringList opened;
    QString association = QStringLiteral("browser.desktop");
    bool keepWindowsOpen = false;
    // A desktop without a browser: every Open fails.
    bool noBrowser = false;
    bool Open(const QString& target, OpenWindowProbe* window) override;
    QString AssociatedProgram(const QString& fileName) override;
    void CloseWindows() { ++generation_; }
    int OpenWindows() const { return openCount_; }

private:
    int generation_ = 0;
    int openCount_ = 0;
};

}  // namespace plat
