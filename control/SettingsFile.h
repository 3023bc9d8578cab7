// Saving all settings to Settings.txt and restoring them.
#pragma once

#include <QString>

// Selections remembered by the last save of this run. A selection is
// remembered only when the processor had reported it (a time-out leaves the
// control at a fallback that must not be sent back later). Before any save
// they are input tab 0, preset 0 and the analog output.
inline qint16 SavedInputTab = 0;
inline qint16 SavedPresetIndex = 0;
inline bool SavedDigitalOutput = false;
inline bool SavedInputKnown = true;
inline bool SavedPresetKnown = true;
inline bool SavedOutputKnown = true;
// The processor refused the state "Input SDI": it has no SDI input.
inline bool NoSdiInput = false;

// What the last refresh actually read from the processor for the input tab,
// preset, output type and profile (set by RefreshSettings).
inline bool InputTabKnown = false;
inline bool PresetKnown = false;
inline bool OutputTypeKnown = false;
inline bool ProfileKnown = false;

// True when the settings file was written completely and is on the disk (or,
// in simulation, when every setting was gone through); the old file stays
// otherwise, and an error line says why.
bool SaveAllSettings();
// Replays Settings.txt. Lines that may not be sent are skipped (the trace
// says why); the closing words count the lines the processor refused and
// those skipped. A file over 1 MB is refused whole. The main window's
// Cancel (or Escape) ends the restore: no command follows the one on its way
// when it is clicked, and the closing words count the lines sent and not.
void RestoreAllSettings();

// Sends a set ("30") or query ("20") in tries of two attempts each (6 tries
// when tries is 0); true when an answer of the expected form came.
bool SendSettingCommand(const QString& packetType, const QString& data, int tries = 0);
// Sets one parameter read from the file (command: code followed by value).
// A setting the processor does not take asks Continue (Refused) or Cancel
// (Cancelled).
enum class RestoreOutcome { Set, Refused, Cancelled };
RestoreOutcome RestoreParameter(const QString& category, const QString& paramName, const QString& stateName,
                                const QString& command);
void SaveUIState();
void RestoreUIState();

// The file's lines for one reply: the value is the reply's value field,
// as long as its length field says and never beyond the packet.
QString SettingsLineValue(const QString& reply);
