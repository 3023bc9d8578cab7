#include "control/SettingsGrid.h"

#include "control/SclWindow.h"
#include "control/SettingsFile.h"
#include "control/ValueEditors.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/ScopedFlag.h"

#include <cmath>

namespace {

int Rounded(double value) { return static_cast<int>(RoundHalfEven(value)); }

plat::ControlArray<plat::Label>& LabelsOfGroup(SclWindow& w, int group) {
    if (group == 1) return w.lblSettingTop;
    if (group == 2) return w.lblSettingMid;
    return w.lblSettingBtm;
}

bool IsResult(const QString& reply) { return ReplyTypeOf(reply).compare(ReplyTypeResult, Qt::CaseInsensitive) == 0; }

// The list selection a reply names; a number that is no position of the
// list leaves the selection as it was. True when the reply named a position.
bool SelectListPosition(plat::ListBox& list, const QString& reply) {
    if (list.ListCount() == 0) return false;
    const int position = reply.isEmpty() ? 0 : ReplyNumberOf(reply);
    if (position < 0 || position >= list.ListCount()) return false;
    list.SetListIndex(position);
    return IsResult(reply) && !ReplyValueOf(reply).isEmpty();
}

void FillListFromItems(plat::ListBox& list, const CommandRecord& row) {
    list.Clear();
    for (const ValueItem& item : row.Items) list.AddItem(item.Name);
}

}  // namespace

QString ReplyTypeOf(const QString& reply) { return reply.mid(1, 2); }

QString ReplyCodeOf(const QString& reply) { return reply.mid(5, 2); }

QString ReplyValueOf(const QString& reply) { return reply.size() > 8 ? LeftOfNul(reply.mid(8)) : QString(); }

int WholeNumberOf(const QString& text, int outOfRange) {
    const double v = RoundHalfEven(LeadingNumber(text));
    if (!std::isfinite(v) || v > 32767 || v < -32768) return outOfRange;
    return static_cast<int>(v);
}

int ReplyNumberOf(const QString& reply) { return WholeNumberOf(ReplyValueOf(reply), -1); }

void BuildSettingsGrid() {
    SclWindow& w = SCL();
    const int w1 = Rounded((Rounded(w.FrameTop.Width() - w.Line1.X1()) - 200) / 3.0);
    const int w2 = Rounded((Rounded(w.FrameMid.Width() - w.Line2.X1()) - 200) / 3.0);
    const int w3 = Rounded((Rounded(w.FrameBtm.Width()) - 300) / 4.0);

    w.lblSettingTop[0].SetVisible(false);
    w.lblSettingMid[0].SetVisible(false);
    w.lblSettingBtm[0].SetVisible(false);
    LabelCommandMap.assign(1, 0);
    w.Show();

    // Keys are 16-bit and groups 1 and 2 have a hundred keys each: a catalogue
    // beyond that would show one setting's value under another's label.
    int counts[4] = {0, 0, 0, 0};
    for (const CommandRecord& row : Commands)
        if (row.Group >= 1 && row.Group <= 3) ++counts[row.Group];
    const int limits[4] = {0, kMaxLabelsPerFrame, kMaxLabelsPerFrame, 32767 - 200};
    bool refused = false;
    for (int g = 1; g <= 3; ++g) {
        if (counts[g] > limits[g]) {
            ShowError(QStringLiteral("ZIVO.ini lists %1 settings for display group %2, but the group holds at most %3; "
                                     "the settings are not shown")
                          .arg(counts[g])
                          .arg(g)
                          .arg(limits[g]));
            refused = true;
        }
    }

    int count[4] = {0, 0, 0, 0};
    for (int i = 1; i <= Commands.UBound(); ++i) {
        CommandRecord& row = Commands[i];
        const int group = row.Group;
        if (group == 0) {
            if (row.Code.compare("E1", Qt::CaseInsensitive) == 0) FillListFromItems(w.lstPreset, row);
            else if (row.Code.compare("E0", Qt::CaseInsensitive) == 0) FillListFromItems(w.lstProfile, row);
            continue;
        }
        if (group < 1 || group > 3 || refused) continue;
        const int n = ++count[group];
        row.LabelIndex = static_cast<qint16>(n);
        const int key = (group - 1) * 100 + n;
        if (key >= static_cast<int>(LabelCommandMap.size())) LabelCommandMap.resize(static_cast<size_t>(key) + 1, 0);
        LabelCommandMap[static_cast<size_t>(key)] = static_cast<qint16>(i);

        plat::ControlArray<plat::Label>& labels = LabelsOfGroup(w, group);
        const plat::Label& tmpl = labels[0];
        plat::Label& label = labels.Load(n);
        label.SetElide(true);  // captions carry values of any length
        label.SetVisible(true);
        label.SetEnabled(!row.ReadOnly);
        label.SetCaption(row.Name);
        const int columns = group == 3 ? 4 : 3;
        const int top = ((n - 1) / columns) * (InterRowSpace + tmpl.Height()) + 240;
        int left;
        if (group == 1) left = ((n - 1) % 3) * w1 + w.Line1.X1() + 120;
        else if (group == 2) left = ((n - 1) % 3) * w2 + w.Line2.X1() + 120;
        else left = ((n - 1) % 4) * w3 + 120;
        label.Move(left, top, tmpl.Width(), tmpl.Height());
        InstallSettingLabelHandler(label, group, n);
    }
}

