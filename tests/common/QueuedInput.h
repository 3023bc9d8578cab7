// Clicks and keys as the window system hands them to the program: put into
// Qt's queue of window-system events, and seen only when the program next
// dispatches user input. QTest's clicks are delivered at once, whatever the
// program is doing, so a wait that holds user input back would never show
// with them; these show it, as a user's click does.
//
// Qt keeps that queue behind its platform interface (QWindowSystemInterface),
// whose functions its library exports for platform plugins but whose header
// this build does not have: the two entries are looked up by name.
#pragma once

#include "common/UserClicks.h"
#include "platform/widgets/Form.h"

#include <QEvent>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace testsupport {

namespace detail {
using QueueMouseEvent = bool (*)(QWindow*, const QPointF&, const QPointF&, Qt::MouseButtons, Qt::MouseButton,
                                 QEvent::Type, Qt::KeyboardModifiers, Qt::MouseEventSource);
using QueueKeyEvent = bool (*)(QWindow*, QEvent::Type, int, Qt::KeyboardModifiers, const QString&, bool, ushort);

template <typename Function>
Function QtPlatformEntry(const char* name) {
    void* entry = ::dlvsym(RTLD_DEFAULT, name, "Qt_6_PRIVATE_API");
    if (!entry) ADD_FAILURE() << "Qt's window-system queue is not reachable: " << name;
    return reinterpret_cast<Function>(entry);
}

inline QueueMouseEvent MouseQueue() {
    static const QueueMouseEvent entry = QtPlatformEntry<QueueMouseEvent>(
        "_ZN22QWindowSystemInterface16handleMouseEventINS_20AsynchronousDeliveryEEEbP7QWindowRK7QPointFS6_"
        "6QFlagsIN2Qt11MouseButtonEES9_N6QEvent4TypeES7_INS8_16KeyboardModifierEENS8_16MouseEventSourceE");
    return entry;
}

inline QueueKeyEvent KeyQueue() {
    static const QueueKeyEvent entry = QtPlatformEntry<QueueKeyEvent>(
        "_ZN22QWindowSystemInterface14handleKeyEventINS_20AsynchronousDeliveryEEEbP7QWindowN6QEvent4TypeEi6QFlagsIN2"
        "Qt16KeyboardModifierEERK7QStringbt");
    return entry;
}
}  // namespace detail

// Queues a left click on the widget at `point` (widget coordinates) as the
// window system hands it over, whether the widget is enabled or not: a
// greyed control gets the click a user makes on it too.
inline bool QueueClickOnWidget(QWidget* widget, QPoint point) {
    if (!PressReaches(widget, point)) return false;
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    const detail::QueueMouseEvent queue = detail::MouseQueue();
    if (!window || !queue) return false;
    const QPointF at = widget->mapTo(top, point);
    const QPointF global = widget->mapToGlobal(point);
    queue(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
          Qt::MouseEventNotSynthesized);
    queue(window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
          Qt::MouseEventNotSynthesized);
    return true;
}

// Queues a left click on the control at `point` (its centre when not given),
// as a user makes it; false (with a test failure saying why) when no user
// could click it now.
inline bool QueueClick(plat::Control& control, QPoint point = QPoint(-1, -1)) {
    QWidget* widget = control.Widget();
    if (point == QPoint(-1, -1)) point = widget->rect().center();
    if (!Reachable(control)) return false;
    return QueueClickOnWidget(widget, point);
}

// Queues a key press and release for the window of the form.
inline bool QueueKey(plat::Form& form, Qt::Key key) {
    QWindow* window = form.Widget()->windowHandle();
    const detail::QueueKeyEvent queue = detail::KeyQueue();
    if (!window || !queue) return false;
    queue(window, QEvent::KeyPress, key, Qt::NoModifier, QString(), false, 1);
    queue(window, QEvent::KeyRelease, key, Qt::NoModifier, QString(), false, 1);
    return true;
}

}  // namespace testsupport
