#include "platform/Form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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
            return widget && widget->window() == window_;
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

protected:
    // Keys the focused control passed on.
    void keyPressEvent(QKeyEvent* event) override {
        CommandButton* button = nullptr;
        if (event->key() == Qt::Key_Escape) button = form_->cancelButton_;
        else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) button = form_->defaultButton_;
        auto* widget = button ? qobject_cast<QAbstractButton*>(button->Widget()) : nullptr;
        if (widget && widget->isVisible() && widget->isEnabled() && !event->isAutoRepeat()) {
            widget->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        bool cancel = false;
        form_->Form_QueryUnload(cancel);
        event->ignore();  // the window object lives on; hiding is the form's business
        if (!cancel && form_->visible_) form_->Hide();
    }

private:
    Form* form_;
};

Form::Form(QString name, QString caption, int widthTwips, int heightTwips)
    : name_(std::move(name)), caption_(std::move(caption)), window_(new FormWidget(this)),
      width_(widthTwips), height_(heightTwips) {
    window_->setObjectName(name_);
    // The windows are laid out in twips for an 8-point dialog font.
    QFont font = window_->font();
    font.setFamily(DesktopFamily(QString()));
    font.setPixelSize(WindowFontPixels());
    window_->setFont(font);
    window_->setWindowTitle(caption_);
    ApplyGeometry();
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

void Form::Form_QueryUnload(bool&) {}

void Form::UserClose() { window_->close(); }

void CenterForm(Form& form) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The screen less the desktop's panels. A window larger than that keeps
    // its top-left corner on it: its caption and first controls stay in
    // sight, and the rest can be reached by moving the window.
    const QRect area = screen->availableGeometry();
    const int left = area.x() * TwipsPerPixel;
    const int top = area.y() * TwipsPerPixel;
    form.Move(std::max(left, left + (area.width() * TwipsPerPixel - form.Width()) / 2),
              std::max(top, top + (area.height() * TwipsPerPixel - form.Height()) / 2));
}

}  // namespace plat
