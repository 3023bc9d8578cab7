#include "control/SettingsFile.h"

#include "control/SclWindow.h"
#include "control/SettingKeeping.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "platform/Program.h"
#include "startup/Globals.h"
#include "startup/Helpers.h"
#include "startup/IniFile.h"
#include "startup/Messages.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <algorithm>

namespace {

const QString kSettingsFile = QStringLiteral("Settings.txt");

QString Model() { return SCL().DeviceModel.Text(); }

bool Simulating() { return SCL().chkSim.Value() == 1; }

bool IsInputSdi(const QString& name) { return name.compare("Input SDI", Qt::CaseInsensitive) == 0; }

bool IsInputOrOutput(const QString& category) { return category == "INPUT" || category == "OUTPUT"; }
bool IsPresetOrDisplay(const QString& category) { return category == "PRESET" || category == "DISPLAY"; }

// A state command as the file holds it ("4C1") turned into set data.
QString SetData(const QString& command) { return command.left(2) + NulChar + command.mid(2) + NulChar; }

// Three beeps and a prompt that is shown even with confirmations off.
bool ContinueAfterFailure(const QString& text) {
    Beeps(3);
    return ConfirmOperation(text, false, true);
}

// One line of the file as the restore reads it.
struct SettingsLine {
    bool isState = false;  // "SetState" line
    QString stateName;
    QString stateCommand;  // the state's code and value as the file holds them ("4C1")
    QString paramName;
    QString code;          // the parameter's two-character code
    QString value;         // as written, blanks included: the save wrote it as the processor gave it
};

// Splits a line; what makes it unusable, or empty when usable.
QString ReadSettingsLine(const QString& text, SettingsLine& line) {
    int start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    if (start == text.size()) return QStringLiteral("empty line");
    const int eq = text.indexOf('=', start);
    if (eq < 0) return QStringLiteral("no '='");
    line.isState = text.mid(start, 8).compare("SetState", Qt::CaseInsensitive) == 0;
    int comma = text.indexOf(',', eq);
    if (line.isState) {
        const int semicolon = comma < 0 ? -1 : text.indexOf(';', comma);
        if (semicolon < 0) return QStringLiteral("no state command");
        line.stateName = TrimBlanks(text.mid(eq + 1, comma - eq - 1));
        line.stateCommand = TrimBlanks(text.mid(comma + 1, semicolon - comma - 1));
        if (line.stateCommand.size() < 2) return QStringLiteral("no state command");
        const int eq2 = text.indexOf('=', semicolon);
        comma = eq2 < 0 ? -1 : text.indexOf(',', eq2);
        if (comma >= 0) line.paramName = TrimBlanks(text.mid(eq2 + 1, comma - eq2 - 1));
    } else if (comma >= 0) {
        line.paramName = TrimBlanks(text.mid(eq + 1, comma - eq - 1));
    }
    if (comma < 0) return QStringLiteral("no parameter code");
    int code = comma + 1;
    while (code < text.size() && text[code] == ' ') ++code;
    line.code = text.mid(code, 2);
    if (line.code.size() < 2) return QStringLiteral("no parameter code");
    line.value = text.mid(code + 2);
    return QString();
}

// Characters a line may not hold: what the processor would take as framing
// or as a command of its own. Empty when there are none.
QString CharacterFault(const QString& text) {
    if (HasFramingChar(text)) return kFramingCharRefusal;
    for (const QChar c : text) {
        if (c.unicode() == 127) return QStringLiteral("control character (DEL)");
        if (c.unicode() < 32) return "control character " + ControlCharName(c.unicode());
    }
    return QString();
}

bool PrintableAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 32 && c.unicode() < 127; });
}

// The codes a settings file may set: those of the command catalogue and of
// the settings-by-state rows, in upper case, without the settings that send
// the processor to its boot loader.
struct RestorableCodes {
    QSet<QString> listed;
    QSet<QString> toBootLoader;

    RestorableCodes() {
        for (const CommandRecord& row : Commands) {
            listed.insert(row.Code.toUpper());
            if (row.Action == "3") toBootLoader.insert(row.Code.toUpper());
        }
        for (const StateSettings& row : SettingsByState) {
            listed.insert(row.Code.toUpper());
            listed.insert(row.RestoreCode.toUpper());
            for (const NameValue& param : row.Params) listed.insert(param.Value.toUpper());
        }
    }
    // Why a command may not be sent, or empty.
    QString Fault(const QString& code) const {
        const QString upper = code.toUpper();
        if (toBootLoader.contains(upper)) return "command " + code + " sends the processor to its boot loader";
        if (!listed.contains(upper)) return "command " + code + " is not a setting of ZIVO.ini";
        return QString();
    }
};