bool ReportIfUnreachable(const CommandOutcome& sent) {
    // Kept off the line by other work: nothing to report beyond the status
    // line already shown, and the values shown stay.
    if (sent.kind == CommandOutcome::Kind::KeptOff) return true;
    if (sent.kind != CommandOutcome::Kind::NotSent) return false;
    SclWindow& w = SCL();
    ShowError("The " + w.DeviceModel.Text() + " cannot be reached on " + w.txtPort.Text() + ": " + sent.why +
              ". The settings shown were read before.");
    SetDeviceState("Not Reachable");
    return true;
}

namespace {
// The queries of a refresh; false when one could not be written, or the read
// was asked to stop (a firmware load waits for the line).
// A read that ends at silence stops at the first query without an answer.
// Otherwise the first query without an answer asks whether the processor
// answers at all: one that does not ends the read (every row blank, the
// window says so), one that does is read on.
bool QueryShownSettings(int groupMask, const QSet<QString>& alsoCodes, const LineWork& read,
                        bool endAtSilence = false) {
    SclWindow& w = SCL();
    bool powerAsked = false;
    auto query = [&read, endAtSilence, &powerAsked](const QString& code) {
        if (read.stopRequested()) return false;
        const CommandOutcome asked = QuerySetting(code, 1);
        if (ReportIfUnreachable(asked)) return false;
        if (asked.kind != CommandOutcome::Kind::TimedOut) return true;
        if (endAtSilence) return false;
        if (powerAsked) return true;
        powerAsked = true;
        if (!ProcessorStillAnswers()) return false;
        ReplyPacket.clear();  // the setting's own query got no answer
        return true;
    };
    if (groupMask & 1) {
        if (!query("4C")) return false;
        InputTabKnown = false;
        {
            const ScopedFlag quietTabs(UpdatingInputTab);
            if (ReplyPacket.isEmpty()) {
                w.SSTab1.SetTab(0);
            } else {
                // An input that is no tab shown leaves the tab as it was.
                const int tab = ReplyNumberOf(ReplyPacket) - 1;
                if (tab >= 0 && tab < w.SSTab1.Tabs()) {
                    w.SSTab1.SetTab(tab);
                    InputTabKnown = IsResult(ReplyPacket);
                }
            }
        }
        if (!query("E1")) return false;
        PresetKnown = SelectListPosition(w.lstPreset, ReplyPacket);
    }
    if (groupMask & 2) {
        if (!query("60")) return false;
        {
            const ScopedFlag quietOutput(UpdatingOutputType);
            if (ReplyNumberOf(ReplyPacket) == 1) w.optAnalog.SetValue(true);
            else w.optDigital.SetValue(true);
        }
        OutputTypeKnown = IsResult(ReplyPacket) && !ReplyValueOf(ReplyPacket).isEmpty();
        if (!query("E0")) return false;
        ProfileKnown = SelectListPosition(w.lstProfile, ReplyPacket);
    }

    for (int i = 1; i <= Commands.UBound(); ++i) {
        const CommandRecord& row = Commands[i];
        const int n = row.LabelIndex;
        if (n == 0) continue;
        const int group = row.Group;
        const bool selected = (group == 3 && (groupMask & 4)) || (group == 2 && (groupMask & 2)) ||
                              (group == 1 && (groupMask & 1)) || alsoCodes.contains(row.Code.toUpper());
        if (!selected) continue;
        plat::ControlArray<plat::Label>& labels = LabelsOfGroup(w, group);
        if (!labels.Exists(n)) continue;
        if (row.WriteOnly) {
            labels[n].SetCaption(row.Name);
            continue;
        }
        if (!query(row.Code)) return false;
        labels[n].SetCaption(row.Name + "=" + DecodeReplyValue(ReplyPacket));
    }
    return true;
}
}  // namespace

