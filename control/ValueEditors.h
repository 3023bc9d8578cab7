// The value editors and direct setting commands of the main window.
#pragma once

#include <QString>

class SclWindow;
namespace plat { class Label; }

// The catalogue row whose pop-up was opened last.
inline qint16 EditCommandIndex = 0;

// Connects the handlers of the setting labels, value pop-ups, presets,
// profiles, output options, input tabs and both Save As buttons.
void InstallControlWindowHandlers(SclWindow& window);
// Routes mouse presses on a setting label (group 1 to 3, element n) to its
// MouseDown handler.
void InstallSettingLabelHandler(plat::Label& label, int group, int n);

// Opens the pop-up for the setting under a label. x and y are the click
// position within the label in twips; group is "top", "Mid" or "Btm".
void ShowSettingEditor(plat::Label& label, int key, double x, double y, const QString& group);

// Waits ms (8000 or 25000) for a processor that reboots after a setting,
// then looks for it again at the speed found at connection; false when it
// does not answer there.
bool WaitForReboot(int ms);
// The wait after a setting with this action: 8000 ms for "1", 25000 ms for
// "2", 0 for a setting after which the processor does not reboot.
int RebootWaitMs(const QString& action);

// Handlers of the main window (shift: 1 Shift, 2 Ctrl, 4 Alt).
void lblSettingTop_MouseDown(int index, int button, int shift, double x, double y);
void lblSettingMid_MouseDown(int index, int button, int shift, double x, double y);
void lblSettingBtm_MouseDown(int index, int button, int shift, double x, double y);
void txtValEnter_KeyPress(int& keyAscii);
void lstSelect_Click();
void SSTab1_Click(int previousTab);
void optAnalog_Click();
void optDigital_Click();
void lstPreset_DblClick();
void lstProfile_DblClick();
void cmdSaveAs_Click();
void cmdSaveAs2_Click();
