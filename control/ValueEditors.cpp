#include "control/ValueEditors.h"

#include "control/ExitWindow.h"
#include "control/SclWindow.h"
#include "control/SettingsFile.h"
#include "control/SettingKeeping.h"
#include "control/SettingsGrid.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "loader/LdrWindow.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/ScopedFlag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace {

// A mouse press on a widget, as the MouseDown events report it: button
// 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; position in twips.
class MousePressFilter : public QObject {
public:
    using Handler = std::function<void(int button, int shift, double x, double y)>;
    MousePressFilter(QWidget* widget, const plat::Control* control, Handler handler)
        : QObject(widget), control_(control), handler_(std::move(handler)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() != QEvent::MouseButtonPress || !control_->Enabled()) return false;
        auto* me = static_cast<QMouseEvent*>(ev);
        int button = 1;
        if (me->button() == Qt::RightButton) button = 2;
        else if (me->button() == Qt::MiddleButton) button = 4;
        int shift = 0;
        if (me->modifiers() & Qt::ShiftModifier) shift |= 1;
        if (me->modifiers() & Qt::ControlModifier) shift |= 2;
        if (me->modifiers() & Qt::AltModifier) shift |= 4;
        const QPointF p = me->position();
        handler_(button, shift, p.x() * plat::TwipsPerPixel, p.y() * plat::TwipsPerPixel);
        return false;
    }

private:
    const plat::Control* control_;
    Handler handler_;
};

void HidePopups() {
    SCL().frmEnter.SetVisible(false);
    SCL().frmSelect.SetVisible(false);
}

// A decimal number as a range value is typed: an optional sign, digits and
// at most one point ("5", "-0.5", "5.", ".5").
bool IsDecimalNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)$"));
    return number.match(text).hasMatch();
}

plat::Label* LabelOfRow(const CommandRecord& row) {
    SclWindow& w = SCL();
    plat::ControlArray<plat::Label>* labels = nullptr;
    if (row.Group == 1) labels = &w.lblSettingTop;
    else if (row.Group == 2) labels = &w.lblSettingMid;
    else if (row.Group == 3) labels = &w.lblSettingBtm;
    if (!labels || row.LabelIndex == 0 || !labels->Exists(row.LabelIndex)) return nullptr;
    return &(*labels)[row.LabelIndex];
}

bool ValidRow(int i) { return i >= 1 && i <= Commands.UBound(); }

// Set, then ask the processor what it holds now and show that. A command
// that cannot be written leaves the caption as it was.
void ChangeAndShow(const CommandRecord& row, const QString& value) {
    const LineWork onLine("the change of a setting");
    if (ReportIfUnreachable(ChangeSetting(row.Code, value, 1))) return;
    if (ReportIfUnreachable(QuerySetting(row.Code, 1))) return;
    if (plat::Label* label = LabelOfRow(row)) label->SetCaption(row.Name + "=" + DecodeReplyValue(ReplyPacket));
}

// Places a pop-up at the click point: below it in the top frame, above it
// in the two lower frames (all frames share the Left of FrameTop). A pop-up
// that would cross an edge of the window moves inwards, so that it is seen
// whole, its border a few pixels off the edge as every control of a window.
void PlacePopup(plat::Frame& popup, const plat::Label& label, double x, double y, const QString& group) {
    SclWindow& w = SCL();
    int left = static_cast<int>(RoundHalfEven(w.FrameTop.Left() + label.Left() + x));
    int top = popup.Top();
    if (group.compare("top", Qt::CaseInsensitive) == 0)
        top = static_cast<int>(RoundHalfEven(w.FrameTop.Top() + label.Top() + y));
    else if (group.compare("Mid", Qt::CaseInsensitive) == 0)
        top = static_cast<int>(RoundHalfEven(w.FrameMid.Top() + label.Top() + y - popup.Height()));
    else if (group.compare("Btm", Qt::CaseInsensitive) == 0)
        top = static_cast<int>(RoundHalfEven(w.FrameBtm.Top() + label.Top() + y - popup.Height()));
    const int clientWidth = w.Client()->width() * plat::TwipsPerPixel;
    const int clientHeight = w.Client()->height() * plat::TwipsPerPixel;
    constexpr int kEdgeGap = 4 * plat::TwipsPerPixel;
    left = std::max(kEdgeGap, std::min(left, clientWidth - popup.Width() - kEdgeGap));
    top = std::max(kEdgeGap, std::min(top, clientHeight - popup.Height() - kEdgeGap));
    popup.Move(left, top);
}

