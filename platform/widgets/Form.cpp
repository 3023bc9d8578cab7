#include "platform/widgets/Form.h"

#include "platform/widgets/WorkGate.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace plat {

namespace {
// Swallows the user's input to one window's widgets.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* window) : window_(window) {}
    bool eventFilter(QObject* obj, QEvent* ev) override {
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu: {
            auto* widget = qobject_cast<QWidget*>(obj);
            return widget && widget->window() == window_ && InputHeldFrom(widget);
        }
        default:
            return false;
        }
    }

private:
    QWidget* window_;
};
}  // namespace

class FormWidget : public QWidget {
public:
    explicit FormWidget(Form* form) : form_(form) {}
    Form* form() const { return form_; }

protected:
    // Keys the focused control passed on.
    void keyPressEvent(QKeyEvent* event) override {
        CommandButton* button = nullptr;
        if (event->key() == Qt::Key_Escape) button = form_->cancelButton_;
        else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) button = form_->defaultButton_;
        auto* widget = button ? qobject_cast<QAbstractButton*>(button->Widget()) : nullptr;
        if (widget && widget->isVisible() && widget->isEnabled() && !event->isAutoRepeat()) {
            // The key presses the button as a click would: not while work
            // runs that the button is not part of.
            if (UserMayUse(widget)) widget->click();
            else RefuseInput(widget);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // While work runs a window stays, unless it is part of the work or
        // says itself what a close means then (the main window asks).
        if (!UserMayUse(this) && !form_->closeDuringWork_) {
            event->ignore();
            RefuseInput(this);
            return;
        }
        bool cancel = false;
        form_->Form_QueryUnload(cancel);
        event->ignore();  // the window object lives on; hiding is the form's business
        if (!cancel && form_->visible_) form_->Hide();
    }

private:
    Form* form_;
};

namespace {
// The windows are laid out in twips for an 8-point dialog font.
QFont AsWindowFont(QFont font) {
    font.setFamily(DesktopFamily(QString()));
    font.setPixelSize(WindowFontPixels());
    return font;
}

int g_buildDepth = 0;

// The holders whose windows are made, with their unloads, in the order the
// windows were made. Never destroyed: holders that end with the process
// still forget their windows.
struct MadeForm {
    const void* holder;
    std::function<void()> unload;
};
std::vector<MadeForm>& FormsMade() {
    static auto* made = new std::vector<MadeForm>;
    return *made;
}
}  // namespace

void detail::NoteFormMade(const void* holder, std::function<void()> unload) {
    FormsMade().push_back({holder, std::move(unload)});
}

void detail::ForgetForm(const void* holder) {
    auto& made = FormsMade();
    made.erase(std::remove_if(made.begin(), made.end(), [holder](const MadeForm& m) { return m.holder == holder; }),
               made.end());
}

void UnloadAllForms() {
    // A window that goes may make no other, but should one do so, that one
    // goes too.
    auto& made = FormsMade();
    while (!made.empty()) {
        const std::function<void()> unload = made.back().unload;
        unload();  // forgets its holder
    }
}

Form::Form(QString name, QString caption, int widthTwips, int heightTwips)
    : name_(std::move(name)), caption_(std::move(caption)), window_(new FormWidget(this)),
      width_(widthTwips), height_(heightTwips) {
    window_->setObjectName(name_);
    window_->setFont(AsWindowFont(window_->font()));
    window_->setWindowTitle(caption_);
    ApplyGeometry();
}

WindowFontWhileBuilding::WindowFontWhileBuilding() {
    if (g_buildDepth++ > 0 || !qGuiApp) return;
    saved_ = QGuiApplication::font();
    // Set on the Gui level only: the widgets are not told, and the fonts
    // the theme gives single classes (menus, tool tips) stay as they are.
    QGuiApplication::setFont(AsWindowFont(saved_));
    swapped_ = true;
}

WindowFontWhileBuilding::~WindowFontWhileBuilding() {
    --g_buildDepth;
    if (swapped_) QGuiApplication::setFont(saved_);
}

Form::~Form() {
    SetInputHeld(false);
    delete window_;
}

void Form::SetCaption(const QString& caption) {
    caption_ = caption;
    window_->setWindowTitle(caption);
}

void Form::SetLeft(int twips) { left_ = twips; ApplyGeometry(); }
void Form::SetTop(int twips) { top_ = twips; ApplyGeometry(); }
void Form::SetWidth(int twips) { width_ = twips; ApplyGeometry(); }
void Form::SetHeight(int twips) { height_ = twips; ApplyGeometry(); }
void Form::Move(int left, int top) { left_ = left; top_ = top; ApplyGeometry(); }

