// The desktop's own services for the windowed program.
#pragma once

#include "platform/core/Dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace plat {

// The file dialog of a request. Qt's own dialog would take a name such as
// "*.txt" typed into its name box as the file chosen; here a name that holds
// a pattern becomes the dialog's filter, in the folder the name gives, and
// the dialog stays open, as the desktops' dialogs do.
class PatternFileDialog : public QFileDialog {
public:
    explicit PatternFileDialog(const FileDialogRequest& request, QWidget* parent = nullptr);
    // Shows the pattern in the folder of the path, as the first filter.
    void ApplyPattern(const QString& path);

protected:
    void accept() override;

private:
    QStringList filters_;  // the request's own
};

// Makes Qt's message boxes and file dialogs the default dialog service and
// lets Beep sound, where a display shows the windows. Without one (the
// offscreen platform) a box goes to the error output and takes its first
// button, as nobody could answer it. Needs the QApplication.
void UseDesktopServices();

// Qt's message boxes and file dialogs, as UseDesktopServices installs them
// (tests show real boxes through it).
DialogService& DesktopDialogs();

// True when the windows are shown on a display someone can see.
bool DisplayShowsWindows();

}  // namespace plat
