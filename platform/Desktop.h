// The desktop's own services for the windowed program.
#pragma once

namespace plat {

// Makes Qt's message boxes and file dialogs the default dialog service and
// lets Beep sound. Needs the QApplication.
void UseDesktopServices();

}  // namespace plat