// Width and Height are the window's outer size, borders and caption
// included, as the layouts compute them; the client area is what remains.
// A desktop's window manager draws its frame outside the client area; these
// are thin, so that controls laid out close to the design's edges keep some
// room from the window's edge.
constexpr int kBorderTwips = 30;         // both side borders
constexpr int kCaptionAndBorders = 375;  // caption bar and both horizontal borders

// The windows are laid out in fixed twips: a fixed size keeps the desktop
// from resizing them and showing what lies beyond their edges. Left and Top
// place the whole window, frame and caption included.
void Form::ApplyGeometry() {
    window_->setFixedSize(TwipsToPixels(std::max(0, width_ - kBorderTwips)),
                          TwipsToPixels(std::max(0, height_ - kCaptionAndBorders)));
    window_->move(TwipsToPixels(left_), TwipsToPixels(top_));
}

void Form::Show() {
    visible_ = true;
    window_->show();
    window_->raise();
}

void Form::Hide() {
    visible_ = false;
    window_->hide();
}

void Form::SetEnabled(bool enabled) {
    enabled_ = enabled;
    window_->setEnabled(enabled);
}

void Form::SetInputHeld(bool held) {
    if (held == InputHeld()) return;
    window_->setProperty(kInputHeldProperty, held);
    if (held) {
        inputHold_ = new InputHold(window_);
        QCoreApplication::instance()->installEventFilter(inputHold_);
    } else {
        delete inputHold_;  // removes itself from the application's filters
        inputHold_ = nullptr;
    }
}

void Form::SetUsableWhileHeld(Control& control, bool usable) {
    control.Widget()->setProperty(kUsableWhileHeldProperty, usable);
}

void Form::Form_QueryUnload(bool&) {}

Form* FormOf(const QWidget* widget) {
    const auto* window = widget ? dynamic_cast<const FormWidget*>(widget->window()) : nullptr;
    return window ? window->form() : nullptr;
}

void Form::UserClose() { window_->close(); }

QRect AvailableScreenTwips() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    return {area.x() * TwipsPerPixel, area.y() * TwipsPerPixel, area.width() * TwipsPerPixel,
            area.height() * TwipsPerPixel};
}

namespace {
// Where the window's client area begins inside the window's outer size.
constexpr int kClientLeft = kBorderTwips / 2;
constexpr int kClientTop = kCaptionAndBorders - kBorderTwips / 2;

// The start (left or top) of a window of `size` in the room [from, from +
// room): centred when it fits; otherwise at the room's start, moved back as
// far as needed for the kept span [keptFrom, keptTo) of the window to end
// inside the room, but never so far that the span begins before it.
int Place(int from, int room, int size, int keptFrom, int keptTo) {
    if (size <= room) return from + (room - size) / 2;
    int start = from;
    if (keptTo > keptFrom && start + keptTo > from + room)
        start = std::max(from + room - keptTo, from - keptFrom);
    return start;
}
}  // namespace

void CenterForm(Form& form) {
    const QRect area = AvailableScreenTwips();
    if (area.isEmpty()) return;
    const QRect kept = form.KeptInView().translated(kClientLeft, kClientTop);
    form.Move(Place(area.x(), area.width(), form.Width(), kept.left(), kept.left() + kept.width()),
              Place(area.y(), area.height(), form.Height(), kept.top(), kept.top() + kept.height()));
}

QString ScaleAdvice(const Form& form, const QString& whichWindow) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    const double scale = screen->devicePixelRatio();
    const double width = static_cast<double>(form.Width()) / TwipsPerPixel;
    const double height = static_cast<double>(form.Height()) / TwipsPerPixel;
    if (width <= area.width() && height <= area.height()) return {};
    // The screen's own pixels; the scale that fits is the smaller of the two
    // ratios, and QT_SCALE_FACTOR multiplies what the desktop sets.
    // (The screen's size in its own pixels comes back through the scale, so
    // a part of a pixel is left off.)
    const double roomWidth = std::floor(area.width() * scale), roomHeight = std::floor(area.height() * scale);
    const double fits = std::min(roomWidth / width, roomHeight / height);
    bool given = false;
    double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&given);
    if (!given || factor <= 0) factor = 1;
    const double advised = std::floor(factor * fits / scale * 10) / 10;
    const auto number = [](double v) { return QString::number(v, 'g', 3); };
    QString text = QStringLiteral("%1 needs %2 x %3 screen pixels at the scale %4, the screen offers "
                                  "%5 x %6: it is placed so that its message line and prompt buttons are on the "
                                  "screen, and the rest can be reached by moving it (Alt and drag).")
                       .arg(whichWindow)
                       .arg(std::ceil(width * scale))
                       .arg(std::ceil(height * scale))
                       .arg(number(scale))
                       .arg(roomWidth)
                       .arg(roomHeight);
    if (advised >= 0.1)
        text += QStringLiteral(" Started with QT_SCALE_FACTOR=%1 it fits whole.").arg(number(advised));
    return text;
}

}  // namespace plat