void RefreshSettings(int groupMask, const QSet<QString>& alsoCodes) {
    if (UserLevel == 1) return;
    // After a lost line the power state shown is no longer known: the
    // processor is asked first, and one in standby is connected to as always.
    // One that does not answer is not read (the window says so).
    if (const std::optional<CommandOutcome> power = AskPowerWhenDue();
        power && (ReportIfUnreachable(*power) || power->kind == CommandOutcome::Kind::TimedOut))
        return;
    if (PowerState.compare("ON", Qt::CaseInsensitive) != 0) {
        if (!ConnectDevice()) return;
        // A new connection shows nothing of an earlier one: all is read.
        groupMask = 7;
    }
    SclWindow& w = SCL();
    const LineWork read("the settings read", LineWork::Kind::SettingsRead);
    w.lblWait.SetVisible(true);
    QueryShownSettings(groupMask, alsoCodes, read);
    if (read.stopRequested()) DebugTrace(QuitAfterWorkRequested() ? "Settings read stopped: the program ends" : "Settings read stopped: the firmware load takes the line");
    w.lblWait.SetVisible(false);
}

void ShowSettingsUnread() {
    SclWindow& w = SCL();
    for (const CommandRecord& row : Commands) {
        if (row.LabelIndex == 0 || row.Group < 1 || row.Group > 3) continue;
        plat::ControlArray<plat::Label>& labels = LabelsOfGroup(w, row.Group);
        if (labels.Exists(row.LabelIndex)) labels[row.LabelIndex].SetCaption(row.WriteOnly ? row.Name : row.Name + "=");
    }
    // The preset, the profile and the output type read before are no more
    // known than the rows: none shows as current. (A tab strip always shows
    // one of its tabs; the input it shows is not taken as known.)
    w.lstPreset.SetListIndex(-1);
    w.lstProfile.SetListIndex(-1);
    {
        const ScopedFlag quietOutput(UpdatingOutputType);
        w.optAnalog.SetValue(false);
        w.optDigital.SetValue(false);
    }
    InputTabKnown = PresetKnown = OutputTypeKnown = ProfileKnown = false;
}

void ReadSettingsAsTheyAre() {
    if (UserLevel == 1) return;
    SclWindow& w = SCL();
    const LineWork read("the settings read", LineWork::Kind::SettingsRead);
    w.lblWait.SetVisible(true);
    if (!QueryShownSettings(7, {}, read, true) && !read.stopRequested())
        DebugTrace("Settings read ended: the " + w.DeviceModel.Text() + " did not answer in " +
                   w.txtState.Text().toLower());
    if (read.stopRequested()) DebugTrace(QuitAfterWorkRequested() ? "Settings read stopped: the program ends" : "Settings read stopped: the firmware load takes the line");
    w.lblWait.SetVisible(false);
}

QString DecodeReplyValue(const QString& reply) {
    const QString type = ReplyTypeOf(reply);
    if (type.compare(ReplyTypeResult, Qt::CaseInsensitive) != 0)
        return type.compare(ReplyTypeError, Qt::CaseInsensitive) == 0 ? QStringLiteral("N/A") : QString();
    const QString code = ReplyCodeOf(reply);
    const CommandRecord* row = nullptr;
    for (const CommandRecord& r : Commands) {
        if (r.Code.compare(code, Qt::CaseInsensitive) == 0) {
            row = &r;
            break;
        }
    }
    if (!row) {
        ShowError("Device returned an un-recognized command code(1). Reply was '" + ShowCtrlChars(reply) + "'");
        return QString();
    }
    const QString value = ReplyValueOf(reply);
    if (code.compare("A8", Qt::CaseInsensitive) == 0) return SCL().DeviceModel.Text();
    if (code.compare("A9", Qt::CaseInsensitive) == 0) return SCL().txtFirmware.Text();
    if (row->IsByte || row->IsInteger || row->IsRange) return value;
    if (row->IsList) {
        // Compared as read: a fractional value names no item.
        const double number = LeadingNumber(value);
        for (const ValueItem& item : row->Items)
            if (item.Value == number) return item.Name;
        return QString();
    }
    return QString();
}