// The list position of a speed, looked up by its value.
int RateListPosition(const QString& speed) {
    const double wanted = LeadingNumber(speed);
    if (wanted <= 0) return -1;
    const plat::ListBox& rates = SCL().lstRate;
    for (int p = 0; p < rates.ListCount(); ++p)
        if (LeadingNumber(rates.List(p)) == wanted) return p;
    return -1;
}

}  // namespace

void InstallSettingLabelHandler(plat::Label& label, int group, int n) {
    if (label.Widget()->property("zivoMouseDown").toBool()) return;
    label.Widget()->setProperty("zivoMouseDown", true);
    new MousePressFilter(label.Widget(), &label, [group, n](int button, int shift, double x, double y) {
        if (group == 1) lblSettingTop_MouseDown(n, button, shift, x, y);
        else if (group == 2) lblSettingMid_MouseDown(n, button, shift, x, y);
        else lblSettingBtm_MouseDown(n, button, shift, x, y);
    });
}

void InstallControlWindowHandlers(SclWindow& w) {
    w.txtValEnter.KeyPress = [](int& key) { txtValEnter_KeyPress(key); };
    w.lstSelect.Click = [] { lstSelect_Click(); };
    w.SSTab1.TabClick = [](int previous) { SSTab1_Click(previous); };
    w.optAnalog.Click = [] { optAnalog_Click(); };
    w.optDigital.Click = [] { optDigital_Click(); };
    w.lstPreset.DblClick = [] { lstPreset_DblClick(); };
    w.lstProfile.DblClick = [] { lstProfile_DblClick(); };
    w.cmdSaveAs.Click = [] { cmdSaveAs_Click(); };
    w.cmdSaveAs2.Click = [] { cmdSaveAs2_Click(); };
    new MousePressFilter(w.cmdEnd.Widget(), &w.cmdEnd,
                         [](int button, int shift, double x, double y) { cmdEnd_MouseDown(button, shift, x, y); });
}

void ShowSettingEditor(plat::Label& label, int key, double x, double y, const QString& group) {
    SclWindow& w = SCL();
    if (key < 0 || key >= static_cast<int>(LabelCommandMap.size())) return;
    const int i = LabelCommandMap[static_cast<size_t>(key)];
    if (!ValidRow(i)) return;
    const CommandRecord& row = Commands[i];
    // A setting that takes no value has no editor, and an open pop-up must
    // not go on to send for it: a click on one closes the pop-up.
    if (row.ReadOnly) {
        HidePopups();
        Beeps(1);
        return;
    }
    EditCommandIndex = static_cast<qint16>(i);

    if (row.IsList) {
        w.lstSelect.Clear();
        for (const ValueItem& item : row.Items) w.lstSelect.AddItem(item.Name);
        const int count = row.Items.Count();
        w.lstSelect.SetHeight(count < 10 ? 240 * count : 2400);
        w.frmSelect.SetHeight(w.lstSelect.Height() + 300);
        PlacePopup(w.frmSelect, label, x, y, group);
        w.frmSelect.SetVisible(true);
        w.frmEnter.SetVisible(false);
        return;
    }
    if (row.IsByte) {
        if (row.ValueFormat == "A") w.lblEnter.SetCaption("Enter a ascii Character, Press enter to execute");
        else if (row.ValueFormat == "H") w.lblEnter.SetCaption("Enter a single byte as 2 hex digits, Press enter to execute");
    } else if (row.IsRange) {
        w.lblEnter.SetCaption("Enter a value in the range " + row.Range.Min + " to " + row.Range.Max +
                              ", Press enter to execute");
    } else if (row.IsInteger) {
        w.lblEnter.SetCaption("Enter a value in the range " + row.IntegerRange + ", press ENTER to execute");
    } else {
        HidePopups();
        return;
    }
    PlacePopup(w.frmEnter, label, x, y, group);
    w.frmEnter.SetVisible(true);
    w.frmSelect.SetVisible(false);
}

void lblSettingTop_MouseDown(int index, int, int, double x, double y) {
    ShowSettingEditor(SCL().lblSettingTop[index], index, x, y, "top");
}

