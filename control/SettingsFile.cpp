#include "control/SettingsFile.h"

#include "control/SclWindow.h"
#include "control/SettingsGrid.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "platform/Program.h"
#include "startup/Globals.h"
#include "startup/Helpers.h"
#include "startup/Messages.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString kSettingsFile = QStringLiteral("Settings.txt");

QString Model() { return SCL().DeviceModel.Text(); }

bool Simulating() { return SCL().chkSim.Value() == 1; }

bool IsInputSdi(const QString& name) { return name.compare("Input SDI", Qt::CaseInsensitive) == 0; }

QString CategoryOf(const QString& stateName) {
    const int blank = stateName.indexOf(' ');
    return (blank < 0 ? stateName : stateName.left(blank)).toUpper();
}

bool IsInputOrOutput(const QString& category) { return category == "INPUT" || category == "OUTPUT"; }
bool IsPresetOrDisplay(const QString& category) { return category == "PRESET" || category == "DISPLAY"; }

// A state command as the file holds it ("4C1") turned into set data.
QString SetData(const QString& command) { return command.left(2) + NulChar + command.mid(2) + NulChar; }

// Three beeps and a prompt that is shown even with confirmations off.
bool ContinueAfterFailure(const QString& text) {
    Beeps(3);
    return ConfirmOperation(text, false, true);
}

// The lines of the file; CR LF, LF and CR all end a line.
QStringList ReadLines(QFile& file) {
    QString text = QString::fromLatin1(file.readAll());
    text.replace("\r\n", "\n").replace('\r', '\n');
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// A line the restore cannot act on: what is missing, or empty when usable.
QString LineFault(const QString& line) {
    const QString trimmed = TrimBlanks(line);
    if (trimmed.isEmpty()) return QStringLiteral("empty line");
    if (HasFramingChar(trimmed)) return kFramingCharRefusal;
    const int eq = trimmed.indexOf('=');
    if (eq < 0) return QStringLiteral("no '='");
    if (trimmed.left(8).compare("SetState", Qt::CaseInsensitive) == 0) {
        const int comma = trimmed.indexOf(',', eq);
        const int semicolon = trimmed.indexOf(';', comma < 0 ? eq : comma);
        if (comma < 0 || semicolon < 0) return QStringLiteral("no state command");
        if (TrimBlanks(trimmed.mid(comma + 1, semicolon - comma - 1)).size() < 2) return QStringLiteral("no state command");
        const int eq2 = trimmed.indexOf('=', semicolon);
        const int comma2 = eq2 < 0 ? -1 : trimmed.indexOf(',', eq2);
        if (comma2 < 0 || TrimBlanks(trimmed.mid(comma2 + 1)).size() < 2) return QStringLiteral("no parameter code");
        return QString();
    }
    const int comma = trimmed.indexOf(',', eq);
    if (comma < 0 || TrimBlanks(trimmed.mid(comma + 1)).size() < 2) return QStringLiteral("no parameter code");
    return QString();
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

QString RestoreParameter(const QString& category, const QString& paramName, const QString& stateName,
                         const QString& command) {
    QString description = Model() + " Parameter " + paramName;
    if (!category.isEmpty()) description += " For State " + stateName;
    ShowStatus("Restoring " + description);
    LastLogLineBlank = false;
    const QString data = SetData(command);
    if (!SendSettingCommand("30", data, 2)) Breakpoint("Could not Restore the " + description);
    return data;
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
    const QStringList lines = ReadLines(file);
    file.close();

    const QString model = Model();
    QString state, category;                      // S, K
    QString prevState, prevCategory, prevCommand;  // PS, PK, PC
    auto cancel = [] { RestoreUIState(); };

    for (int number = 1; number <= lines.size(); ++number) {
        QString rest = lines[number - 1];
        const QString fault = LineFault(rest);
        if (!fault.isEmpty()) {
            const QString text = QStringLiteral("Settings.txt line %1 skipped (%2)").arg(number).arg(fault);
            DebugTrace(text + ": " + ShowCtrlChars(rest));
            // A line that would smuggle a command in is refused in the open.
            if (fault == kFramingCharRefusal) ShowError(text);
            continue;
        }
        if (rest.left(8).compare("SetState", Qt::CaseInsensitive) != 0) {
            if (!category.isEmpty()) WriteLog(QString());
            category.clear();
            state.clear();
            GetToken(rest, "=");
            const QString name = GetToken(rest, ",");
            RestoreParameter(QString(), name, QString(), rest);
            continue;
        }
        GetToken(rest, "=");
        state = GetToken(rest, ",");
        if (IsInputSdi(state) && NoSdiInput) continue;
        const QString command = SetData(GetToken(rest, ";"));
        category = CategoryOf(state);
        GetToken(rest, "=");
        const QString param = GetToken(rest, ",");
        // The line's state becomes the one its parameters are restored in.
        auto takeState = [&] {
            prevState = state;
            prevCategory = category;
            prevCommand = command;
            RestoreParameter(category, param, state, rest);
        };
        // Selects the line's state on the processor; false when it refused.
        auto selectState = [&](int step) {
            WriteLog(QStringLiteral("\r\nSetting state(%1) '").arg(step) + state + "' for new set of parameters");
            ShowStatus("Setting the state to be " + state);
            LastLogLineBlank = false;
            if (!SendSettingCommand("30", command, 6)) return false;
            takeState();
            return true;
        };

        if (state.compare(prevState, Qt::CaseInsensitive) == 0 && !prevState.isEmpty()) {
            RestoreParameter(category, param, state, rest);
        } else if (prevState.isEmpty()) {
            // Nothing is set for a preset or display state that does not
            // follow a selected input or output.
            if (!IsInputOrOutput(category)) continue;
            if (!selectState(1)) {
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
            if (!selectState(2)) {
                if (!ContinueAfterFailure("Could not set the " + model + " state to " + state)) return cancel();
                prevState.clear();
            }
        } else if (IsPresetOrDisplay(category)) {
            if (IsPresetOrDisplay(prevCategory) && !StoreStateLeft(prevState, prevCommand)) {
                if (!ContinueAfterFailure("Could not save the settings for " + prevState)) return cancel();
                prevState.clear();
            }
            WriteLog(QString());
            takeState();
        } else {
            if (IsPresetOrDisplay(prevCategory) && !StoreStateLeft(prevState, prevCommand)) {
                ShowError("Could not set the " + model + " state to " + prevState);
                if (!ContinueAfterFailure("Could not set the " + model + " state to " + state)) return cancel();
                prevState.clear();
            }
            RestoreParameter(category, param, state, rest);
        }
    }
    if (IsPresetOrDisplay(prevCategory) && !StoreStateLeft(prevState, prevCommand) &&
        !ContinueAfterFailure("Could not save the settings for " + prevState)) {
        return cancel();
    }
    Breakpoint("All settings have been restored to the " + model);
    RestoreUIState();
}
