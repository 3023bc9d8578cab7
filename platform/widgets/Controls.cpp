/*
 * Wraps Qt widgets in Control objects that keep their position in twips and their enabled, visible
 * and colour state, and that route user input to std::function handlers through Fire, which passes
 * each call to RunHandler with the widget and a key. Labels, buttons, text boxes, check and option
 * buttons, lists, frames, lines and tab strips each hold the value the program sees (caption_,
 * text_, value_, items_, tab_) beside the widget. While they push that value into the widget they
 * raise an applying_ or settingText_ flag, so the widget's own change signals do not fire the
 * handlers a second time. Small widget classes in unnamed namespaces draw outlines, frames,
 * coloured button faces and tab captions, and pass presses to their owning Control. Static lists
 * hold the controls greyed during work and every live Timer, and PerformClick and PerformDblClick
 * first check that a real mouse press could reach the control.
 */
#include "platform/widgets/Controls.h"

#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOptionFocusRect>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

namespace plat {

// The int packs red in bits 0–7, green in 8–15 and blue in 16–23; for example 0x0000FF gives (255,
// 0, 0).
QColor ColorFromBgr(int bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }

// Maps Courier New, Arial Narrow, MS Sans Serif, Arial and an empty name (ignoring case) to a list
// of substitutes and returns the first one installed. Any other family comes back unchanged.
QString DesktopFamily(const QString& designFamily) {
    QStringList choices;
    if (designFamily.compare("Courier New", Qt::CaseInsensitive) == 0)
        choices = {"Liberation Mono", "DejaVu Sans Mono", "Monospace"};
    else if (designFamily.compare("Arial Narrow", Qt::CaseInsensitive) == 0)
        choices = {"Liberation Sans Narrow", "DejaVu Sans Condensed", "Sans Serif"};
    else if (designFamily.isEmpty() || designFamily.compare("MS Sans Serif", Qt::CaseInsensitive) == 0 ||
             designFamily.compare("Arial", Qt::CaseInsensitive) == 0)
        choices = {"Liberation Sans", "DejaVu Sans", "Sans Serif"};
    else
        return designFamily;
    // Read once for the life of the process, so a font installed after the first call is not seen.
    static const QStringList installed = QFontDatabase::families();
    for (const QString& family : choices)
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    // When nothing in the list is installed, the last entry is returned anyway.
    return choices.last();
}

// Tries 11, 10 and 9 pixels and keeps the first size at which the caption fits. If none fits, the
// loop ends at 8, which is returned without being measured. The result is computed once.
int WindowFontPixels() {
    static const int pixels = [] {
        // The first-run window's model question fills its label (2775 twips)
        // most nearly of the windows' one-line captions.
        const QString widest = QStringLiteral("Select the model of your ZIVO scaler");
        // An empty design name gives the sans family that DesktopFamily picks for default
        // captions.
        QFont font(DesktopFamily(QString()));
        int px = 11;
        for (; px > 8; --px) {
            font.setPixelSize(px);
            if (QFontMetrics(font).horizontalAdvance(widest) <= TwipsToPixels(2775)) break;
        }
        return px;
    }();
    return pixels;
}

// Converts points to pixels at 96 per inch, then scales by the window font over its largest size
// of 11, rounding to nearest (36*11 is half of 72*11). For 8 points and a window font of 11 px:
// (8448 + 396) / 792 = 11. With a window font of 9 px: (6912 + 396) / 792 = 9.
int FontPixels(int pointSize) { return (pointSize * 96 * WindowFontPixels() + 36 * 11) / (72 * 11); }

// ---- widgets that report clicks -------------------------------------------

class ClickLabel : public QLabel {
public:
    // owner_ receives the clicks, double clicks and font changes that this label sees.
    explicit ClickLabel(QWidget* parent, Label* owner) : QLabel(parent), owner_(owner) {}
    // A box drawn on all four sides in the frames' border colour; the style's
    // sunken panel draws its lower and right edges in a light colour that
    // vanishes against the window's background.
    void SetOutlined(bool outlined) {
        outlined_ = outlined;
        // A margin of 2 by 1 pixels keeps the text off the one-pixel outline that paintEvent
        // draws.
        setContentsMargins(outlined ? QMargins(2, 1, 2, 1) : QMargins());
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Only the left button counts as a click; a double click of any button reaches
        // WidgetDblClicked.
        if (e->button() == Qt::LeftButton) owner_->WidgetClicked();
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { owner_->WidgetDblClicked(); }
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        // A new font changes how an elided or upward-growing caption fits, so the caption is shown
        // again.
        if (e->type() == QEvent::FontChange) owner_->ShowCaption();
    }
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        if (!outlined_) return;
        // Strips inside the label's edges: on a screen scaled by a fraction a
        // line drawn on the very edge may fall outside the label's pixels.
        QPainter p(this);
        const QColor color = palette().color(QPalette::Dark);
        // Four one-pixel strips for the top, bottom, left and right edges, each within the
        // widget's own rectangle.
        p.fillRect(0, 0, width(), 1, color);
        p.fillRect(0, height() - 1, width(), 1, color);
        p.fillRect(0, 0, 1, height(), color);
        p.fillRect(width() - 1, 0, 1, height(), color);
    }

private:
    Label* owner_;
    bool outlined_ = false;
};

namespace {

// The pixels drawRect gives with a one-pixel pen (the rectangle's size plus
// one), as four filled strips: a pen goes down a long edge pixel by pixel.
// On a scaled screen, or for a rectangle too small for strips, the pen
// draws it, as the strips would not give its pixels there.
void DrawOutline(QPainter& p, const QRect& r, const QColor& color) {
    // With a width or height under 1 the side strips would get a negative length, so the pen draws
    // the rectangle instead.
    if (p.device()->devicePixelRatio() != 1 || r.width() < 1 || r.height() < 1) {
        p.setPen(color);
        p.drawRect(r);
        return;
    }
    // For r = (0, 0, 10, 5): top and bottom strips of 11 pixels at y 0 and y 5, and side strips of
    // 4 pixels at x 0 and x 10 covering y 1–4.
    p.fillRect(r.left(), r.top(), r.width() + 1, 1, color);
    p.fillRect(r.left(), r.top() + r.height(), r.width() + 1, 1, color);
    p.fillRect(r.left(), r.top() + 1, 1, r.height() - 1, color);
    p.fillRect(r.left() + r.width(), r.top() + 1, 1, r.height() - 1, color);
}

class ClickFrame : public QGroupBox {
public:
    explicit ClickFrame(QWidget* parent, Control* owner) : QGroupBox(parent), owner_(owner) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_->WidgetClicked();
    }
    // The border runs through the middle of the title, as the twips of the
    // controls inside assume; a border below the title would touch their
    // first row.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm = fontMetrics();
        // With a title, the border starts half a text line down; a font 14 px high puts it at y 7.
        const int top = title().isEmpty() ? 0 : fm.height() / 2;
        // The right and bottom edges are pulled in by 2. An outline covers width+1 pixels, so the
        // light copy shifted by (1,1) ends exactly on the widget's last column and row.
        const QRect border = rect().adjusted(0, top, -2, -2);
        DrawOutline(p, border, palette().color(QPalette::Mid));
        // The light copy, one pixel down and right, gives the etched edge.
        DrawOutline(p, border.translated(1, 1), palette().color(QPalette::Light));
        if (title().isEmpty()) return;
        // The caption strip starts at x 6 and is 2 px wider than the text on each side. Filling it
        // with the window colour blanks the border line behind the title.
        const QRect caption(6, 0, fm.horizontalAdvance(title()) + 4, fm.height());
        p.fillRect(caption, palette().color(QPalette::Window));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(caption, Qt::AlignCenter, title());
    }