void lblSettingMid_MouseDown(int index, int, int, double x, double y) {
    ShowSettingEditor(SCL().lblSettingMid[index], index + 100, x, y, "Mid");
}

void lblSettingBtm_MouseDown(int index, int, int, double x, double y) {
    ShowSettingEditor(SCL().lblSettingBtm[index], index + 200, x, y, "Btm");
}

void txtValEnter_KeyPress(int& keyAscii) {
    SclWindow& w = SCL();
    if (keyAscii != 13 || w.txtValEnter.Text().isEmpty()) return;
    keyAscii = 0;
    if (!ValidRow(EditCommandIndex)) return;
    const CommandRecord& row = Commands[EditCommandIndex];
    QString value = w.txtValEnter.Text();
    if (HasFramingChar(value)) {
        ShowError(kFramingCharRefusal);
        return;
    }
    // What a settings file may not restore may not be typed either: other
    // control characters reach the processor as commands of their own.
    if (!std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() >= 32 && c.unicode() < 127; })) {
        ShowError(QStringLiteral("The value may hold only printable ASCII characters"));
        return;
    }
    // A range takes a number; the processor's refusal of anything else would
    // tell the user less than this. Its limits are the processor's to check.
    if (row.IsRange && !IsDecimalNumber(value)) {
        ShowError("'" + value.left(40) + (value.size() > 40 ? QStringLiteral("...") : QString()) +
                  "' is not a number: enter a value in the range " + row.Range.Min + " to " + row.Range.Max);
        return;
    }
    if (row.IsRange && row.Range.Decimals > 0) {
        if (!value.contains('.')) value += '.';
        while (value.size() - value.indexOf('.') - 1 < row.Range.Decimals) value += '0';
    }
    // Measured on what is sent: the padding may push a value over.
    if (row.Code.size() + value.size() + 2 > kMaxPacketData) {  // code, NUL, value, NUL
        ShowError(QStringLiteral("The value is longer than a packet holds"));
        return;
    }
    ChangeAndShow(row, value);
    w.frmEnter.SetVisible(false);
}

bool WaitForReboot(int ms) {
    SclWindow& w = SCL();
    ShowStatus("System is Rebooting, Please wait");
    const QString rebooting = w.lblMessage.Caption();
    // The line goes once the wait is over, unless something else was said meanwhile.
    const auto waitOver = [&w, rebooting] {
        if (w.lblMessage.Caption() == rebooting) w.lblMessage.SetCaption(QString());
    };
    // From now on the values from before are no longer known to be the
    // processor's, whatever the reboot changes, and it answers nothing.
    ShowSettingsUnread();
    SetDeviceState("Rebooting");
    w.lblWait.SetCaption("WAIT - Rebooting");
    w.lblWait.SetVisible(true);
    Delay(ms);
    w.lblWait.SetCaption("WAIT - Processing");
    w.lblWait.SetVisible(false);

    const QString speed = w.txtOrigSpeed.Text();
    const int r = RateListPosition(speed);
    if (r < 0) {
        // No speed found at connection to look for: the processor is left
        // to the next connection.
        SetDeviceState("Idle");
        waitOver();
        return true;
    }
    w.txtCrntSpeed.SetText(ProbeBaudRates(w.txtPort.Text(), r, r));
    if (w.txtCrntSpeed.Text().isEmpty()) {
        ShowLastingError("The " + w.DeviceModel.Text() + " did not answer at " + speed + " Baud after the reboot");
        PowerState.clear();  // the next refresh connects first
        SetDeviceState("Not Connected");
        return false;
    }
    // The probe asked for the power state: the state shown is the one the
    // processor answered.
    SetDeviceState(PowerState == QLatin1String("ON") ? "Powered" : "Standby");
    waitOver();
    return true;
}

int RebootWaitMs(const QString& action) {
    if (action == "1") return 8000;
    if (action == "2") return 25000;
    return 0;
}

