// Mouse clicks as a user makes them: through Qt's event path, at a point of
// the control that the user can see, and only on a control that the user
// can reach (its window shown, it and its containers visible, wholly inside
// the window, not covered there). Each returns false, with a test failure
// saying why, when no user could have made the click.
#pragma once

#include "platform/widgets/Controls.h"

#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace testsupport {

// Whether a press at `point` (widget coordinates) would reach the widget or
// one of its children; a failure names what stands in the way.
inline bool PressReaches(QWidget* widget, const QPoint& point) {
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, point);
    if (!window->rect().contains(at) || !widget->rect().contains(point)) {
        ADD_FAILURE() << widget->objectName().toStdString() << ": point " << point.x() << "," << point.y()
                      << " lies outside it or its window";
        return false;
    }
    QWidget* hit = window->childAt(at);
    if (hit != widget && !widget->isAncestorOf(hit)) {
        ADD_FAILURE() << widget->objectName().toStdString() << " is covered at " << point.x() << "," << point.y()
                      << " by " << (hit ? hit->objectName().toStdString() : std::string("nothing"));
        return false;
    }
    return true;
}

inline bool Reachable(const plat::Control& control) {
    const QString why = control.Unreachable();
    if (!why.isEmpty()) ADD_FAILURE() << control.Name().toStdString() << " cannot be clicked: " << why.toStdString();
    return why.isEmpty() && control.Enabled() && control.Widget()->isEnabled();
}

// A click on the control at `point` (its centre when not given).
inline bool ClickControl(plat::Control& control, QPoint point = QPoint(-1, -1)) {
    QWidget* widget = control.Widget();
    if (point == QPoint(-1, -1)) point = widget->rect().center();
    if (!Reachable(control) || !PressReaches(widget, point)) return false;
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

inline bool ClickTab(plat::TabStrip& strip, int tab) {
    auto* bar = static_cast<QTabBar*>(strip.Widget());
    if (tab < 0 || tab >= bar->count()) {
        ADD_FAILURE() << "no tab " << tab;
        return false;
    }
    return ClickControl(strip, bar->tabRect(tab).center());
}

namespace detail {
inline QPoint RowPoint(plat::ListBox& list, int row) {
    QListWidget* widget = list.list();
    QListWidgetItem* item = widget->item(row);
    if (!item) return QPoint(-1, -1);
    widget->scrollToItem(item);  // as the user scrolls to it
    return widget->viewport()->mapTo(widget, widget->visualItemRect(item).center());
}
}  // namespace detail

inline bool ClickListRow(plat::ListBox& list, int row) {
    const QPoint point = detail::RowPoint(list, row);
    if (point.x() < 0 || !Reachable(list) || !PressReaches(list.Widget(), point)) return false;
    QWidget* viewport = list.list()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, viewport->mapFrom(list.Widget(), point));
    return true;
}

// A double click: the first click selects the row, the second opens it.
inline bool DoubleClickListRow(plat::ListBox& list, int row) {
    if (!ClickListRow(list, row)) return false;
    QWidget* viewport = list.list()->viewport();
    const QPoint point = viewport->mapFrom(list.Widget(), detail::RowPoint(list, row));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

}  // namespace testsupport
