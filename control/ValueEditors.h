// The value editors and direct setting commands of the main window.
#pragma once

class SclWindow;

// Connects the handlers of the setting labels, value pop-ups, presets,
// profiles, output options, input tabs and both Save As buttons.
void InstallControlWindowHandlers(SclWindow& window);
