// The desktop's own services for the windowed program.
#pragma once

namespace plat {

// Makes Qt's message boxes and file dialogs the default dialog service and
// lets Beep sound, where a display shows the windows. Without one (the
// offscreen platform) a box goes to the error output and takes its first
// button, as nobody could answer it. Needs the QApplication.
void UseDesktopServices();

// True when the windows are shown on a display someone can see.
bool DisplayShowsWindows();

}  // namespace plat