// What keeps a read line from being sent, or empty.
QString SendFault(const SettingsLine& line, const RestorableCodes& codes) {
    const QString setData = line.code + line.value;
    if (!PrintableAscii(setData) || !PrintableAscii(line.stateCommand))
        return QStringLiteral("character beyond ASCII in the value");
    // Code, NUL, value, NUL.
    if (setData.size() + 2 > kMaxPacketData || line.stateCommand.size() + 2 > kMaxPacketData)
        return QStringLiteral("value longer than a packet holds");
    if (line.isState) {
        const QString fault = codes.Fault(line.stateCommand.left(2));
        if (!fault.isEmpty()) return fault;
    }
    return codes.Fault(line.code);
}

// The processor reboots after this setting: how long to wait for it.
int RebootWaitFor(const QString& code) {
    for (const CommandRecord& row : Commands)
        if (row.Code.compare(code, Qt::CaseInsensitive) == 0 && RebootWaitMs(row.Action) > 0)
            return RebootWaitMs(row.Action);
    return 0;
}

// A line shown in the trace: a damaged file may hold megabytes in one line.
QString TraceForm(const QString& line) {
    constexpr int kShown = 200;
    return ShowCtrlChars(line.left(kShown)) + (line.size() > kShown ? QStringLiteral("...") : QString());
}

// Selecting a preset or display state only picks where the working settings
// go; its own command stores them there.
bool StoreStateLeft(const QString& previousState, const QString& previousCommand) {
    ShowStatus("Saving Settings as " + previousState, true);
    return SendSettingCommand("30", previousCommand, 6);
}

}  // namespace

QString SettingsLineValue(const QString& reply) {
    bool ok = false;
    const int length = reply.mid(3, 2).toInt(&ok, 16);
    if (!ok || length < 4) return QString();
    // The value ends before the data's closing NUL, the checksum and the ETX.
    const int available = static_cast<int>(reply.size()) - 3 - 1 - 8;
    const int count = std::min(length - 4, available);
    return count > 0 ? reply.mid(8, count) : QString();
}

bool SendSettingCommand(const QString& packetType, const QString& data, int tries) {
    const int total = tries != 0 ? tries : 6;
    int failed = 0;
    while (failed < total) {
        SendCommand(packetType, data, 2);
        if (Simulating()) return true;
        bool good;
        if (packetType == "30")
            good = ReplyPacket.left(9) == StxChar + "01051" + NulChar + "30";
        else
            good = ReplyPacket.mid(5, 3).compare(data, Qt::CaseInsensitive) == 0;
        if (good) return true;
        ++failed;
        ShowStatus("Error receiving result. Result=" + ReplyPacket + ", K=" + QString::number(failed));
    }
    return false;
}

void SaveUIState() {
    SclWindow& w = SCL();
    SavedInputTab = static_cast<qint16>(w.SSTab1.Tab());
    SavedPresetIndex = static_cast<qint16>(w.lstPreset.ListIndex());
    SavedDigitalOutput = w.optDigital.Value();
    SavedInputKnown = InputTabKnown;
    SavedPresetKnown = PresetKnown && SavedPresetIndex >= 0;
    SavedOutputKnown = OutputTypeKnown;
}

void RestoreUIState() {
    SclWindow& w = SCL();
    UpdatingInputTab = 1;
    UpdatingOutputType = 1;
    const bool tabUsable = SavedInputKnown && SavedInputTab >= 0 && SavedInputTab < w.SSTab1.Tabs();
    const bool presetUsable = SavedPresetKnown && SavedPresetIndex >= 0 && SavedPresetIndex < w.lstPreset.ListCount();
    if (tabUsable) w.SSTab1.SetTab(SavedInputTab);
    if (presetUsable) w.lstPreset.SetListIndex(SavedPresetIndex);
    if (SavedOutputKnown) {
        if (SavedDigitalOutput) w.optDigital.SetValue(true);
        else w.optAnalog.SetValue(true);
    }
    if (tabUsable) {
        ChangeSetting("4C", QString::number(w.SSTab1.Tab() + 1), 1);
        QuerySetting("4C", 1);
    }
    if (presetUsable) {
        ChangeSetting("E1", QString::number(w.lstPreset.ListIndex()), 1);
        QuerySetting("E1", 1);
    }
    if (SavedOutputKnown) {
        ChangeSetting("60", SavedDigitalOutput ? "2" : "1", 1);
        QuerySetting("60", 1);
    }
    if (ProfileKnown && w.lstProfile.ListIndex() >= 0) {
        ChangeSetting("E0", QString::number(w.lstProfile.ListIndex()), 1);
        QuerySetting("E0", 1);
    }
    UpdatingInputTab = 0;
    UpdatingOutputType = 0;
    RefreshSettings(7);
}

