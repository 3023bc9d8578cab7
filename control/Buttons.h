// Enabling and disabling the main window's operation buttons by keyword, and
// opening the other windows from the main window's buttons.
#pragma once

#include <QString>

void DisableButtons(const QString& keywords);
void EnableButtons(const QString& keywords);

// The Loader button: the USB-to-serial warning first (unless switched off),
// then the loader window.
void OpenLoaderWithWarning();
void ShowDebuggerWindow();
void ShowIrWindow();
void ShowGammaWindow();
void ShowSupportWindow();
void ShowAdvancedWindow();

// The IR-only installation: the IR window alone, its close button reading "Quit".
void ShowIrOnlyWindow();
// The restart window at start-up; returns when it and the loader window are
// closed and no restart load runs.
void RunRestartWindowAtStartup();
