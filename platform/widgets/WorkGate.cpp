#include "platform/widgets/WorkGate.h"

#include "platform/widgets/Controls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace plat {
namespace {

constexpr const char* kUsableProperty = "zivoUsableDuringWork";

struct GateState {
    int refused = 0;
};

GateState& State() {
    static GateState state;
    return state;
}

std::function<void(QWidget*, const QString&)>& RefusalHandler() {
    static std::function<void(QWidget*, const QString&)> handler;
    return handler;
}

bool MarkedUsable(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(kUsableProperty).toBool()) return true;
    // A modal box or file dialog shown now was opened by the work itself
    // (nothing else could open one while it runs), and the window system
    // gives it alone the user's input. A pop-up inside it (a completer's
    // list) belongs to it too.
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    const QWidget* window = widget->window();
    return window == modal || modal->isAncestorOf(widget) || window->windowType() == Qt::Popup;
}

// Turning the wheel over a scroll bar or a list's or text's viewport only
// scrolls; over a list box that folds open, a tab strip or a spin box it
// would choose another value.
bool WheelOnlyScrolls(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget)) return true;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget ? widget->parentWidget() : nullptr);
    return area && area->viewport() == widget;
}

bool IsModifierOnly(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

class Gate : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (!WorkRunning()) return false;
        auto* widget = qobject_cast<QWidget*>(obj);
        if (!widget) return false;
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            if (MarkedUsable(widget) || qobject_cast<QScrollBar*>(widget)) return false;
            RefuseInput(widget);
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::TabletRelease:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return !(MarkedUsable(widget) || qobject_cast<QScrollBar*>(widget));
        case QEvent::Wheel:
            return !(MarkedUsable(widget) || WheelOnlyScrolls(widget));
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            const auto* key = static_cast<QKeyEvent*>(ev);
            // Escape cancels: each window gives it to its Cancel button,
            // which asks the gate in turn (Form).
            if (key->key() == Qt::Key_Escape || IsModifierOnly(key->key())) return false;
            if (MarkedUsable(widget)) return false;
            if (ev->type() == QEvent::KeyPress && !key->isAutoRepeat()) RefuseInput(widget);
            return true;
        }
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            return !MarkedUsable(widget);
        default:
            return false;
        }
    }
};

void EnsureGateInstalled() {
    static QPointer<Gate> gate;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (gate && gate->parent() == app)) return;
    gate = new Gate(app);
    app->installEventFilter(gate);
}

}  // namespace

void detail::FollowWork() {
    static bool following = false;
    if (following) return;
    following = true;
    const auto follow = [] {
        EnsureGateInstalled();
        RefreshGreyedControls();
    };
    OnWorkBeginsOrEnds(follow);
    if (WorkRunning()) follow();  // the first window made inside work
}

void SetUsableDuringWork(QWidget* widget, bool usable) { widget->setProperty(kUsableProperty, usable); }

void SetUsableDuringWork(Control& control, bool usable) { SetUsableDuringWork(control.Widget(), usable); }

bool UserMayUse(const QWidget* widget) { return !WorkRunning() || (widget && MarkedUsable(widget)); }

void RefuseInput(QWidget* widget) {
    ++State().refused;
    const QString text = "Not started: " + RunningWork() + "; click again when it has ended";
    if (RefusalHandler()) RefusalHandler()(widget, text);
}

void SetRefusalHandler(std::function<void(QWidget*, const QString&)> handler) {
    RefusalHandler() = std::move(handler);
}

int InputsRefused() { return State().refused; }

DuringWork HandlerOwner(const QWidget* widget) {
    return widget && MarkedUsable(widget) ? DuringWork::Users : DuringWork::Later;
}

void ResetWorkGate() {
    State() = GateState{};
    ResetWork();
}

}  // namespace plat
