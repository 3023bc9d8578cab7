// A thin layer of window controls over Qt Widgets with the semantics the
// program's windows rely on: geometry in twips kept exactly as set, enabled
// and visible as each control's own flags, list indexes with -1 for "none",
// check boxes and option buttons whose click handler runs whenever their
// value changes (also when the program sets it), control arrays, and timers
// that restart their period when switched on again.
#pragma once

#include "platform/core/Work.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;
class QLabel;
class QPushButton;
class QLineEdit;
class QPlainTextEdit;
class QCheckBox;
class QRadioButton;
class QListWidget;
class QComboBox;
class QGroupBox;
class QTimer;
class QTabBar;

namespace plat {

class TextBoxWatcher;
namespace detail {
void RefreshGreyedControls();
}

constexpr int TwipsPerPixel = 15;
inline int TwipsToPixels(int twips) { return twips / TwipsPerPixel; }

// Colours are written as the program writes them: 0x00BBGGRR (255 is red).
QColor ColorFromBgr(int bgr);

// The installed face that takes the room a window's named font was drawn
// for: Liberation faces share the widths of the faces the windows name, so
// captions fit the twips of their controls; DejaVu when they are missing.
QString DesktopFamily(const QString& designFamily);
// Set on a window's widget while its input is held (Form::SetInputHeld).
constexpr const char* kInputHeldProperty = "zivoInputHeld";
// Set on a control that takes input all the same (Form::SetUsableWhileHeld).
constexpr const char* kUsableWhileHeldProperty = "zivoUsableWhileHeld";
// Whether the input of the widget's window is held from it: the window holds
// its input, and neither the widget nor a container of it is marked usable.
bool InputHeldFrom(const QWidget* widget);

// Hears every click that PerformClick or PerformDblClick refused, with the
// control's name and the reason; returns the handler it replaces. Without
// one, a refusal goes to Qt's warning output.
std::function<void(const QString&)> SetRefusedClickHandler(std::function<void(const QString&)> handler);

// Pixel height of the windows' text font, their 8-point dialog font: 11
// pixels, less when the face in use is too wide for the captions at that.
int WindowFontPixels();
// A font size in points as the windows name it, in pixels of that scale.
int FontPixels(int pointSize);

class Control {
public:
    Control(QWidget* widget, QString name, int index);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const QString& Name() const { return name_; }
    int Index() const { return index_; }
    QWidget* Widget() const { return widget_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int twips);
    void SetTop(int twips);
    void SetWidth(int twips);
    void SetHeight(int twips);
    void Move(int left, int top, int width = -1, int height = -1);

    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);
    // Greys the control while work runs (see WorkGate.h); Enabled stays the
    // program's own flag.
    void SetGreyedDuringWork();
    // The control's own flag: a control on a hidden window keeps reporting
    // whether it is meant to be shown.
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);

    virtual QString Caption() const { return QString(); }
    virtual void SetCaption(const QString&) {}

    int ForeColor() const { return foreColor_; }
    void SetForeColor(int bgr);
    int BackColor() const { return backColor_; }
    void SetBackColor(int bgr);
    void SetFont(const QString& family, int pointSize = 0, bool bold = false);

    QString Tag;
    std::function<void()> Click;
    std::function<void()> DblClick;

    // A user's click (double click) on the control, for tests and tools. A
    // control no user could point at is refused: nothing runs and the
    // refused-click handler hears why (see Unreachable). A click on a control
    // that is disabled, itself or through a container, or whose window holds
    // its input, runs nothing, as for a user.
    void PerformClick();
    void PerformDblClick();
    // Why no user could point at the control now, or an empty text when one
    // could: its window is not shown, it or a container of it is hidden, it
    // does not lie wholly inside its window's client area, or other controls
    // cover it (a frame counts only where none of its controls lies).
    QString Unreachable() const;

    // The control's widget reports a click that reached it: Qt delivered it,
    // so only the enabled and held-input rules apply.
    void WidgetClicked();
    void WidgetDblClicked();

protected:
    virtual void ApplyGeometry();
    // Runs one of the control's handlers through the work's rule for
    // handlers (Work.h): a control marked usable during work is the user's
    // part of it; any other waits for the work's end. Held handlers with
    // the same key run once.
    void Fire(const std::function<void()>& handler, const void* key = nullptr) const;
    QWidget* widget_;

private:
    friend void detail::RefreshGreyedControls();
    void ShowEnabled();
    QString name_;
    int index_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool enabled_ = true;
    bool greyedDuringWork_ = false;
    bool visible_ = true;
    int foreColor_ = 0;
    int backColor_ = -1;
};