private:
    Control* owner_;
};

// Tabs as wide as their caption and a small margin, so that a strip of
// short input names shows every tab at once; the strip shares out what
// room is left, and never scrolls a tab out of view.
class CaptionTabBar : public QTabBar {
public:
    explicit CaptionTabBar(QWidget* parent) : QTabBar(parent) {}

protected:
    // Each tab asks for its caption width plus 5 px on each side. With setExpanding on, the strip
    // shares out any extra width among the tabs.
    QSize tabSizeHint(int index) const override { return {CaptionWidth(index) + 2 * kTabPadding, TabHeight(index)}; }
    // On a strip too short for all captions the tabs shrink rather than
    // scroll, and their captions end in "…".
    QSize minimumTabSizeHint(int index) const override {
        // The smallest a tab may get is one ellipsis plus padding, so tabs shrink this far before
        // the strip would need the scroll buttons that TabStrip turns off.
        return {fontMetrics().horizontalAdvance(QChar(0x2026)) + 2 * kTabPadding, TabHeight(index)};
    }
    // The style's own label keeps a wide margin and would cut the caption;
    // the caption is centred in the whole tab instead. The current tab is
    // drawn last, over its neighbours' edges.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        const auto drawTab = [&](int index) {
            QStyleOptionTab option;
            initStyleOption(&option, index);
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            const QString text = tabText(index);
            // Elides only when the measured caption is wider than the tab's rectangle. The elided
            // text may use the tab's whole width, padding included.
            const QString caption = CaptionWidth(index) <= option.rect.width()
                                        ? text
                                        : fontMetrics().elidedText(text, Qt::ElideRight, option.rect.width());
            painter.drawItemText(option.rect, Qt::AlignCenter, option.palette, isTabEnabled(index), caption,
                                 QPalette::WindowText);
        };
        for (int i = 0; i < count(); ++i)
            if (i != currentIndex()) drawTab(i);
        if (currentIndex() >= 0) drawTab(currentIndex());
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
            // The cached widths and height were measured with the old font or style.
            widths_.clear();
            height_ = -1;
        }
        QTabBar::changeEvent(e);
    }

private:
    // The strip lays its tabs out again on every show and resize, and each
    // measurement shapes the caption anew: widths and the style's tab height
    // are kept until the font or style changes.
    int CaptionWidth(int index) const {
        const QString text = tabText(index);
        // Widths are keyed by caption text, so tabs with the same caption share one entry. The
        // hash only grows until a font or style change clears it.
        auto it = widths_.constFind(text);
        if (it == widths_.cend()) it = widths_.insert(text, fontMetrics().horizontalAdvance(text));
        return it.value();
    }
    int TabHeight(int index) const {
        // The height comes from the base tabSizeHint of whichever tab asks first, and is then used
        // for every tab.
        if (height_ < 0) height_ = QTabBar::tabSizeHint(index).height();
        return height_;
    }

    static constexpr int kTabPadding = 5;
    mutable QHash<QString, int> widths_;
    mutable int height_ = -1;
};

// A command button as the desktop expects it: Return and Enter press the
// focused button, as Space does. A button given a colour shows it flat over
// its whole face, as the program names it (the style would shade it into a
// gradient of lighter tones), within a plain raised or sunken edge.
class PushButton : public QPushButton {
public:
    explicit PushButton(QWidget* parent) : QPushButton(parent) {}
    void SetFace(const QColor& colour) {
        face_ = colour;
        update();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Auto-repeat is ignored, so holding Return clicks only once.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        // Without SetFace, the style draws the button as usual.
        if (!face_.isValid()) {
            QPushButton::paintEvent(e);
            return;
        }
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, face_);
        // A checked button is drawn sunken, like a pressed one.
        const bool sunken = isDown() || isChecked();
        const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Shadow);
        // Light top and left edges with dark bottom and right edges look raised; the same colours
        // swapped look sunken.
        p.setPen(sunken ? dark : light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(sunken ? light : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        // The text moves one pixel down and right while sunken.
        const QRect inside = r.adjusted(2, 2, -2, -2).translated(sunken ? 1 : 0, sunken ? 1 : 0);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // TextShowMnemonic turns a single '&' into an underline. CommandButton::SetCaption doubles
        // every '&', so a caption's ampersands show as written.
        p.drawText(inside, Qt::AlignCenter | Qt::TextShowMnemonic, text());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The focus rectangle sits 3 pixels inside the edge, clear of the one-pixel bevel.
            focus.rect = r.adjusted(3, 3, -3, -3);
            focus.backgroundColor = face_;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }

private:
    QColor face_;
};

class LineWidget : public QWidget {
public:
    explicit LineWidget(QWidget* parent) : QWidget(parent) {
        // Mouse events pass through to whatever lies beneath, so a line drawn over controls never
        // takes their clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // End points in this widget's own pixels, set by Line::SetPoints.
    QPoint a, b;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        p.drawLine(a, b);
    }
};

}  // namespace

