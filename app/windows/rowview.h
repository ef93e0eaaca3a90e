#pragma once
// A read-only scrolling view of text rows in columns, painted from a provider that formats
// only the rows on screen: the analysis windows' view. The owner keeps the scroll range and
// the top row in its model; the view asks for the rows each time it paints.

#include <QAbstractScrollArea>
#include <QColor>

#include "windows/edgedrag.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace korvo::windows {

struct RowCell {
    RowCell() = default;
    RowCell(QString cellText, int cellWidth = 0, QColor fg = {}, QColor bg = {})
        : text(std::move(cellText)), width(cellWidth), foreground(fg), background(bg) {}
    QString text;
    int width = 0;      // characters; 0: the rest of the row
    QColor foreground;  // invalid: the window's colours
    QColor background;
    bool inverted = false;
    // In the first header row: the user may drag the cell's right edge (edgeDragged).
    bool resizable = false;
};

using RowCells = std::vector<RowCell>;

class RowView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit RowView(QWidget* parent = nullptr);

    // The rows from the top that fit (the provider gets the number of whole rows).
    void setProvider(std::function<std::vector<RowCells>(int rows)> provider) {
        m_provider = std::move(provider);
    }
    // Header rows painted above the rows (titles), not scrolled vertically.
    void setHeader(std::vector<RowCells> header) {
        m_header = std::move(header);
        viewport()->update();
    }
    // Scroll range (rows) and top row.
    void setRange(std::size_t rows, std::size_t top);
    // The horizontal scroll bar over 0 to maximum characters (hidden until this is called).
    void setHorizontal(int maximum, int position);
    // Whole rows that fit below the header.
    int pageRows() const;
    int charWidth() const;
    // The row (from the top, -1 for none) and character column at a viewport point.
    int rowAt(int y) const;
    int columnAt(int x) const { return x / std::max(1, charWidth()); }
    void refresh() { viewport()->update(); }

signals:
    void scrolledTo(long top);  // the scroll bar or a key asks for a new top row
    void scrolledBy(long rows);
    void horizontalBy(int characters);
    void horizontalTo(int position);  // the horizontal scroll bar asks for a position
    void pressed(int row, int column);
    // The mouse moved with the left button down after a press on a row (not on an edge).
    void dragged(int row, int column);
    // The right edge of the first header row's cell `cell` was dragged to `pixels` from the
    // cell's left edge.
    void edgeDragged(int cell, int pixels);
    void doubleClicked(int row, int column);
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void paintRow(class QPainter& painter, const RowCells& cells, int y);
    int headerHeight() const;
    // Right edges (pixels) of the first header row's resizable cells, with the cells' indices
    // and left edges.
    std::vector<int> dragEdges(std::vector<int>* cells = nullptr,
                               std::vector<int>* lefts = nullptr) const;
    EdgeDrag m_drag;
    bool m_rowPressed = false;
    std::function<std::vector<RowCells>(int)> m_provider;
    std::vector<RowCells> m_header;
    bool m_settingRange = false;
};

}  // namespace korvo::windows