class Label : public Control {
public:
    Label(QWidget* parent, QString name, QString caption = {}, int index = -1);
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text) override;
    void SetAlignment(int vbAlignment);  // 0 left, 1 right, 2 centre
    void SetBorder(bool border);
    // For captions of any length on one line: a caption wider than the label
    // ends in "…" and the whole caption shows as the label's tool tip.
    void SetElide(bool elide);
    // For a message line: a caption that needs more lines than the label has
    // shows whole, the label growing upward over what lies above it (its
    // laid-out place, as Top and Height give it, stays).
    void SetGrowUpward(bool grow);
    QLabel* label() const;

    // Shows `text` (as the caption) for at least `ms` milliseconds: a caption
    // set meanwhile (progress of a long operation) is kept as the caption and
    // shown once the time is up, or at once after EndHold. For words that
    // must be seen, such as a refusal.
    void HoldCaption(const QString& text, int ms);
    void EndHold();
    bool Holding() const { return holding_; }
    // What the label shows now: the held text, or the caption.
    const QString& Shown() const { return holding_ ? heldText_ : caption_; }

protected:
    void ApplyGeometry() override;

private:
    friend class ClickLabel;
    void ShowCaption();
    void FitUpward();
    QString caption_;
    QString heldText_;
    bool holding_ = false;
    QTimer* holdTimer_ = nullptr;
    bool elide_ = false;
    bool growUpward_ = false;
};

class CommandButton : public Control {
public:
    CommandButton(QWidget* parent, QString name, QString caption = {}, int index = -1);
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text) override;
    // Makes it its window's focused control, so that Return or Space presses it.
    void SetFocus();

private:
    QString caption_;
};

class TextBox : public Control {
public:
    TextBox(QWidget* parent, QString name, bool multiLine = false, int index = -1);
    ~TextBox() override;
    QString Text() const { return text_; }
    void SetText(const QString& text);
    // Puts text in front of the present text without rebuilding the shown
    // document. With maxChars above 0 the oldest text at the end is dropped,
    // at a line end, once the box holds more than that.
    void PrependText(const QString& text, int maxChars = 0);
    // Replaces the last `removeChars` characters with `append`, editing the
    // shown document at its end only. With maxChars above 0 the oldest text
    // is dropped, at a line end, once the box holds more than that.
    void EditEnd(int removeChars, const QString& append, int maxChars = 0);
    QString Caption() const override { return text_; }
    void SetCaption(const QString& text) override { SetText(text); }
    void SetLocked(bool locked);
    // A multi-line box breaks lines at its width instead of cutting them at
    // its right edge.
    void SetWrap(bool wrap);
    // Puts the caret at the end of the text and gives the box the focus.
    void SetFocus();

    std::function<void()> Change;
    // The typed character's code; the handler may change it (0 drops it).
    std::function<void(int& keyAscii)> KeyPress;
    std::function<void()> LostFocus;

    // Types text as a user would: each character through KeyPress.
    void TypeText(const QString& text);

private:
    friend class TextBoxWatcher;
    void FromWidget(const QString& text);
    TextBoxWatcher* watcher_;
    QString text_;
    bool settingText_ = false;
};

class CheckBox : public Control {
public:
    CheckBox(QWidget* parent, QString name, QString caption = {}, int index = -1);
    int Value() const { return value_; }
    // Runs Click when the value changes.
    void SetValue(int value);
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text) override;

private:
    int value_ = 0;
    QString caption_;
    bool applying_ = false;
};

class OptionButton : public Control {
public:
    OptionButton(QWidget* parent, QString name, QString caption = {}, int index = -1);
    bool Value() const { return value_; }
    // Setting true clears the other options of the same container and runs
    // Click when the value was false.
    void SetValue(bool value);
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text) override;

private:
    bool value_ = false;
    QString caption_;
    bool applying_ = false;
};

// List box or combo box: items and a selection.
class ListControl : public Control {
public:
    ListControl(QWidget* widget, QString name, int index, bool sorted);
    void AddItem(const QString& item, int index = -1);
    void RemoveItem(int index);
    void Clear();
    int ListCount() const { return static_cast<int>(items_.size()); }
    QString List(int index) const;
    int ListIndex() const { return listIndex_; }
    // Runs Click when the index changes (as a user selection would).
    void SetListIndex(int index);
    // The selected item's text, or the empty text.
    virtual QString Text() const;
    QStringList Items() const;
    // Index of the item equal to text (any case), or -1.
    int Find(const QString& text) const;

protected:
    virtual void WidgetInsert(int row, const QString& text) = 0;
    virtual void WidgetRemove(int row) = 0;
    virtual void WidgetClear() = 0;
    virtual void WidgetSelect(int row) = 0;
    void FromWidget(int row);
    bool applying_ = false;

private:
    QStringList items_;
    int listIndex_ = -1;
    bool sorted_;
};

class ListBox : public ListControl {
public:
    ListBox(QWidget* parent, QString name, bool sorted = false, int index = -1);
    QListWidget* list() const;

protected:
    void WidgetInsert(int row, const QString& text) override;
    void WidgetRemove(int row) override;
    void WidgetClear() override;
    void WidgetSelect(int row) override;
};

