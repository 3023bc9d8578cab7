#include "control/SettingsFile.h"

#include "control/SclWindow.h"
#include "control/SettingKeeping.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "link/CommandExchange.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/ScopedFlag.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <functional>

namespace {

const QString kSettingsFile = QStringLiteral("Settings.txt");

QString Model() { return SCL().DeviceModel.Text(); }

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
// the processor to its boot loader and those it only reports (marked /R).
struct RestorableCodes {
    QSet<QString> listed;
    QSet<QString> toBootLoader;
    QSet<QString> readOnly;

    RestorableCodes() {
        QSet<QString> changeable;
        for (const CommandRecord& row : Commands) {
            const QString code = row.Code.toUpper();
            listed.insert(code);
            if (row.Action == "3") toBootLoader.insert(code);
            (row.ReadOnly ? readOnly : changeable).insert(code);
        }
        for (const StateSettings& row : SettingsByState) {
            listed.insert(row.Code.toUpper());
            listed.insert(row.RestoreCode.toUpper());
            for (const NameValue& param : row.Params) listed.insert(param.Value.toUpper());
        }
        // A code that some row of the catalogue may change stays settable.
        readOnly -= changeable;
    }
    // Why a command may not be sent, or empty.
    QString Fault(const QString& code) const {
        const QString upper = code.toUpper();
        if (toBootLoader.contains(upper)) return "command " + code + " sends the processor to its boot loader";
        if (readOnly.contains(upper)) return "command " + code + " is read-only in ZIVO.ini";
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

// The restore's Cancel was clicked (or Escape pressed): no command of the
// restore goes out any more, so that it stops within the exchange running
// when the click came.
bool g_restoreStopRequested = false;
// Setting commands that went out; the restore counts the lines they belong to.
int g_settingCommandsSent = 0;
// Setting commands that did not go out (the port is gone, or the program
// ends), and why the last of them did not.
int g_settingCommandsNotSent = 0;
QString g_lastNotSentWhy;

// A line shown in the trace: a damaged file may hold megabytes in one line.
QString TraceForm(const QString& line) {
    constexpr int kShown = 200;
    return ShowCtrlChars(line.left(kShown)) + (line.size() > kShown ? QStringLiteral("...") : QString());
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
        if (g_restoreStopRequested) return false;
        const CommandOutcome sent = SendCommand(packetType, data, 2);
        if (sent.unsent()) {
            // Nothing reached the processor: asking again changes nothing.
            ++g_settingCommandsNotSent;
            g_lastNotSentWhy = sent.why;
            return false;
        }
        ++g_settingCommandsSent;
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
    {
        // The controls take the remembered selections from the program: their
        // handlers send nothing of their own meanwhile.
        const ScopedFlag quietTabs(UpdatingInputTab);
        const ScopedFlag quietOutput(UpdatingOutputType);
        const bool tabUsable = SavedInputKnown && SavedInputTab >= 0 && SavedInputTab < w.SSTab1.Tabs();
        const bool presetUsable =
            SavedPresetKnown && SavedPresetIndex >= 0 && SavedPresetIndex < w.lstPreset.ListCount();
        if (tabUsable) w.SSTab1.SetTab(SavedInputTab);
        if (presetUsable) w.lstPreset.SetListIndex(SavedPresetIndex);
        if (SavedOutputKnown) {
            if (SavedDigitalOutput) w.optDigital.SetValue(true);
            else w.optAnalog.SetValue(true);
        }
        // What is sent is taken before the first command: nothing that
        // happens in the waits below changes what the window remembered.
        const int tab = w.SSTab1.Tab();
        const int preset = w.lstPreset.ListIndex();
        const int profile = ProfileKnown ? w.lstProfile.ListIndex() : -1;
        if (tabUsable) {
            ChangeSetting("4C", QString::number(tab + 1), 1);
            QuerySetting("4C", 1);
        }
        if (presetUsable) {
            ChangeSetting("E1", QString::number(preset), 1);
            QuerySetting("E1", 1);
        }
        if (SavedOutputKnown) {
            ChangeSetting("60", SavedDigitalOutput ? "2" : "1", 1);
            QuerySetting("60", 1);
        }
        if (profile >= 0) {
            ChangeSetting("E0", QString::number(profile), 1);
            QuerySetting("E0", 1);
        }
    }
    RefreshSettings(7);
}

bool SaveAllSettings() {
    const LineWork onLine("the save");
    SclWindow& w = SCL();
    if (SettingsByState.Empty()) {
        ShowError("Unable to save current settings as no settings data was provided in INI file.");
        w.chkSaveRestore.SetValue(0);
        return false;
    }
    SaveUIState();
    const QString model = Model();
    const bool simulating = Simulating();
    // Written beside the old file and put in its place only when every byte
    // is on the disk, so a cancelled or failed save keeps the user's last
    // good settings.
    const QString path = plat::InProgramFolder(kSettingsFile);
    plat::DurableFile file(path);
    auto notSaved = [&] {
        file.Discard();
        RestoreUIState();
        ShowError("The settings were not saved: " + path + " could not be written (" + file.ErrorString() +
                  "); the previous file is kept");
        return false;
    };
    if (!simulating && !file.Open()) return notSaved();
    // False once the file cannot take more: the save cannot succeed then.
    auto writeLine = [&](const QString& line) { return simulating || file.Write(line.toLatin1() + "\r\n"); };
    auto cancel = [&] {
        file.Discard();
        RestoreUIState();
        return false;
    };
    // A save whose commands could not reach the processor, or that read no
    // value at all, would replace the user's settings with fewer or none.
    const int notSentBefore = g_settingCommandsNotSent;
    int valuesRead = 0;
    auto notReached = [&] {
        file.Discard();
        ShowError("The settings were not saved: commands of the save could not be sent to the " + model + " (" +
                  g_lastNotSentWhy + "); the previous file is kept");
        return false;
    };
    auto unsent = [&] { return g_settingCommandsNotSent != notSentBefore; };

    for (const StateSettings& row : SettingsByState) {
        if (IsInputSdi(row.Name) && NoSdiInput) continue;
        if (!row.Value.isEmpty()) {
            WriteLog(QString());
            ShowStatus("Setting " + model + " to State " + row.Name);
            if (!SendSettingCommand("30", row.Code + NulChar + row.Value + NulChar, 2)) {
                if (unsent()) return notReached();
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
                    if (!writeLine("SetState=" + row.Name + "," + row.RestoreCode + row.RestoreValue +
                                   "; SetParameter=" + param.Name + ", " + ReplyCodeOf(ReplyPacket) +
                                   SettingsLineValue(ReplyPacket)))
                        return notSaved();
                    ++valuesRead;
                } else if (unsent()) {
                    return notReached();
                } else if (!ContinueAfterFailure("Could not Retrieve the " + model + " Paramter " + param.Name +
                                                 " for State  " + row.Name)) {
                    return cancel();
                }
            }
        } else {
            ShowStatus("Saving setting for " + row.Name);
            if (SendSettingCommand("20", row.Code + NulChar, 2)) {
                if (!writeLine("SetParameter=" + row.Name + ", " + ReplyCodeOf(ReplyPacket) +
                               SettingsLineValue(ReplyPacket)))
                    return notSaved();
                ++valuesRead;
            } else if (unsent()) {
                return notReached();
            } else if (!ContinueAfterFailure("Could not Retrieve the " + model + " Paramter " + row.Name)) {
                return cancel();
            }
        }
    }

    if (valuesRead == 0) {
        file.Discard();
        RestoreUIState();
        ShowError("The settings were not saved: the " + model + " gave no value; the previous file is kept");
        return false;
    }
    if (!simulating && !file.Commit()) return notSaved();
    // The new file is in place; only a crash before the folder reaches the
    // disk could still lose it, which the user is told.
    if (!simulating && !file.FolderSynced())
        Breakpoint("All settings have been saved from the " + model + " to " + path + ", but " +
                   plat::NotSyncedNote(file.ErrorString()));
    else
        Breakpoint("All settings have been saved from the " + model);
    RestoreUIState();
    return true;
}

RestoreOutcome RestoreParameter(const QString& category, const QString& paramName, const QString& stateName,
                                const QString& command) {
    QString description = Model() + " Parameter " + paramName;
    if (!category.isEmpty()) description += " For State " + stateName;
    ShowStatus("Restoring " + description);
    LastLogLineBlank = false;
    if (SendSettingCommand("30", SetData(command), 2)) return RestoreOutcome::Set;
    if (g_restoreStopRequested) return RestoreOutcome::Cancelled;
    // A damaged file may fail line after line: the user can stop here.
    return ConfirmOperation("Could not Restore the " + description, false, true) ? RestoreOutcome::Refused
                                                                                 : RestoreOutcome::Cancelled;
}

namespace {

// A real Settings.txt holds a few kilobytes; one far beyond that is no
// settings file, and replaying it would hold the window for minutes.
constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;
// Skipped lines traced one by one; the others are summed up at the end.
constexpr int kSkipsTraced = 10;
// The longest stretch of skipped lines between two looks at the window.
constexpr qint64 kSkipPathEventsMs = 20;
constexpr int kSkipPathEventsLines = 64;

// Settings.txt as lines, or false with the reason shown.
bool ReadSettingsForRestore(QStringList* lines) {
    const QString path = plat::InProgramFolder(kSettingsFile);
    if (!FileExists(path)) {
        ShowError("There is no 'Settings' file (settings.txt) to restore from");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError("Could not read the settings file " + path + ": " + file.errorString());
        return false;
    }
    const QByteArray bytes = file.read(kMaxSettingsFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        ShowError("Could not read the settings file " + path + ": " + file.errorString());
        return false;
    }
    if (bytes.size() > kMaxSettingsFileBytes) {
        ShowError("Nothing was restored: " + path + " is larger than 1 MB, far more than a settings file holds");
        return false;
    }
    // A byte-order mark in front is dropped, as in ZIVO.ini; CR LF, LF and CR
    // all end a line.
    *lines = SplitIniLines(bytes);
    return true;
}

// The main window's Cancel stays shown through a restore, so that a long
// one can be ended (Escape presses it too): the click is taken in the wait
// of the command running, and no command of the restore follows it. A
// prompt of the restore shows it with Continue as always.
class RestoreCancelButton {
public:
    RestoreCancelButton() : button_(SCL().cmdCancel), previous_(button_.Click) {
        g_restoreStopRequested = false;
        button_.Click = [this] {
            const bool first = !requested_;
            requested_ = true;
            g_restoreStopRequested = true;
            if (previous_) previous_();
            // Said when clicked: a reboot wait, which the processor needs
            // whatever the user does, may hold the closing words back.
            if (first) {
                const QString model = Model();
                ShowStatus("Cancelled: no more lines of Settings.txt are sent to the " + model +
                           (DeviceState.compare("REBOOTING", Qt::CaseInsensitive) == 0
                                ? "; the restore ends once the " + model + " has rebooted"
                                : QString()));
            }
        };
        Show();
    }
    ~RestoreCancelButton() {
        g_restoreStopRequested = false;
        button_.Click = previous_;
        if (!SCL().cmdContinue.Visible()) button_.SetVisible(false);
    }
    RestoreCancelButton(const RestoreCancelButton&) = delete;
    RestoreCancelButton& operator=(const RestoreCancelButton&) = delete;
    // After a prompt, which hides it.
    void Show() {
        if (!requested_) button_.SetVisible(true);
    }
    void Hide() { button_.SetVisible(false); }
    bool Requested() const { return requested_; }

private:
    plat::CommandButton& button_;
    std::function<void()> previous_;
    bool requested_ = false;
};

// What became of the lines, each on its own terms, for the closing words.
struct RestoreTally {
    int linesSent = 0;  // lines of which at least one command went out
    int refused = 0;    // sent, and the processor did not take the setting or its state
    int notStored = 0;  // presets and profiles whose store command the processor refused
    int skipped = 0;    // never sent (see the trace for why)
    int firstSummedSkip = 0;
};

QString Counted(int n, const QString& one, const QString& many) { return n == 1 ? one : many.arg(n); }

QString ClosingWords(const QString& model, const RestoreTally& t) {
    if (t.refused == 0 && t.notStored == 0 && t.skipped == 0) return "All settings have been restored to the " + model;
    QStringList parts;
    if (t.refused > 0)
        parts << Counted(t.refused, "1 line that the " + model + " refused", "%1 lines that the " + model + " refused");
    if (t.notStored > 0)
        parts << Counted(t.notStored, "1 preset or profile that the " + model + " did not store",
                         "%1 presets or profiles that the " + model + " did not store");
    if (t.skipped > 0)
        parts << Counted(t.skipped, QStringLiteral("1 line of Settings.txt skipped before sending"),
                         QStringLiteral("%1 lines of Settings.txt skipped before sending"));
    return "Not all settings have been restored to the " + model + ": " + parts.join(", ") + " (see Details)";
}

// A restore the user ended: never words of success.
QString CancelledWords(const QString& model, const RestoreTally& t, int lines) {
    QString words = QStringLiteral("The restore was cancelled: %1 of the %2 lines of Settings.txt were sent to the ")
                        .arg(t.linesSent)
                        .arg(lines) +
                    model + QStringLiteral(", %1 were not sent").arg(lines - t.linesSent);
    if (t.refused > 0) words += Counted(t.refused, " (the " + model + " refused 1 of them)",
                                        " (the " + model + " refused %1 of them)");
    return words;
}

// Replays Settings.txt line by line. The processor's state is selected for
// input and output lines; preset and display lines go into the working
// settings and are stored with their state's own command when it is left.
class SettingsRestore {
public:
    // False when the restore is to end (cancelled, or the processor lost).
    bool Line(int number, const QString& text);
    // Stores the last preset or profile; false when cancelled.
    bool StoreLast();
    // The user cancelled at a prompt: the restore ends.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    void Skip(int number, const QString& text, const QString& why, bool showError = false);
    void SumUpSkips() const;
    const RestoreTally& Tally() const { return tally_; }

private:
    bool TakeLine(int number, const QString& text);
    bool StateLine(int number, const QString& text);
    bool Restore(const QString& category, const QString& state);
    int SelectState(int step);
    bool TakeState();
    bool StoreStateLeft(const QString& failurePrompt, bool errorLineFirst = false);

