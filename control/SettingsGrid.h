// The settings grid: the label arrays of the three settings frames.
#pragma once

void BuildSettingsGrid();
// Queries the shown settings of the groups in the mask (1, 2, 4; 7 = all).
void RefreshSettings(int groupMask);
