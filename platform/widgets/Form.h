// A top-level window of the program: created on first use, hidden rather
// than destroyed, geometry in twips.
#pragma once

#include "platform/widgets/Controls.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace plat {

class Form {
public:
    Form(QString name, QString caption, int widthTwips, int heightTwips);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const QString& Name() const { return name_; }
    QWidget* Widget() const { return window_; }
    // Parent widget for the window's controls (client area).
    QWidget* Client() const { return window_; }

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int twips);
    void SetTop(int twips);
    void SetWidth(int twips);
    void SetHeight(int twips);
    void Move(int left, int top);

    void Show();
    void Hide();
    bool Visible() const { return visible_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // While held, the user's clicks and keys do not reach the window's
    // controls, nor does PerformClick, but nothing greys out: for short
    // waits inside a handler, which would otherwise flash the window grey.
    void SetInputHeld(bool held);
    bool InputHeld() const { return inputHold_ != nullptr; }
    // A control that takes the user's input while the window holds it (the
    // button that stops what the window waits for).
    void SetUsableWhileHeld(Control& control, bool usable);

    // The desktop's keys: Escape presses the window's Cancel button and
    // Return (when the focused control does not use it) its default button,
    // each only while shown and enabled. A focused button takes Return itself.
    void SetCancelButton(CommandButton* button) { cancelButton_ = button; }
    CommandButton* CancelButton() const { return cancelButton_; }
    void SetDefaultButton(CommandButton* button) { defaultButton_ = button; }

    // Called when the user closes the window (close box, system menu).
    // Set cancel to keep it open. By default the window is only hidden.
    // While work runs (WorkGate.h) a close is refused, unless the window is
    // usable during work or takes closes then itself.
    virtual void Form_QueryUnload(bool& cancel);
    void SetClosableDuringWork(bool closable) { closeDuringWork_ = closable; }
    // Where input refused while work runs is told for this window's
    // controls (see WorkGate.h); none by default.
    void SetRefusalLine(Label* line) { refusalLine_ = line; }
    Label* RefusalLine() const { return refusalLine_; }

    // Closes the window as the user's close box would.
    void UserClose();

    // The part of the window (client twips) that must stay on the screen
    // when the whole window does not fit it: its message line and prompt
    // row, where the program waits for the user.
    void SetKeptInView(std::function<QRect()> part) { keptInView_ = std::move(part); }
    QRect KeptInView() const { return keptInView_ ? keptInView_() : QRect(); }

private:
    friend class FormWidget;
    void ApplyGeometry();
    QString name_;
    QString caption_;
    QWidget* window_;
    int left_ = 0, top_ = 0, width_, height_;
    bool visible_ = false;
    bool enabled_ = true;
    QObject* inputHold_ = nullptr;
    bool closeDuringWork_ = false;
    Label* refusalLine_ = nullptr;
    CommandButton* cancelButton_ = nullptr;
    CommandButton* defaultButton_ = nullptr;
    std::function<QRect()> keptInView_;
};

// The window of the program that holds the widget, or nullptr.
Form* FormOf(const QWidget* widget);

// Puts the window in the middle of the screen, less the desktop's panels. A
// window larger than that keeps its top-left corner on it as far as its kept
// part allows: that part (message line and prompt row) is on the screen.
void CenterForm(Form& form);

// The screen's room for windows (less the desktop's panels), in twips.
QRect AvailableScreenTwips();

// A control's rectangle in twips, in its parent's coordinates.
inline QRect Bounds(const Control& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }

// For a window larger than the screen: what it needs and what the screen
// offers, in the screen's own pixels, and the QT_SCALE_FACTOR with which it
// would fit whole. An empty text when it fits.
QString ScaleAdvice(const Form& form, const QString& whichWindow);

// Qt lays out a new line edit's text once in the application's font before
// the edit takes its own, which loads that font for nothing: while a
// window's controls are made, the application's font is the windows' own,
// which the window loads anyway. Afterwards it is as it was.
class WindowFontWhileBuilding {
public:
    WindowFontWhileBuilding();
    ~WindowFontWhileBuilding();
    WindowFontWhileBuilding(const WindowFontWhileBuilding&) = delete;
    WindowFontWhileBuilding& operator=(const WindowFontWhileBuilding&) = delete;

private:
    QFont saved_;
    bool swapped_ = false;
};

// What a holder does right after it made its window.
enum class OnCreate { Nothing, RunFormLoad };

// Unloads every window that a holder made, the newest first, so that each
// is made afresh on its next use: for a process that runs the program's
// windows more than once (a test program runs many tests in one process).
void UnloadAllForms();
namespace detail {
void NoteFormMade(const void* holder, std::function<void()> unload);
void ForgetForm(const void* holder);
}  // namespace detail

// Holds one of the program's windows: made on first use and kept until
// Unload. A window still held when the process ends is left to it: its
// widgets must not be destroyed after the application object.
template <typename T, OnCreate kOnCreate = OnCreate::Nothing>
class FormHolder {
public:
    T& Get() {
        if (!form_) {
            {
                const WindowFontWhileBuilding building;
                form_ = new T;
            }
            // The holder already gives the window to the load handler's own
            // calls: a handler that dispatches events may reach it again.
            detail::NoteFormMade(this, [this] { Unload(); });
            if constexpr (kOnCreate == OnCreate::RunFormLoad) form_->Form_Load();
        }
        return *form_;
    }
    FormHolder() = default;
    FormHolder(const FormHolder&) = delete;
    FormHolder& operator=(const FormHolder&) = delete;
    ~FormHolder() { detail::ForgetForm(this); }
    bool Loaded() const { return form_ != nullptr; }
    void Unload() {
        detail::ForgetForm(this);
        T* form = form_;
        form_ = nullptr;
        delete form;
    }

private:
    T* form_ = nullptr;
};

// Runs handler each time the window becomes the active one and, with
// ShowToo, also when it is shown: on a desktop that shows a window without
// activating it the handler still runs, and a window shown and then
// activated runs it once. Inside a wait of work the handler runs once the
// work has ended, or is dropped (`duringWork`, see Work.h).
enum class ActivateOn { ActivationOnly, ShowToo };
void OnFormActivate(Form& form, std::function<void()> handler, ActivateOn when,
                    DuringWork duringWork = DuringWork::Later);

}  // namespace plat