bool SaveAllSettings() {
    SclWindow& w = SCL();
    if (SettingsByState.Empty()) {
        ShowError("Unable to save current settings as no settings data was provided in INI file.");
        w.chkSaveRestore.SetValue(0);
        return false;
    }
    SaveUIState();
    const QString model = Model();
    const bool simulating = Simulating();
    // Written beside the old file and put in its place only when complete, so
    // a cancelled or failed save keeps the user's last good settings.
    QSaveFile file(plat::InProgramFolder(kSettingsFile));
    if (!simulating && !file.open(QIODevice::WriteOnly)) {
        ShowError("Could not write the settings file " + file.fileName() + ": " + file.errorString());
        RestoreUIState();
        return false;
    }
    auto writeLine = [&](const QString& line) {
        if (!simulating) file.write(line.toLatin1() + "\r\n");
    };
    auto cancel = [&] {
        file.cancelWriting();
        RestoreUIState();
        return false;
    };

    for (const StateSettings& row : SettingsByState) {
        if (IsInputSdi(row.Name) && NoSdiInput) continue;
        if (!row.Value.isEmpty()) {
            WriteLog(QString());
            ShowStatus("Setting " + model + " to State " + row.Name);
            if (!SendSettingCommand("30", row.Code + NulChar + row.Value + NulChar, 2)) {
                // The processor is still in some other state: what it would
                // report now does not belong to this one.
                if (IsInputSdi(row.Name)) {
                    NoSdiInput = true;
                    continue;
                }
                if (!ContinueAfterFailure("Unable to set " + model + " state to " + row.Name)) return cancel();
                continue;
            }
            for (const NameValue& param : row.Params) {
                ShowStatus("Saving setting for state " + row.Name + ", Parameter " + param.Name);
                if (SendSettingCommand("20", param.Value + NulChar, 2)) {
                    writeLine("SetState=" + row.Name + "," + row.RestoreCode + row.RestoreValue +
                              "; SetParameter=" + param.Name + ", " + ReplyCodeOf(ReplyPacket) +
                              SettingsLineValue(ReplyPacket));
                } else if (!ContinueAfterFailure("Could not Retrieve the " + model + " Paramter " + param.Name +
                                                 " for State  " + row.Name)) {
                    return cancel();
                }
            }
        } else {
            ShowStatus("Saving setting for " + row.Name);
            if (SendSettingCommand("20", row.Code + NulChar, 2)) {
                writeLine("SetParameter=" + row.Name + ", " + ReplyCodeOf(ReplyPacket) + SettingsLineValue(ReplyPacket));
            } else if (!ContinueAfterFailure("Could not Retrieve the " + model + " Paramter " + row.Name)) {
                return cancel();
            }
        }
    }

    bool saved = true;
    if (simulating) {
        file.cancelWriting();
    } else if (!file.commit()) {
        ShowError("Could not write the settings file " + file.fileName() + ": " + file.errorString());
        saved = false;
    }
    if (saved) Breakpoint("All settings have been saved from the " + model);
    RestoreUIState();
    return saved;
}

bool RestoreParameter(const QString& category, const QString& paramName, const QString& stateName,
                      const QString& command) {
    QString description = Model() + " Parameter " + paramName;
    if (!category.isEmpty()) description += " For State " + stateName;
    ShowStatus("Restoring " + description);
    LastLogLineBlank = false;
    if (SendSettingCommand("30", SetData(command), 2)) return true;
    // A damaged file may fail line after line: the user can stop here.
    return ConfirmOperation("Could not Restore the " + description, false, true);
}