class TextBoxWatcher : public QObject {
public:
    // Parented to the box's widget. TextBox deletes it before the widget goes.
    TextBoxWatcher(TextBox* box) : QObject(box->Widget()), box_(box) {}
    bool eventFilter(QObject* obj, QEvent* ev) override {
        // Escape passes the work gate for the windows' Cancel buttons; the
        // box's own key handler takes it only where the user may type now.
        if (ev->type() == QEvent::KeyPress && box_->KeyPress && UserMayUse(box_->Widget())) {
            auto* ke = static_cast<QKeyEvent*>(ev);
            // Return and Enter give 13, Backspace 8 and Escape 27; otherwise the typed character
            // is used if it is below 256. Keys with no code (arrows, characters from 256 up) go
            // straight to the widget.
            int code = 0;
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) code = 13;
            else if (ke->key() == Qt::Key_Backspace) code = 8;
            else if (ke->key() == Qt::Key_Escape) code = 27;
            else if (!ke->text().isEmpty() && ke->text()[0].unicode() < 256) code = ke->text()[0].unicode();
            if (code == 0) return false;
            const int original = code;
            // The handler may change code: 0 swallows the key, and another value replaces the
            // typed character.
            box_->KeyPress(code);
            if (code == 0) return true;
            // A printable replacement is inserted in place of the key; a handler turning 'a' (97)
            // into 'A' (65) inserts 'A' and swallows the original. A replacement below 32 falls
            // through, and the widget gets the original key.
            if (code != original && code >= 32) {
                if (auto* le = qobject_cast<QLineEdit*>(box_->Widget())) le->insert(QString(QChar(code)));
                else if (auto* pe = qobject_cast<QPlainTextEdit*>(box_->Widget()))
                    pe->insertPlainText(QString(QChar(code)));
                return true;
            }
            return false;
        }
        // FocusOut counts only from the box's widget, not from the viewport that a multi-line box
        // also filters.
        if (ev->type() == QEvent::FocusOut && obj == box_->Widget()) box_->Fire(box_->LostFocus);
        // Double clicks arrive through the widget or, in a multi-line box, through its viewport.
        if (ev->type() == QEvent::MouseButtonDblClick) box_->WidgetDblClicked();
        return false;
    }

private:
    TextBox* box_;
};

// ---- Control ---------------------------------------------------------------

namespace {
// The controls that grey out while work runs.
std::vector<Control*>& GreyedControls() {
    // Holds raw pointers. Each control that added itself removes itself in its destructor.
    static std::vector<Control*> controls;
    return controls;
}
}  // namespace

Control::Control(QWidget* widget, QString name, int index)
    : widget_(widget), name_(std::move(name)), index_(index) {
    // A member of a control array gets a name_index object name, so name Port with index 2 gives
    // Port_2. An index below 0 means a single control.
    widget_->setObjectName(index_ < 0 ? name_ : QStringLiteral("%1_%2").arg(name_).arg(index_));
    // Widgets start shown; SetVisible hides them.
    widget_->show();
    detail::FollowWork();
}

// The key defaults to the address of the handler object itself, so different stored handlers are
// told apart. A caller that wraps a handler in a temporary lambda passes the stored member's
// address instead, as TabStrip does with &TabClick.
void Control::Fire(const std::function<void()>& handler, const void* key) const {
    RunHandler(HandlerOwner(widget_), widget_, handler, key ? key : &handler);
}

Control::~Control() {
    // Only controls that registered through SetGreyedDuringWork are in the list.
    if (greyedDuringWork_) {
        auto& greyed = GreyedControls();
        greyed.erase(std::remove(greyed.begin(), greyed.end(), this), greyed.end());
    }
    // The control owns its widget and deletes it, and the widget's Qt children go with it, such as
    // a Label's hold timer.
    delete widget_;
}

// Each setter stores its value in twips and places the widget again at once; Move sets all four
// with one layout.
void Control::SetLeft(int twips) { left_ = twips; ApplyGeometry(); }
void Control::SetTop(int twips) { top_ = twips; ApplyGeometry(); }
void Control::SetWidth(int twips) { width_ = twips; ApplyGeometry(); }
void Control::SetHeight(int twips) { height_ = twips; ApplyGeometry(); }

void Control::Move(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    // A negative width or height keeps the current value, so Move(left, top, -1, -1) only moves
    // the control.
    if (width >= 0) width_ = width;
    if (height >= 0) height_ = height;
    ApplyGeometry();
}

void Control::ApplyGeometry() {
    widget_->setGeometry(TwipsToPixels(left_), TwipsToPixels(top_), TwipsToPixels(width_),
                         TwipsToPixels(height_));
}

// enabled_ is the program's own setting; ShowEnabled combines it with the work state.
void Control::SetEnabled(bool enabled) {
    enabled_ = enabled;
    ShowEnabled();
}

void Control::SetGreyedDuringWork() {
    // A second call does nothing, so the control enters the list only once.
    if (greyedDuringWork_) return;
    greyedDuringWork_ = true;
    GreyedControls().push_back(this);
    ShowEnabled();
}

// A control shows enabled only if the program enabled it and it is not a work-greyed control while
// work runs. Work never changes enabled_ itself.
void Control::ShowEnabled() { widget_->setEnabled(enabled_ && !(greyedDuringWork_ && WorkRunning())); }

void detail::RefreshGreyedControls() {
    // Applies the enabled state of each registered control again, so a change of WorkRunning()
    // shows once this runs.
    for (Control* control : GreyedControls()) control->ShowEnabled();
}

void Control::SetVisible(bool visible) {
    // visible_ holds the program's setting; a control inside a hidden container stays unseen
    // whatever it holds.
    visible_ = visible;
    widget_->setVisible(visible);
}

// Sets the colour for label text (WindowText), editable text (Text) and button text (ButtonText),
// so it works for any widget type.
void Control::SetForeColor(int bgr) {
    foreColor_ = bgr;
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ColorFromBgr(bgr));
    pal.setColor(QPalette::Text, ColorFromBgr(bgr));
    pal.setColor(QPalette::ButtonText, ColorFromBgr(bgr));
    widget_->setPalette(pal);
}

void Control::SetBackColor(int bgr) {
    backColor_ = bgr;
    QPalette pal = widget_->palette();
    // A coloured PushButton paints its own face, so it gets the colour through SetFace only;
    // backColor_ still records it.
    if (auto* button = dynamic_cast<PushButton*>(widget_)) {
        button->SetFace(ColorFromBgr(bgr));
        return;
    }
    pal.setColor(QPalette::Window, ColorFromBgr(bgr));
    pal.setColor(QPalette::Base, ColorFromBgr(bgr));
    widget_->setPalette(pal);
    // Without autoFillBackground, a plain widget would not paint its Window colour.
    widget_->setAutoFillBackground(true);
}

void Control::SetFont(const QString& family, int pointSize, bool bold) {
    QFont f = widget_->font();
    f.setFamily(DesktopFamily(family));
    // A point size of 0 or below keeps the current pixel size, while the family and weight still
    // change.
    if (pointSize > 0) f.setPixelSize(FontPixels(pointSize));
    f.setBold(bold);
    widget_->setFont(f);
}

// Input counts as held when the window carries kInputHeldProperty, unless the widget or one of its
// containers below the window carries kUsableWhileHeldProperty.
bool InputHeldFrom(const QWidget* widget) {
    const QWidget* window = widget->window();
    if (!window->property(kInputHeldProperty).toBool()) return false;
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget())
        if (w->property(kUsableWhileHeldProperty).toBool()) return false;
    return true;
}