class ComboBox : public ListControl {
public:
    ComboBox(QWidget* parent, QString name, bool editable = false, int index = -1);
    QString Text() const override;
    void SetText(const QString& text);
    std::function<void()> Change;

protected:
    void WidgetInsert(int row, const QString& text) override;
    void WidgetRemove(int row) override;
    void WidgetClear() override;
    void WidgetSelect(int row) override;

private:
    bool editable_;
    QString editText_;
};

// A framed group; controls placed in it use its top-left corner as origin.
// Click runs for a click on its free area.
class Frame : public Control {
public:
    Frame(QWidget* parent, QString name, QString caption = {}, int index = -1);
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text) override;
    QWidget* Inner() const { return widget_; }

private:
    QString caption_;
};

// A straight line between two points (twips, in its container's coordinates).
class Line : public Control {
public:
    Line(QWidget* parent, QString name, int x1, int y1, int x2, int y2, int index = -1);
    int X1() const { return x1_; }
    int Y1() const { return y1_; }
    void SetPoints(int x1, int y1, int x2, int y2);

private:
    int x1_, y1_;
};

// A tab strip whose tabs hold no controls. Click(previousTab) runs when the
// current tab changes, by the user or by the program.
class TabStrip : public Control {
public:
    TabStrip(QWidget* parent, QString name, const QStringList& captions);
    int Tabs() const;
    void SetTabs(int count);
    int Tab() const { return tab_; }
    void SetTab(int tab);
    QString TabCaption(int tab) const;
    std::function<void(int previousTab)> TabClick;

private:
    QStringList captions_;
    int tab_ = 0;
    bool applying_ = false;
};

// The text or list that a window keeps where its design had a control that
// is never shown: read and written as the control would be, with no widget
// to make, lay out or keep out of sight.
class HeldText {
public:
    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }

private:
    QString text_;
};

class HeldList {
public:
    // A sorted list keeps its items in order, compared in any case, a new
    // item after its equals (as a sorted list box does).
    explicit HeldList(bool sorted = false) : sorted_(sorted) {}
    void AddItem(const QString& item);
    void Clear() { items_.clear(); }
    int ListCount() const { return static_cast<int>(items_.size()); }
    const QStringList& Items() const { return items_; }

private:
    QStringList items_;
    bool sorted_;
};

// A timer. Interval 0 means it never ticks; switching it on again restarts
// the period. Intervals follow plat::TimeScale(). While work runs, a tick
// inside one of its waits runs only for a timer of the work's (see Work.h);
// any other timer ticks once more when the work has ended, if it is still
// on then.
class Timer {
public:
    explicit Timer(QString name, int intervalMs = 0, DuringWork duringWork = DuringWork::Later);
    ~Timer();
    const QString& Name() const { return name_; }
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    std::function<void()> Tick;
    DuringWork TicksDuringWork() const { return duringWork_; }
    // Its period ends now: the tick runs as from the timer itself (tests,
    // which fire every window's timers at moments of their choice).
    void TickNow();

private:
    void Apply();
    QString name_;
    int interval_;
    DuringWork duringWork_;
    bool enabled_ = false;
    QTimer* timer_;
};

// Every timer that exists now, oldest first.
const std::vector<Timer*>& LiveTimers();

// A control array with sparse indexes, grown by Load from element 0.
template <typename T>
class ControlArray {
public:
    using Factory = std::function<std::unique_ptr<T>(int index)>;
    explicit ControlArray(Factory factory) : factory_(std::move(factory)) {}

    T& operator[](int index) { return *items_.at(index); }
    const T& operator[](int index) const { return *items_.at(index); }
    bool Exists(int index) const { return items_.count(index) != 0; }
    // Creates element index (hidden, with element 0's geometry).
    T& Load(int index) {
        auto it = items_.find(index);
        if (it != items_.end()) return *it->second;
        auto control = factory_(index);
        T& ref = *control;
        if (index != 0 && Exists(0)) {
            const T& first = *items_.at(0);
            ref.Move(first.Left(), first.Top(), first.Width(), first.Height());
            ref.SetVisible(false);
        }
        ref.Click = [this, index] { if (Click) Click(index); };
        ref.DblClick = [this, index] { if (DblClick) DblClick(index); };
        items_[index] = std::move(control);
        return ref;
    }
    void Unload(int index) {
        if (index != 0) items_.erase(index);
    }
    int UBound() const { return items_.empty() ? -1 : items_.rbegin()->first; }
    int Count() const { return static_cast<int>(items_.size()); }
    std::vector<int> Indexes() const {
        std::vector<int> out;
        for (const auto& kv : items_) out.push_back(kv.first);
        return out;
    }
    // Handlers receive the element's index.
    std::function<void(int)> Click;
    std::function<void(int)> DblClick;

private:
    Factory factory_;
    std::map<int, std::unique_ptr<T>> items_;
};

}  // namespace plat