void RestoreAllSettings() {
    const QString path = plat::InProgramFolder(kSettingsFile);
    if (!FileExists(path)) {
        ShowError("There is no 'Settings' file (settings.txt) to restore from");
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError("Could not read the settings file " + path + ": " + file.errorString());
        return;
    }
    // A byte-order mark in front is dropped, as in ZIVO.ini; CR LF, LF and CR
    // all end a line.
    const QStringList lines = SplitIniLines(file.readAll());
    file.close();

    const QString model = Model();
    const RestorableCodes codes;
    int skipped = 0;
    bool characterErrorShown = false;
    QString state, category;                      // S, K
    QString prevState, prevCategory, prevCommand;  // PS, PK, PC
    auto cancel = [] { RestoreUIState(); };

    for (int number = 1; number <= lines.size(); ++number) {
        const QString& text = lines[number - 1];
        SettingsLine line;
        QString fault = CharacterFault(text);
        const bool characterFault = !fault.isEmpty();
        if (fault.isEmpty()) fault = ReadSettingsLine(text, line);
        if (fault.isEmpty()) fault = SendFault(line, codes);
        if (!fault.isEmpty()) {
            ++skipped;
            const QString report = QStringLiteral("Settings.txt line %1 skipped (%2)").arg(number).arg(fault);
            DebugTrace(report + ": " + TraceForm(text));
            // A line that would smuggle bytes in is refused in the open, once
            // per restore: a binary file would otherwise beep line after line.
            if (characterFault && !characterErrorShown) {
                ShowError(report);
                characterErrorShown = true;
            }
            continue;
        }
        const QString rest = line.code + line.value;
        // Sets the line's parameter; false when the restore is to end.
        auto restore = [&](const QString& inCategory, const QString& inState) {
            if (!RestoreParameter(inCategory, line.paramName, inState, rest)) {
                cancel();
                return false;
            }
            const int reboot = RebootWaitFor(line.code);
            // Sent into a reboot, the next commands would be lost.
            return reboot == 0 || WaitForReboot(reboot);
        };
        if (!line.isState) {
            if (!category.isEmpty()) WriteLog(QString());
            category.clear();
            state.clear();
            if (!restore(QString(), QString())) return;
            continue;
        }
        state = line.stateName;
        if (IsInputSdi(state) && NoSdiInput) continue;
        const QString command = SetData(line.stateCommand);
        category = CategoryOf(state);
        // The line's state becomes the one its parameters are restored in.
        auto takeState = [&] {
            prevState = state;
            prevCategory = category;
            prevCommand = command;
            return restore(category, state);
        };
        // Selects the line's state on the processor: 1 selected, 0 refused,
        // -1 selected but the restore is to end.
        auto selectState = [&](int step) {
            WriteLog(QStringLiteral("\r\nSetting state(%1) '").arg(step) + state + "' for new set of parameters");
            ShowStatus("Setting the state to be " + state);
            LastLogLineBlank = false;
            if (!SendSettingCommand("30", command, 6)) return 0;
            return takeState() ? 1 : -1;
        };

        if (state.compare(prevState, Qt::CaseInsensitive) == 0 && !prevState.isEmpty()) {
            if (!restore(category, state)) return;
        } else if (prevState.isEmpty()) {
            // Nothing is set for a preset or display state that does not
            // follow a selected input or output.
            if (!IsInputOrOutput(category)) continue;
            const int selected = selectState(1);
            if (selected < 0) return;
            if (selected == 0) {
                if (IsInputSdi(state)) {
                    NoSdiInput = true;
                } else if (!ContinueAfterFailure("Could not set the " + model + " state to " + state)) {
                    return cancel();
                }
            }
        } else if (IsInputOrOutput(category)) {
            if (IsPresetOrDisplay(prevCategory) && !StoreStateLeft(prevState, prevCommand) &&
                !ContinueAfterFailure("Could not Saving Settings as " + prevState)) {
                return cancel();
            }
            const int selected = selectState(2);
            if (selected < 0) return;
            if (selected == 0) {
                if (!ContinueAfterFailure("Could not set the " + model + " state to " + state)) return cancel();
                prevState.clear();
            }
        } else if (IsPresetOrDisplay(category)) {
            if (IsPresetOrDisplay(prevCategory) && !StoreStateLeft(prevState, prevCommand)) {
                if (!ContinueAfterFailure("Could not save the settings for " + prevState)) return cancel();
                prevState.clear();
            }
            WriteLog(QString());
            if (!takeState()) return;
        } else {
            if (IsPresetOrDisplay(prevCategory) && !StoreStateLeft(prevState, prevCommand)) {
                ShowError("Could not set the " + model + " state to " + prevState);
                if (!ContinueAfterFailure("Could not set the " + model + " state to " + state)) return cancel();
                prevState.clear();
            }
            if (!restore(category, state)) return;
        }
    }
    if (IsPresetOrDisplay(prevCategory) && !StoreStateLeft(prevState, prevCommand) &&
        !ContinueAfterFailure("Could not save the settings for " + prevState)) {
        return cancel();
    }
    QString done = "All settings have been restored to the " + model;
    if (skipped == 1) done += QStringLiteral(", except 1 line of Settings.txt that was skipped (see Details)");
    if (skipped > 1) done += QStringLiteral(", except %1 lines of Settings.txt that were skipped (see Details)").arg(skipped);
    Breakpoint(done);
    RestoreUIState();
}