namespace {

// Empty until set; while it is empty, reports go to qWarning.
std::function<void(const QString&)>& RefusedClickHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

void ReportRefusedClick(const QWidget* widget, const QString& what, const QString& why) {
    // Built from object names, for example "Click on Main.cmdGo refused: it is hidden".
    const QString text = QStringLiteral("%1 on %2.%3 refused: %4")
                             .arg(what, widget->window()->objectName(), widget->objectName(), why);
    if (RefusedClickHandler()) RefusedClickHandler()(text);
    else qWarning("%s", qPrintable(text));
}

// A point of the control, in its window's coordinates, at which a mouse
// press would reach it: the centre when free, else the first free point of
// a grid over it. A frame takes only points where none of its controls lies.
std::optional<QPoint> PressPoint(const QWidget* widget, bool freeAreaOnly) {
    const QWidget* window = widget->window();
    // The control's rectangle in window coordinates, the same coordinates that childAt uses.
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // A point reaches the control if the topmost widget there is the control itself or, when
    // freeAreaOnly is false, one of its descendants.
    const auto reaches = [&](const QPoint& p) {
        const QWidget* hit = window->childAt(p);
        if (!hit) return false;
        return hit == widget || (!freeAreaOnly && widget->isAncestorOf(hit));
    };
    if (reaches(rect.center())) return rect.center();
    // A 13 by 13 grid that includes all four edges, tried row by row from the top left. For a
    // control 121 pixels wide, the columns fall 10 pixels apart (120*i/12).
    constexpr int kSteps = 12;
    for (int j = 0; j <= kSteps; ++j)
        for (int i = 0; i <= kSteps; ++i) {
            const QPoint p(rect.left() + (rect.width() - 1) * i / kSteps, rect.top() + (rect.height() - 1) * j / kSteps);
            if (reaches(p)) return p;
        }
    return std::nullopt;
}
}  // namespace

// Returns the handler it replaces, so the caller can put it back later.
std::function<void(const QString&)> SetRefusedClickHandler(std::function<void(const QString&)> handler) {
    std::function<void(const QString&)> previous = std::move(RefusedClickHandler());
    RefusedClickHandler() = std::move(handler);
    return previous;
}

// Returns the first reason a real mouse press could not reach the control, and an empty string
// when one could. The checks run in order: the window is shown, the control and its containers are
// shown, the control has a size, its whole rectangle lies inside the window, and some point of it
// is uncovered.
QString Control::Unreachable() const {
    const QWidget* window = widget_->window();
    // The window is tested with isVisible; below it, isHidden is tested per widget, so the report
    // can name the hidden container.
    if (!window->isVisible()) return QStringLiteral("its window is not shown");
    for (const QWidget* w = widget_; w && w != window; w = w->parentWidget()) {
        if (!w->isHidden()) continue;
        return w == widget_ ? QStringLiteral("it is hidden") : QStringLiteral("its container %1 is hidden").arg(w->objectName());
    }
    const QRect rect(widget_->mapTo(window, QPoint(0, 0)), widget_->size());
    if (rect.isEmpty()) return QStringLiteral("it has no size");
    // The whole rectangle must fit, so a control lying partly outside the client area is refused
    // even if its visible part could be pressed.
    if (!window->rect().contains(rect))
        return QStringLiteral("it lies at %1,%2 (%3x%4 px), not inside its window's client area of %5x%6 px")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height())
            .arg(window->width())
            .arg(window->height());
    // A frame counts only points where none of its own controls lies.
    if (!PressPoint(widget_, dynamic_cast<const Frame*>(this) != nullptr))
        return QStringLiteral("other controls cover it");
    return QString();
}

// Behaves as the user's click: the reachability test, then the work gate, then the same path as a
// real press, which still checks the enabled state and held input.
void Control::PerformClick() {
    const QString why = Unreachable();
    if (!why.isEmpty()) {
        ReportRefusedClick(widget_, QStringLiteral("Click"), why);
        return;
    }
    // As the user's click, which the work running now may refuse.
    if (!UserMayUse(widget_)) return RefuseInput(widget_);
    WidgetClicked();
}

void Control::PerformDblClick() {
    const QString why = Unreachable();
    if (!why.isEmpty()) {
        ReportRefusedClick(widget_, QStringLiteral("Double click"), why);
        return;
    }
    if (!UserMayUse(widget_)) return RefuseInput(widget_);
    WidgetDblClicked();
}

void Control::WidgetClicked() {
    // Handlers run only when the program enabled the control, the widget is enabled (not greyed by
    // work or by a disabled parent), and the window's input is not held.
    if (enabled_ && widget_->isEnabled() && !InputHeldFrom(widget_)) Fire(Click);
}

void Control::WidgetDblClicked() {
    if (enabled_ && widget_->isEnabled() && !InputHeldFrom(widget_)) Fire(DblClick);
}

// ---- Label, CommandButton ---------------------------------------------------

Label::Label(QWidget* parent, QString name, QString caption, int index)
    : Control(new ClickLabel(parent, this), std::move(name), index) {
    // ApplyGeometry replaces this wrap setting according to the height.
    label()->setWordWrap(true);
    label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so captions containing < or & show as typed.
    label()->setTextFormat(Qt::PlainText);
    SetCaption(caption);
}

void Label::ApplyGeometry() {
    Control::ApplyGeometry();
    // Only labels tall enough for two lines wrap their text.
    label()->setWordWrap(!elide_ && Height() >= 400);
    // An eliding caption is cut again to the new width.
    if (elide_) ShowCaption();
    FitUpward();
}

void Label::SetGrowUpward(bool grow) {
    growUpward_ = grow;
    label()->setAutoFillBackground(grow);  // covers what it grows over
    ApplyGeometry();
}

// Grows the label above its laid-out top as far as its caption needs, never
// above the top of its parent; the laid-out bottom stays.
void Label::FitUpward() {
    if (!growUpward_) return;
    // Measured from the laid-out twips, not from the current geometry, which an earlier fit may
    // have moved up.
    const QRect laid(TwipsToPixels(Left()), TwipsToPixels(Top()), TwipsToPixels(Width()), TwipsToPixels(Height()));
    int height = laid.height();
    if (!label()->text().isEmpty()) {
        const QMargins m = label()->contentsMargins();
        const int frame = 2 * label()->frameWidth();
        // The room for text is the laid-out width minus the margins and the frame on both sides.
        const int room = laid.width() - m.left() - m.right() - frame;
        const int flags = label()->wordWrap() ? Qt::TextWordWrap : 0;
        // A rectangle 1<<20 pixels tall lets boundingRect report the full wrapped height of the
        // text.
        const int need = label()->fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), flags, label()->text()).height() +
                         m.top() + m.bottom() + frame;
        // Never below the laid-out height, and capped at laid.bottom()+1 so the top stays at or
        // below 0. Laid top 300, height 20 and need 60 give top 260; a need of 400 is capped at
        // 320, which gives top 0.
        height = std::min(std::max(height, need), laid.bottom() + 1);
    }
    const QRect fitted(laid.left(), laid.bottom() + 1 - height, laid.width(), height);
    // Sets the geometry only when it changes, so showing the caption again costs no extra resize.
    if (widget_->geometry() != fitted) widget_->setGeometry(fitted);
}

