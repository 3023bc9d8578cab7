// Saving all settings to Settings.txt and restoring them.
#pragma once

// True when the settings file was written completely.
bool SaveAllSettings();
void RestoreAllSettings();
