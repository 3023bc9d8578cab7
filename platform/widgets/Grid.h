// A text grid with one fixed header row over a Qt table: the program reads
// and writes it through a current cell (Row, Col, Text, CellAlignment) or
// directly by TextMatrix. Row 0 is the header; rows 1.. are the data rows.
// Setting Row or Col from the program moves no view and scrolls nothing, so
// a loop over all cells leaves the user's view where it was.
#pragma once

#include "platform/widgets/Controls.h"

#include <QRect>
#include <functional>

class QTableWidget;

namespace plat {

class Grid : public Control {
public:
    // rows counts the header row, as the grid's Rows property does.
    Grid(QWidget* parent, QString name, int rows, int cols);

    int Rows() const { return rows_; }

    int Row() const { return row_; }
    int Col() const { return col_; }
    void SetRow(int row);
    void SetCol(int col);

    // The current cell.
    QString Text() const { return TextMatrix(row_, col_); }
    void SetText(const QString& text) { SetTextMatrix(row_, col_, text); }
    // 4 centres the current cell's text (flexAlignCenterCenter); 1 left, 7 right.
    void SetCellAlignment(int alignment);

    QString TextMatrix(int row, int col) const;
    void SetTextMatrix(int row, int col, const QString& text);

    // Every cell text empty (headers included).
    void Clear();

    int ColWidth(int col) const;
    void SetColWidth(int col, int twips);
    // Height of the header row in twips.
    int RowHeightMin() const;

    // The current cell's rectangle in twips from the grid's top-left corner,
    // as it is shown now (scrolling included).
    QRect CellRect() const;

    // Pointer events with x, y in twips from the grid's top-left corner;
    // button 1 left, 2 right, 4 middle, shift 1 Shift, 2 Ctrl, 4 Alt.
    std::function<void(int button, int shift, int x, int y)> MouseUp;
    std::function<void(int button, int shift, int x, int y)> MouseMove;

    QTableWidget* table() const;

private:
    friend class GridEvents;
    int rows_;
    int cols_;
    int row_ = 1;
    int col_ = 0;
};

}  // namespace plat