    const QString model_ = Model();
    const RestorableCodes codes_;
    RestoreTally tally_;
    bool characterErrorShown_ = false;
    bool cancelled_ = false;
    SettingsLine line_;
    QString command_;                              // the line's state command as set data
    QString state_, category_;                     // S, K
    QString prevState_, prevCategory_, prevCommand_;  // PS, PK, PC
};

void SettingsRestore::Skip(int number, const QString& text, const QString& why, bool showError) {
    ++tally_.skipped;
    const QString report = QStringLiteral("Settings.txt line %1 skipped (%2)").arg(number).arg(why);
    // A line that would smuggle bytes in is refused in the open, once per
    // restore: a binary file would otherwise beep line after line.
    if (showError && !characterErrorShown_) {
        ShowError(report);
        characterErrorShown_ = true;
    }
    if (tally_.skipped <= kSkipsTraced) DebugTrace(report + ": " + TraceForm(text));
    else if (tally_.firstSummedSkip == 0) tally_.firstSummedSkip = number;
}

void SettingsRestore::SumUpSkips() const {
    const int summed = tally_.skipped - kSkipsTraced;
    if (summed <= 0) return;
    DebugTrace(Counted(summed, QStringLiteral("Settings.txt: 1 more line skipped (line %1)"),
                       QStringLiteral("Settings.txt: %1 more lines skipped, the first of them line %2"))
                   .arg(tally_.firstSummedSkip));
}

// Sets the line's parameter; false when the restore is to end.
bool SettingsRestore::Restore(const QString& category, const QString& state) {
    const RestoreOutcome outcome = RestoreParameter(category, line_.paramName, state, line_.code + line_.value);
    if (outcome == RestoreOutcome::Cancelled) {
        Cancel();
        return false;
    }
    if (outcome == RestoreOutcome::Refused) {
        ++tally_.refused;
        return true;
    }
    const int reboot = RebootWaitFor(line_.code);
    // Sent into a reboot, the next commands would be lost.
    return reboot == 0 || WaitForReboot(reboot);
}

// The line's state becomes the one its parameters are restored in.
bool SettingsRestore::TakeState() {
    prevState_ = state_;
    prevCategory_ = category_;
    prevCommand_ = command_;
    return Restore(category_, state_);
}

// Selects the line's state on the processor: 1 selected, 0 refused, -1
// selected but the restore is to end.
int SettingsRestore::SelectState(int step) {
    WriteLog(QStringLiteral("\r\nSetting state(%1) '").arg(step) + state_ + "' for new set of parameters");
    ShowStatus("Setting the state to be " + state_);
    LastLogLineBlank = false;
    if (!SendSettingCommand("30", command_, 6)) return g_restoreStopRequested ? -1 : 0;
    return TakeState() ? 1 : -1;
}

// Selecting a preset or display state only picks where the working settings
// go; its own command stores them there. False when the user cancelled at
// the failure prompt.
bool SettingsRestore::StoreStateLeft(const QString& failurePrompt, bool errorLineFirst) {
    if (!IsPresetOrDisplay(prevCategory_)) return true;
    ShowStatus("Saving Settings as " + prevState_, true);
    if (SendSettingCommand("30", prevCommand_, 6)) return true;
    if (g_restoreStopRequested) return false;
    ++tally_.notStored;
    if (errorLineFirst) ShowError("Could not set the " + model_ + " state to " + prevState_);
    if (!ContinueAfterFailure(failurePrompt)) {
        Cancel();
        return false;
    }
    return true;
}

bool SettingsRestore::StoreLast() { return StoreStateLeft("Could not save the settings for " + prevState_); }

bool SettingsRestore::Line(int number, const QString& text) {
    const int sentBefore = g_settingCommandsSent;
    const bool goOn = TakeLine(number, text);
    if (g_settingCommandsSent != sentBefore) ++tally_.linesSent;
    return goOn;
}

bool SettingsRestore::TakeLine(int number, const QString& text) {
    line_ = SettingsLine();
    QString fault = CharacterFault(text);
    const bool characterFault = !fault.isEmpty();
    if (fault.isEmpty()) fault = ReadSettingsLine(text, line_);
    if (fault.isEmpty()) fault = SendFault(line_, codes_);
    if (!fault.isEmpty()) {
        Skip(number, text, fault, characterFault);
        return true;
    }
    if (!line_.isState) {
        if (!category_.isEmpty()) WriteLog(QString());
        category_.clear();
        state_.clear();
        return Restore(QString(), QString());
    }
    state_ = line_.stateName;
    if (IsInputSdi(state_) && NoSdiInput) {
        Skip(number, text, "the " + model_ + " has no SDI input");
        return true;
    }
    command_ = SetData(line_.stateCommand);
    category_ = CategoryOf(state_);
    return StateLine(number, text);
}

// A "SetState" line: its parameter is set in the state it names, which is
// selected (input, output) or taken (preset, display) first when it is not
// the state of the line before.
bool SettingsRestore::StateLine(int number, const QString& text) {
    if (state_.compare(prevState_, Qt::CaseInsensitive) == 0 && !prevState_.isEmpty()) return Restore(category_, state_);
    if (prevState_.isEmpty()) {
        // Nothing is set for a preset or display state that does not follow
        // a selected input or output.
        if (!IsInputOrOutput(category_)) {
            Skip(number, text, QStringLiteral("no input or output state before it"));
            return true;
        }
        const int selected = SelectState(1);
        if (selected != 0) return selected > 0;
        if (IsInputSdi(state_)) {
            NoSdiInput = true;
            Skip(number, text, "the " + model_ + " has no SDI input");
            return true;
        }
        ++tally_.refused;
        if (ContinueAfterFailure("Could not set the " + model_ + " state to " + state_)) return true;
        Cancel();
        return false;
    }
    if (IsInputOrOutput(category_)) {
        if (!StoreStateLeft("Could not Saving Settings as " + prevState_)) return false;
        const int selected = SelectState(2);
        if (selected != 0) return selected > 0;
        ++tally_.refused;
        if (!ContinueAfterFailure("Could not set the " + model_ + " state to " + state_)) {
            Cancel();
            return false;
        }
        prevState_.clear();
        return true;
    }
    if (IsPresetOrDisplay(category_)) {
        const int storedBefore = tally_.notStored;
        if (!StoreStateLeft("Could not save the settings for " + prevState_)) return false;
        if (tally_.notStored != storedBefore) prevState_.clear();
        WriteLog(QString());
        return TakeState();
    }
    const int storedBefore = tally_.notStored;
    if (!StoreStateLeft("Could not set the " + model_ + " state to " + state_, true)) return false;
    if (tally_.notStored != storedBefore) prevState_.clear();
    return Restore(category_, state_);
}

}  // namespace

void RestoreAllSettings() {
    const LineWork onLine("the restore");
    QStringList lines;
    if (!ReadSettingsForRestore(&lines)) return;
    SettingsRestore restore;
    RestoreCancelButton cancelButton;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    int skipsSinceEvents = 0;
    bool ended = false;  // the restore cannot go on (the processor was lost after a reboot) or was cancelled
    for (int number = 1; number <= lines.size() && !ended; ++number) {
        // Long runs of skipped lines send nothing and so wait for nothing:
        // the window is looked after here.
        if (skipsSinceEvents >= kSkipPathEventsLines || sinceEvents.elapsed() >= kSkipPathEventsMs) {
            plat::DoEvents();
            sinceEvents.restart();
            skipsSinceEvents = 0;
        }
        if (cancelButton.Requested() || plat::ProgramEnding() || plat::WorkStopRequested()) break;
        cancelButton.Show();
        const int skippedBefore = restore.Tally().skipped;
        ended = !restore.Line(number, lines[number - 1]);
        if (restore.Tally().skipped != skippedBefore) {
            ++skipsSinceEvents;
        } else {
            sinceEvents.restart();  // the exchange dispatched events
            skipsSinceEvents = 0;
        }
    }
    cancelButton.Hide();
    restore.SumUpSkips();
    if (plat::ProgramEnding()) return;
    if (!ended && !cancelButton.Requested()) ended = !restore.StoreLast();
    if (cancelButton.Requested() || restore.Cancelled()) {
        // Said at once, and again once the selections are back and read, in
        // case something else took the line meanwhile.
        const QString words = CancelledWords(Model(), restore.Tally(), static_cast<int>(lines.size()));
        ShowStatus(words);
        const QString shown = SCL().lblMessage.Caption();
        RestoreUIState();
        if (SCL().lblMessage.Caption() != shown) SCL().lblMessage.SetCaption(shown);
        return;
    }
    if (ended) return;  // the processor's loss is on the error line
    Breakpoint(ClosingWords(Model(), restore.Tally()));
    RestoreUIState();
}