void lstSelect_Click() {
    // A reboot wait may lie between the change and the read.
    const LineWork onLine("the change of a setting");
    SclWindow& w = SCL();
    const int position = w.lstSelect.ListIndex();
    if (position < 0 || !ValidRow(EditCommandIndex)) {
        w.frmSelect.SetVisible(false);
        return;
    }
    const CommandRecord& row = Commands[EditCommandIndex];
    if (position + 1 > row.Items.UBound()) {
        w.frmSelect.SetVisible(false);
        return;
    }
    const QString v = QString::number(row.Items[position + 1].Value);
    if (row.Action.isEmpty()) {
        ChangeAndShow(row, v);
        w.frmSelect.SetVisible(false);
    } else if (row.Action == "1" || row.Action == "2") {
        if (ReportIfUnreachable(ChangeSetting(row.Code, v, 1))) {
            w.frmSelect.SetVisible(false);
            return;
        }
        const bool back = WaitForReboot(RebootWaitMs(row.Action));
        w.frmSelect.SetVisible(false);
        // The changed setting, and whatever the reboot may have reset, as
        // the processor holds them now; in standby as far as it answers.
        if (!back) return;
        if (PowerState == QLatin1String("ON")) RefreshSettings(7);
        else ReadSettingsAsTheyAre();
    } else if (row.Action == "3") {
        if (ReportIfUnreachable(ChangeSetting(row.Code, v, 1))) {
            w.frmSelect.SetVisible(false);
            return;
        }
        ShowStatus("System is Going to YRT Loader");
        w.frmSelect.SetVisible(false);
        SetPortSpeed(w.txtxfrspeed.Text());
        LDR().Show();
    } else {
        w.frmSelect.SetVisible(false);
    }
}

// Besides the group the window reads after each of these, it reads every
// shown setting that the change can give another value on the processor: the
// settings kept per input after an input switch, per output type after an
// output switch, and what the presets (profiles) hold after a recall.
void SSTab1_Click(int previousTab) {
    if (UpdatingInputTab) return;
    const LineWork onLine("the input switch");
    // The window shows the new input already; a stop puts the old one back.
    if (InputTabKnown) NoteSelectionBeforeWork("4C", QString::number(previousTab + 1));
    if (ReportIfUnreachable(ChangeSetting("4C", QString::number(SCL().SSTab1.Tab() + 1), 1))) {
        // The processor did not switch: the tab goes back to its input.
        const ScopedFlag quietTabs(UpdatingInputTab);
        SCL().SSTab1.SetTab(previousTab);
        return;
    }
    RefreshSettings(1, CodesKept(Keeping::PerInput));
}

namespace {
void SelectOutputType(bool analog) {
    if (UpdatingOutputType) return;
    const LineWork onLine("the output switch");
    if (OutputTypeKnown) NoteSelectionBeforeWork("60", analog ? "2" : "1");
    if (ReportIfUnreachable(ChangeSetting("60", analog ? "1" : "2", 1))) {
        const ScopedFlag quietOutput(UpdatingOutputType);
        (analog ? SCL().optDigital : SCL().optAnalog).SetValue(true);
        return;
    }
    RefreshSettings(2, CodesKept(Keeping::PerOutput));
}
}  // namespace

void optAnalog_Click() { SelectOutputType(true); }

void optDigital_Click() { SelectOutputType(false); }

void lstPreset_DblClick() {
    const int p = SCL().lstPreset.ListIndex();
    if (p < 0) return;
    const LineWork onLine("the preset recall");
    if (ReportIfUnreachable(ChangeSetting("E1", QString::number(p), 1))) return;
    RefreshSettings(1, ParamCodesOf("PRESET"));
}

void lstProfile_DblClick() {
    const int p = SCL().lstProfile.ListIndex();
    if (p < 0) return;
    const LineWork onLine("the profile recall");
    if (ReportIfUnreachable(ChangeSetting("E0", QString::number(p), 1))) return;
    RefreshSettings(2, ParamCodesOf("DISPLAY"));
}

void cmdSaveAs_Click() {
    const LineWork onLine("the preset store");
    const int p = SCL().lstPreset.ListIndex();
    if (p >= 4 && p <= 13) {
        ReportIfUnreachable(ChangeSetting("53", QString::number(p - 4), 1));
    } else {
        ShowError("No valid preset has been selected.");
    }
}

void cmdSaveAs2_Click() {
    const LineWork onLine("the profile store");
    const int p = SCL().lstProfile.ListIndex();
    if (p >= 0) {
        ReportIfUnreachable(ChangeSetting("52", QString::number(p + 1), 1));
    } else {
        ShowError("No valid Profile has been selected.");
    }
}