QLabel* Label::label() const { return static_cast<QLabel*>(widget_); }

void Label::SetCaption(const QString& text) {
    caption_ = text;
    ShowCaption();
}

void Label::SetElide(bool elide) {
    elide_ = elide;
    label()->setProperty("zivoElides", elide);
    // Eliding turns wrapping off; otherwise wrapping follows the same 400-twip rule as
    // ApplyGeometry.
    label()->setWordWrap(!elide_ && Height() >= 400);
    ShowCaption();
}

// Sets both caption_ and heldText_ to text and starts the single-shot timer. A second call
// restarts it with the new text and time, and a negative ms counts as 0.
void Label::HoldCaption(const QString& text, int ms) {
    if (!holdTimer_) {
        // The label's own: it only paints.
        holdTimer_ = new QTimer(widget_);
        holdTimer_->setSingleShot(true);
        // Connected with the widget as context, so the connection ends with the widget.
        QObject::connect(holdTimer_, &QTimer::timeout, widget_, [this] { EndHold(); });
    }
    caption_ = text;
    heldText_ = text;
    holding_ = true;
    holdTimer_->start(std::max(0, ms));
    ShowCaption();
}

void Label::EndHold() {
    // Stops the timer first, so a direct call also cancels a pending timeout. A repeated call
    // finds holding_ false and stops there.
    if (holdTimer_) holdTimer_->stop();
    if (!holding_) return;
    holding_ = false;
    heldText_.clear();
    ShowCaption();
}

void Label::ShowCaption() {
    QString shown = Shown();
    // CR LF pairs become single line ends for display; caption_ keeps the pairs.
    shown.replace("\r\n", "\n");
    QString tip;
    if (elide_) {
        // Eliding uses the contents rectangle, which excludes the outline margins.
        const QString elided =
            label()->fontMetrics().elidedText(shown, Qt::ElideRight, label()->contentsRect().width());
        // The full caption becomes the tool tip only when text was actually cut; otherwise the tip
        // is cleared.
        if (elided != shown) tip = shown;
        shown = elided;
    }
    // The text and tool tip are set only when they change, which avoids a relayout each time.
    if (label()->text() != shown) label()->setText(shown);
    if (label()->toolTip() != tip) label()->setToolTip(tip);
    FitUpward();
}

void Label::SetAlignment(int vbAlignment) {
    // 1 gives right, 2 centred and any other value left; the text always sits at the top.
    Qt::Alignment h = vbAlignment == 1 ? Qt::AlignRight : vbAlignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    label()->setAlignment(h | Qt::AlignTop);
}

void Label::SetBorder(bool border) {
    // label() is always the ClickLabel created in the constructor.
    static_cast<ClickLabel*>(label())->SetOutlined(border);
    // The outline changes the margins, so the upward fit is measured again.
    FitUpward();
}

CommandButton::CommandButton(QWidget* parent, QString name, QString caption, int index)
    : Control(new PushButton(parent), std::move(name), index) {
    SetCaption(caption);
    // clicked covers the mouse, Space, and Return through PushButton's key handler.
    QObject::connect(static_cast<QPushButton*>(widget_), &QPushButton::clicked, [this] { WidgetClicked(); });
}

void CommandButton::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

void CommandButton::SetCaption(const QString& text) {
    caption_ = text;
    QString shown = text;
    // Doubling '&' keeps a caption from creating a mnemonic, so "Save & Exit" shows its ampersand.
    shown.replace('&', "&&");
    static_cast<QPushButton*>(widget_)->setText(shown);
}

// ---- TextBox -------------------------------------------------------------

TextBox::TextBox(QWidget* parent, QString name, bool multiLine, int index)
    : Control(multiLine ? static_cast<QWidget*>(new QPlainTextEdit(parent)) : new QLineEdit(parent),
              std::move(name), index),
      watcher_(new TextBoxWatcher(this)) {
    // The watcher filters the box's key, focus and double-click events.
    widget_->installEventFilter(watcher_);
    if (auto* le = qobject_cast<QLineEdit*>(widget_)) {
        // textEdited fires only on user edits and not on setText, so SetText's own changes do not
        // come back here.
        QObject::connect(le, &QLineEdit::textEdited, [this](const QString& t) { FromWidget(t); });
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(widget_)) {
        // A QPlainTextEdit receives mouse events on its viewport, so the watcher filters the
        // viewport too.
        pe->viewport()->installEventFilter(watcher_);
        pe->setLineWrapMode(QPlainTextEdit::NoWrap);
        // textChanged also fires on the program's own changes; settingText_ keeps those out.
        QObject::connect(pe, &QPlainTextEdit::textChanged, [this, pe] {
            if (!settingText_) FromWidget(pe->toPlainText());
        });
    }
}

// The widget outlives this part of the box (the base class deletes it), and
// deleting a focused widget sends it FocusOut: the watcher goes first, so no
// handler runs on a box, or a window, that is being torn down.
TextBox::~TextBox() { delete watcher_; }

// text_ changes only when the widget's text differs from it, so Change fires once per real change.
void TextBox::FromWidget(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Fire(Change);
}

// Change fires for program changes too, after the widget is updated.
void TextBox::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    settingText_ = true;
    if (auto* le = qobject_cast<QLineEdit*>(widget_)) {
        le->setText(text);
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(widget_)) {
        QString shown = text;
        // The multi-line widget shows CR LF as one line end; text_ keeps the pairs.
        shown.replace("\r\n", "\n");
        pe->setPlainText(shown);
    }
    settingText_ = false;
    Fire(Change);
}

