/*
 * Implements Grid over a QTableWidget whose table rows are the grid's data rows, while grid row 0
 * is the table's horizontal header items, so every access shifts data rows by one. Two GridEvents
 * filters, one on the cell viewport and one on the header viewport, make a pressed cell current
 * and pass pointer events to MouseUp and MouseMove in twips. They write the friend Grid's row_ and
 * col_ directly, as does the currentCellChanged connection for keyboard moves, while SetRow and
 * SetCol change only the grid's own current cell.
 */
#include "platform/widgets/Grid.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>

namespace plat {

namespace {

// Each pressed button sets one bit: left and right held together give 1 | 2 = 3.
int ButtonCode(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

// Same bit scheme for modifiers: Shift with Ctrl gives 3, Ctrl with Alt gives 6.
int ShiftCode(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace

// Watches the cell area and the header of the table.
class GridEvents : public QObject {
public:
    // Parented to the watched viewport, so the filter is destroyed together with it.
    GridEvents(Grid* grid, QWidget* area, bool header) : QObject(area), grid_(grid), area_(area), header_(header) {}

    bool eventFilter(QObject*, QEvent* ev) override {
        switch (ev->type()) {
            case QEvent::MouseButtonPress:
                // Returning false lets the table still handle the press, for its own selection.
                SelectAt(static_cast<QMouseEvent*>(ev)->position().toPoint());
                return false;
            case QEvent::MouseButtonRelease:
                if (grid_->MouseUp) Report(grid_->MouseUp, static_cast<QMouseEvent*>(ev), true);
                return false;
            case QEvent::MouseMove:
                if (grid_->MouseMove) Report(grid_->MouseMove, static_cast<QMouseEvent*>(ev), false);
                return false;
            case QEvent::MouseButtonDblClick:
                // The second press of a double click arrives as this event.
                SelectAt(static_cast<QMouseEvent*>(ev)->position().toPoint());
                grid_->WidgetDblClicked();
                return true;  // no built-in editing
            default:
                return false;
        }
    }

private:
    // A press makes the cell under the pointer current; on the header, the
    // header cell of that column (row 0).
    void SelectAt(const QPoint& p) {
        QTableWidget* t = grid_->table();
        if (header_) {
            const int col = t->horizontalHeader()->logicalIndexAt(p);
            if (col >= 0) {
                grid_->row_ = 0;
                grid_->col_ = col;
            }
        } else {
            const QModelIndex index = t->indexAt(p);
            if (index.isValid()) {
                // Table rows start under the header, so table row 0 is grid row 1.
                grid_->row_ = index.row() + 1;
                grid_->col_ = index.column();
            }
        }
    }

    void Report(const std::function<void(int, int, int, int)>& handler, QMouseEvent* me, bool release) {
        // Maps from the viewport into the grid widget, so cell positions include the header's
        // height before the pixels become twips.
        const QPoint p = area_->mapTo(grid_->Widget(), me->position().toPoint());
        // On release the released button is no longer in buttons(), so the event's own button() is
        // used; a move reports every button still held.
        const int button = ButtonCode(release ? Qt::MouseButtons(me->button()) : me->buttons());
        handler(button, ShiftCode(me->modifiers()), p.x() * TwipsPerPixel, p.y() * TwipsPerPixel);
    }

    Grid* grid_;
    QWidget* area_;
    bool header_;
};

Grid::Grid(QWidget* parent, QString name, int rows, int cols)
    : Control(new QTableWidget(rows - 1, cols, parent), std::move(name), -1), rows_(rows), cols_(cols) {
    QTableWidget* t = table();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->horizontalHeader()->setHighlightSections(false);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every header and cell gets an item here, so Clear and CellRect can use item() without a null
    // check.
    for (int c = 0; c < cols; ++c) {
        t->setHorizontalHeaderItem(c, new QTableWidgetItem());
        for (int r = 0; r < rows - 1; ++r) t->setItem(r, c, new QTableWidgetItem());
    }
    t->viewport()->setMouseTracking(true);
    t->horizontalHeader()->viewport()->setMouseTracking(true);
    t->viewport()->installEventFilter(new GridEvents(this, t->viewport(), false));
    t->horizontalHeader()->viewport()->installEventFilter(new GridEvents(this, t->horizontalHeader()->viewport(), true));
    // Keyboard moves of the user's cell follow the current cell too.
    QObject::connect(t, &QTableWidget::currentCellChanged, [this](int r, int c, int, int) {
        // The table reports -1 when no cell is current; then the last cell is kept.
        if (r >= 0 && c >= 0) {
            row_ = r + 1;
            col_ = c;
        }
    });
}

QTableWidget* Grid::table() const { return static_cast<QTableWidget*>(widget_); }

void Grid::SetRow(int row) {
    // An out-of-range row is ignored and the previous one stays; nothing scrolls.
    if (row >= 0 && row < rows_) row_ = row;
}

void Grid::SetCol(int col) {
    if (col >= 0 && col < cols_) col_ = col;
}

void Grid::SetCellAlignment(int alignment) {
    Qt::Alignment a = Qt::AlignVCenter | Qt::AlignLeft;
    // Values come in groups of three: 3 to 5 centre, 6 to 8 right, anything else left. So 4
    // centres, 7 aligns right, and 0 or 1 aligns left.
    if (alignment >= 3 && alignment <= 5) a = Qt::AlignCenter;
    else if (alignment >= 6 && alignment <= 8) a = Qt::AlignVCenter | Qt::AlignRight;
    // Row 0 addresses the header item of the current column.
    QTableWidgetItem* item = row_ == 0 ? table()->horizontalHeaderItem(col_) : table()->item(row_ - 1, col_);
    if (item && item->textAlignment() != int(a)) item->setTextAlignment(a);
}

QString Grid::TextMatrix(int row, int col) const {
    // An out-of-range cell reads as empty text.
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return QString();
    const QTableWidgetItem* item = row == 0 ? table()->horizontalHeaderItem(col) : table()->item(row - 1, col);
    return item ? item->text() : QString();
}

void Grid::SetTextMatrix(int row, int col, const QString& text) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    QTableWidgetItem* item = row == 0 ? table()->horizontalHeaderItem(col) : table()->item(row - 1, col);
    if (item && item->text() != text) item->setText(text);
}

void Grid::Clear() {
    QTableWidget* t = table();
    // Updates stay off during the loop, so the table repaints once at the end instead of once per
    // cell.
    t->setUpdatesEnabled(false);
    for (int c = 0; c < cols_; ++c) {
        t->horizontalHeaderItem(c)->setText(QString());
        for (int r = 0; r < rows_ - 1; ++r) {
            QTableWidgetItem* item = t->item(r, c);
            if (!item->text().isEmpty()) item->setText(QString());
        }
    }
    t->setUpdatesEnabled(true);
}

int Grid::ColWidth(int col) const { return table()->columnWidth(col) * TwipsPerPixel; }

void Grid::SetColWidth(int col, int twips) { table()->setColumnWidth(col, TwipsToPixels(twips)); }

int Grid::RowHeightMin() const { return table()->horizontalHeader()->height() * TwipsPerPixel; }

QRect Grid::CellRect() const {
    QTableWidget* t = table();
    QRect r;
    if (row_ == 0) {
        QHeaderView* h = t->horizontalHeader();
        r = QRect(h->sectionViewportPosition(col_), 0, h->sectionSize(col_), h->height());
        r.moveTopLeft(h->viewport()->mapTo(t, r.topLeft()));
    } else {
        // visualItemRect is in viewport coordinates after scrolling; it is mapped into the table,
        // as the header section is above.
        r = t->visualItemRect(t->item(row_ - 1, col_));
        r.moveTopLeft(t->viewport()->mapTo(t, r.topLeft()));
    }
    return QRect(r.x() * TwipsPerPixel, r.y() * TwipsPerPixel, r.width() * TwipsPerPixel,
                 r.height() * TwipsPerPixel);
}

}  // namespace plat