// A multi-line box gets the new text inserted at the document start through a cursor, and rebuilds
// the whole document only when text_ passes maxChars. A maxChars of 0 or less means no limit.
void TextBox::PrependText(const QString& text, int maxChars) {
    if (text.isEmpty()) return;
    auto* pe = qobject_cast<QPlainTextEdit*>(widget_);
    // A single-line box takes the whole new text through SetText.
    if (!pe) {
        SetText(text + text_);
        return;
    }
    text_.prepend(text);
    settingText_ = true;
    if (maxChars > 0 && text_.size() > maxChars) {
        // Cut well below the limit, so the rebuild of the shown text is rare.
        int cut = text_.lastIndexOf("\r\n", maxChars * 3 / 4);
        text_.truncate(cut < 0 ? maxChars * 3 / 4 : cut + 2);
        QString shown = text_;
        shown.replace("\r\n", "\n");
        // After a cut, the whole document is rebuilt from text_.
        pe->setPlainText(shown);
    } else {
        QString shown = text;
        shown.replace("\r\n", "\n");
        QTextCursor cursor(pe->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(shown);
    }
    settingText_ = false;
    Fire(Change);
}

namespace {
// Characters of the shown document for a text: a CR LF pair is one line end.
qsizetype ShownLength(const QString& text) {
    qsizetype pairs = 0;
    // Each search resumes after the pair just found, so "a\r\nb\r\n" has 6 characters, 2 pairs and
    // 4 shown characters.
    for (qsizetype i = text.indexOf("\r\n"); i >= 0; i = text.indexOf("\r\n", i + 2)) ++pairs;
    return text.size() - pairs;
}
}  // namespace

// Removes removeChars characters from the end of text_ and appends append. In a multi-line box
// only the tail of the document is replaced. removeChars is clamped to between 0 and the text's
// length.
void TextBox::EditEnd(int removeChars, const QString& append, int maxChars) {
    removeChars = std::clamp(removeChars, 0, static_cast<int>(text_.size()));
    if (removeChars == 0 && append.isEmpty()) return;
    auto* pe = qobject_cast<QPlainTextEdit*>(widget_);
    if (!pe) {
        SetText(text_.left(text_.size() - removeChars) + append);
        return;
    }
    // The edit starts before a CR that ends the kept text, so that a CR LF
    // pair split by it is rebuilt whole.
    qsizetype keep = text_.size() - removeChars;
    // With text "x\r\ny", removing 2 leaves "x\r", so keep steps back to 1 and the old tail
    // "\r\ny" is replaced whole.
    if (keep > 0 && text_[keep - 1] == '\r') --keep;
    const QString oldTail = text_.mid(keep);
    text_.truncate(text_.size() - removeChars);
    text_ += append;
    const QString newTail = text_.mid(keep);
    settingText_ = true;
    QTextDocument* doc = pe->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The old tail's shown length (a pair counts as one) gives its start, measured back from the
    // document's end.
    cursor.setPosition(static_cast<int>(cursor.position() - ShownLength(oldTail)), QTextCursor::KeepAnchor);
    cursor.insertText(newTail);
    if (maxChars > 0 && text_.size() > maxChars) {
        // Cut well below the limit, so that cuts are rare.
        const qsizetype excess = text_.size() - maxChars * 3 / 4;
        qsizetype cut = text_.indexOf("\r\n", excess);
        cut = cut < 0 ? excess : cut + 2;
        if (text_[cut - 1] == '\r' && cut < text_.size() && text_[cut] == '\n') ++cut;  // a pair stays whole
        // The shown length is measured before text_ loses its front.
        const qsizetype shownCut = ShownLength(text_.left(cut));
        text_.remove(0, cut);
        QTextCursor front(doc);
        front.movePosition(QTextCursor::Start);
        front.setPosition(static_cast<int>(shownCut), QTextCursor::KeepAnchor);
        front.removeSelectedText();
    }
    settingText_ = false;
    Fire(Change);
}

// Read-only rather than disabled, so the box can still take focus and keeps its colours.
void TextBox::SetLocked(bool locked) {
    if (auto* le = qobject_cast<QLineEdit*>(widget_)) le->setReadOnly(locked);
    else if (auto* pe = qobject_cast<QPlainTextEdit*>(widget_)) pe->setReadOnly(locked);
}

// Only a multi-line box wraps; a single-line box ignores the call.
void TextBox::SetWrap(bool wrap) {
    if (auto* pe = qobject_cast<QPlainTextEdit*>(widget_))
        pe->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TextBox::SetFocus() {
    widget_->setFocus();
    // The cursor goes to the end without selecting, so typing adds to the text.
    if (auto* le = qobject_cast<QLineEdit*>(widget_)) le->end(false);
}

// Feeds each character through KeyPress as typing would, then applies the result to text_. 0, 13
// and 27 change nothing, 8 removes the last character, and any other code is appended; unlike in
// TextBoxWatcher, a replaced code below 32 is appended too.
void TextBox::TypeText(const QString& text) {
    for (QChar c : text) {
        int code = c.unicode();
        if (KeyPress) KeyPress(code);
        if (code == 0 || code == 13 || code == 27) continue;
        if (code == 8) {
            FromWidget(text_.left(text_.size() - 1));
        } else {
            FromWidget(text_ + QChar(code));
        }
        settingText_ = true;
        if (auto* le = qobject_cast<QLineEdit*>(widget_)) le->setText(text_);
        settingText_ = false;
    }
}

// ---- CheckBox, OptionButton ---------------------------------------------------

CheckBox::CheckBox(QWidget* parent, QString name, QString caption, int index)
    : Control(new QCheckBox(parent), std::move(name), index) {
    SetCaption(caption);
    auto* box = static_cast<QCheckBox*>(widget_);
    // stateChanged also fires for program changes; applying_ stops SetValue's own change from
    // firing Click twice. The values are 1 for checked, 2 for grey and 0 for unchecked.
    QObject::connect(box, &QCheckBox::stateChanged, [this](int state) {
        if (applying_) return;
        const int v = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
        if (v == value_) return;
        value_ = v;
        Fire(Click);
    });
}

void CheckBox::SetCaption(const QString& text) {
    caption_ = text;
    static_cast<QCheckBox*>(widget_)->setText(text);
}

void CheckBox::SetValue(int value) {
    if (value == value_) return;
    value_ = value;
    applying_ = true;
    auto* box = static_cast<QCheckBox*>(widget_);
    // Value 2 needs tristate mode, which stays on afterwards.
    if (value == 2) box->setTristate(true);
    box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    applying_ = false;
    // Click fires for program changes as well.
    Fire(Click);
}

OptionButton::OptionButton(QWidget* parent, QString name, QString caption, int index)
    : Control(new QRadioButton(parent), std::move(name), index) {
    SetCaption(caption);
    auto* radio = static_cast<QRadioButton*>(widget_);
    radio->setAutoExclusive(false);  // exclusivity is kept here, so the program's own changes follow it too
    // The property links the Qt button back to its OptionButton, so SetValue can clear the
    // siblings through it.
    radio->setProperty("platOption", QVariant::fromValue(static_cast<void*>(this)));
    // A click on an option that is already set does not clear it: the button, unchecked by Qt's
    // toggle, is checked again without firing.
    QObject::connect(radio, &QRadioButton::clicked, [this](bool) {
        if (applying_) return;
        if (!value_) SetValue(true);
        else {
            applying_ = true;
            static_cast<QRadioButton*>(widget_)->setChecked(true);
            applying_ = false;
        }
    });
}

void OptionButton::SetCaption(const QString& text) {
    caption_ = text;
    static_cast<QRadioButton*>(widget_)->setText(text);
}

void OptionButton::SetValue(bool value) {
    auto* radio = static_cast<QRadioButton*>(widget_);
    if (value == value_) return;
    value_ = value;
    applying_ = true;
    // An exclusive radio button refuses to be unchecked on its own; the
    // program clears one to show that no option applies.
    const bool exclusive = radio->autoExclusive();
    if (!value) radio->setAutoExclusive(false);
    radio->setChecked(value);
    radio->setAutoExclusive(exclusive);
    applying_ = false;
    // Clearing fires no Click and touches no sibling.
    if (!value) return;
    // Clear the other options of the same container.
    if (QWidget* parent = radio->parentWidget()) {
        // Only direct children of the same parent form a group. Buttons without the property have
        // no OptionButton and are skipped.
        for (QRadioButton* other : parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
            if (other == radio) continue;
            if (auto* owner = static_cast<OptionButton*>(other->property("platOption").value<void*>()))
                owner->SetValue(false);
        }
    }
    // The siblings are cleared first, so handlers see only one option set.
    Fire(Click);
}

// ---- lists -------------------------------------------------------------

ListControl::ListControl(QWidget* widget, QString name, int index, bool sorted)
    : Control(widget, std::move(name), index), sorted_(sorted) {}

// A sorted list inserts after every item that compares equal or lower, ignoring case, so equal
// items keep the order they were added in. An unsorted list inserts at index, or at the end when
// index is out of range.
void ListControl::AddItem(const QString& item, int index) {
    int row;
    if (sorted_) {
        row = 0;
        while (row < ListCount() && QString::compare(items_[row], item, Qt::CaseInsensitive) <= 0) ++row;
    } else {
        row = (index < 0 || index > ListCount()) ? ListCount() : index;
    }
    items_.insert(row, item);
    applying_ = true;
    WidgetInsert(row, item);
    // A selection at or after the new row moves down one and keeps the same item: with row 3
    // selected, an insert at row 2 makes it 4. No Click fires.
    if (listIndex_ >= row) {
        ++listIndex_;
        WidgetSelect(listIndex_);
    }
    applying_ = false;
}

void ListControl::RemoveItem(int index) {
    if (index < 0 || index >= ListCount()) return;
    items_.removeAt(index);
    applying_ = true;
    WidgetRemove(index);
    // Removing the selected row leaves nothing selected, and a later selection moves up one. The
    // widget's selection is set again either way, since the removal may have moved its current
    // row.
    if (listIndex_ == index) listIndex_ = -1;
    else if (listIndex_ > index) --listIndex_;
    WidgetSelect(listIndex_);
    applying_ = false;
}

void ListControl::Clear() {
    items_.clear();
    // Clearing fires no Click, even when a row was selected.
    listIndex_ = -1;
    applying_ = true;
    WidgetClear();
    applying_ = false;
}

QString ListControl::List(int index) const {
    if (index < 0 || index >= ListCount()) return QString();
    return items_[index];
}

void ListControl::SetListIndex(int index) {
    // -1 clears the selection; other out-of-range values are ignored.
    if (index < -1 || index >= ListCount()) return;
    if (index == listIndex_) return;
    listIndex_ = index;
    applying_ = true;
    WidgetSelect(index);
    applying_ = false;
    Fire(Click);
}

// Empty when nothing is selected, since List(-1) returns an empty string.
QString ListControl::Text() const { return List(listIndex_); }

QStringList ListControl::Items() const {
    return items_;
}

int ListControl::Find(const QString& text) const {
    for (int i = 0; i < ListCount(); ++i)
        if (QString::compare(items_[i], text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Takes user changes of the widget's row. It ignores them while this code is changing the widget,
// and when the row is unchanged or out of range.
void ListControl::FromWidget(int row) {
    if (applying_ || row == listIndex_ || row < -1 || row >= ListCount()) return;
    listIndex_ = row;
    Fire(Click);
}

// Same sorted placement as ListControl::AddItem, with no widget; an unsorted list always appends
// at the end.
void HeldList::AddItem(const QString& item) {
    qsizetype row = items_.size();
    if (sorted_) {
        row = 0;
        while (row < items_.size() && QString::compare(items_[row], item, Qt::CaseInsensitive) <= 0) ++row;
    }
    items_.insert(row, item);
}

ListBox::ListBox(QWidget* parent, QString name, bool sorted, int index)
    : ListControl(new QListWidget(parent), std::move(name), index, sorted) {
    // Only a row the user selected counts: a list that gets the focus makes
    // its first row current without selecting it, which is no choice.
    auto selectedRow = [this](int row) {
        const QListWidgetItem* item = row >= 0 ? list()->item(row) : nullptr;
        if (item && item->isSelected()) FromWidget(row);
    };
    QObject::connect(list(), &QListWidget::currentRowChanged, selectedRow);
    // Catches selection changes that do not change the current row, such as clicking the row that
    // is already current.
    QObject::connect(list(), &QListWidget::itemSelectionChanged, [this, selectedRow] { selectedRow(list()->currentRow()); });
    QObject::connect(list(), &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) { WidgetDblClicked(); });
}

QListWidget* ListBox::list() const { return static_cast<QListWidget*>(widget_); }
void ListBox::WidgetInsert(int row, const QString& text) { list()->insertItem(row, text); }
// takeItem hands the item over, and it is deleted here.
void ListBox::WidgetRemove(int row) { delete list()->takeItem(row); }
void ListBox::WidgetClear() { list()->clear(); }
// For -1 the selection is cleared as well as the current row.
void ListBox::WidgetSelect(int row) {
    list()->setCurrentRow(row);
    if (row < 0) list()->clearSelection();
}

ComboBox::ComboBox(QWidget* parent, QString name, bool editable, int index)
    : ListControl(new QComboBox(parent), std::move(name), index, false), editable_(editable) {
    auto* combo = static_cast<QComboBox*>(widget_);
    combo->setEditable(editable);
    // User and program index changes both land in FromWidget, which ignores program changes
    // through applying_.
    QObject::connect(combo, &QComboBox::currentIndexChanged, [this](int row) { FromWidget(row); });
    if (editable) {
        QObject::connect(combo, &QComboBox::editTextChanged, [this](const QString& t) {
            // Change fires only when the text differs from editText_ and this code is not the one
            // setting it.
            if (applying_ || t == editText_) return;
            editText_ = t;
            Fire(Change);
        });
    }
}

// An editable box reports its edit line, which may hold text that is not in the list.
QString ComboBox::Text() const { return editable_ ? editText_ : ListControl::Text(); }

void ComboBox::SetText(const QString& text) {
    if (!editable_) {
        // A non-editable box can show only list items: the text selects the first item that
        // matches ignoring case, or clears the selection when none matches.
        SetListIndex(Find(text));
        return;
    }
    if (text == editText_) return;
    editText_ = text;
    applying_ = true;
    static_cast<QComboBox*>(widget_)->setEditText(text);
    applying_ = false;
    Fire(Change);
}

void ComboBox::WidgetInsert(int row, const QString& text) { static_cast<QComboBox*>(widget_)->insertItem(row, text); }
void ComboBox::WidgetRemove(int row) { static_cast<QComboBox*>(widget_)->removeItem(row); }
void ComboBox::WidgetClear() { static_cast<QComboBox*>(widget_)->clear(); }
void ComboBox::WidgetSelect(int row) {
    auto* combo = static_cast<QComboBox*>(widget_);
    combo->setCurrentIndex(row);
    if (editable_) {
        // Selecting no row keeps the edit text; selecting a row shows that row's text.
        editText_ = row >= 0 ? List(row) : editText_;
        combo->setEditText(editText_);
    }
}

// ---- Frame, Line, TabStrip --------------------------------------------------

Frame::Frame(QWidget* parent, QString name, QString caption, int index)
    : Control(new ClickFrame(parent, this), std::move(name), index) {
    SetCaption(caption);
}

void Frame::SetCaption(const QString& text) {
    caption_ = text;
    static_cast<QGroupBox*>(widget_)->setTitle(text);
}

Line::Line(QWidget* parent, QString name, int x1, int y1, int x2, int y2, int index)
    : Control(new LineWidget(parent), std::move(name), index) {
    SetPoints(x1, y1, x2, y2);
}

// The widget covers the box between the two points plus one pixel's worth of twips each way, so a
// horizontal or vertical line still has a size. Both end points are then given relative to that
// box. From (1000, 200) to (100, 200), for example, the box starts at left 100 and point a sits at
// its right end.
void Line::SetPoints(int x1, int y1, int x2, int y2) {
    x1_ = x1;
    y1_ = y1;
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    Move(left, top, std::abs(x2 - x1) + TwipsPerPixel, std::abs(y2 - y1) + TwipsPerPixel);
    auto* w = static_cast<LineWidget*>(widget_);
    w->a = QPoint(TwipsToPixels(x1 - left), TwipsToPixels(y1 - top));
    w->b = QPoint(TwipsToPixels(x2 - left), TwipsToPixels(y2 - top));
    w->update();
}

TabStrip::TabStrip(QWidget* parent, QString name, const QStringList& captions)
    : Control(new CaptionTabBar(parent), std::move(name), -1), captions_(captions) {
    auto* bar = static_cast<QTabBar*>(widget_);
    bar->setExpanding(true);
    bar->setDrawBase(false);
    // Without scroll buttons, tabs shrink to CaptionTabBar's minimum instead of scrolling.
    bar->setUsesScrollButtons(false);
    // Qt's own elision is off; CaptionTabBar's paintEvent elides the captions itself.
    bar->setElideMode(Qt::ElideNone);
    // Each added tab lays out the whole strip again; captions given after
    // all tabs exist are laid out once, when the strip is shown.
    for (int i = 0; i < captions.size(); ++i) bar->addTab(QString());
    for (int i = 0; i < captions.size(); ++i) bar->setTabText(i, captions[i]);
    // Only user changes get past applying_. tab_ is updated before the handler runs, and the
    // handler receives the previously current tab.
    QObject::connect(bar, &QTabBar::currentChanged, [this](int index) {
        if (applying_ || index < 0 || index == tab_) return;
        const int previous = tab_;
        tab_ = index;
        // &TabClick is the key, since the lambda is a new temporary each time.
        Fire([this, previous] { if (TabClick) TabClick(previous); }, &TabClick);
    });
}

int TabStrip::Tabs() const { return static_cast<QTabBar*>(widget_)->count(); }

// Keeps at least one tab and no more tabs than there are captions, so 5 captions and SetTabs(8)
// give 5 tabs. A current tab beyond the new count moves to the last tab and fires TabClick.
void TabStrip::SetTabs(int count) {
    auto* bar = static_cast<QTabBar*>(widget_);
    applying_ = true;
    while (bar->count() > count && bar->count() > 1) bar->removeTab(bar->count() - 1);
    while (bar->count() < count && bar->count() < captions_.size()) bar->addTab(captions_[bar->count()]);
    applying_ = false;
    if (tab_ >= bar->count()) SetTab(bar->count() - 1);
}

// Program changes fire TabClick too, with the previous tab. An out-of-range or unchanged tab does
// nothing.
void TabStrip::SetTab(int tab) {
    if (tab < 0 || tab >= Tabs() || tab == tab_) return;
    const int previous = tab_;
    tab_ = tab;
    applying_ = true;
    static_cast<QTabBar*>(widget_)->setCurrentIndex(tab);
    applying_ = false;
    Fire([this, previous] { if (TabClick) TabClick(previous); }, &TabClick);
}

QString TabStrip::TabCaption(int tab) const { return static_cast<QTabBar*>(widget_)->tabText(tab); }

// ---- Timer ---------------------------------------------------------------

namespace {
std::vector<Timer*>& Timers() {
    // Each constructed Timer is in this list until its destructor removes it; LiveTimers gives
    // read-only access.
    static std::vector<Timer*> timers;
    return timers;
}
}  // namespace

const std::vector<Timer*>& LiveTimers() { return Timers(); }

// The QTimer has no parent; the Timer owns it and deletes it in its destructor.
Timer::Timer(QString name, int intervalMs, DuringWork duringWork)
    : name_(std::move(name)), interval_(intervalMs), duringWork_(duringWork), timer_(new QTimer) {
    // A coarse timer may tick up to 5% early, which would cut a reply
    // time-out short.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, [this] { TickNow(); });
    Timers().push_back(this);
}

Timer::~Timer() {
    Timers().erase(std::remove(Timers().begin(), Timers().end(), this), Timers().end());
    delete timer_;
}

// Runs through RunHandler with duringWork_ and this Timer as the key. enabled_ is checked inside
// the handler, at the moment it runs.
void Timer::TickNow() {
    RunHandler(duringWork_, timer_, [this] {
        if (enabled_ && Tick) Tick();
    }, this);
}

void Timer::SetInterval(int ms) {
    interval_ = ms;
    Apply();
}

void Timer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Apply();
}

// Every change restarts the countdown from zero, and an interval of 0 or below stops the timer
// even when it is enabled. The interval passes through ScaledMs.
void Timer::Apply() {
    timer_->stop();
    if (enabled_ && interval_ > 0) timer_->start(ScaledMs(interval_));
}

}  // namespace plat
