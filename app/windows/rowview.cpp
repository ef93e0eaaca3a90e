/*
 * Paints header rows, then the rows a provider formats for the visible page, cell by cell in
 * fixed-width character columns. Keys, the wheel, the scroll bars and mouse presses become
 * signals, and the owner answers them by moving its own top row and calling setRange again. The
 * scroll bars only mirror the owner's state, and m_settingRange stops setRange and setHorizontal
 * from echoing their own changes back as scroll signals. Dragging a resizable header edge goes
 * through EdgeDrag from press to release, and the release reports the cell and its new width in
 * pixels.
 */
#include "windows/rowview.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace korvo::windows {

RowView::RowView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    // The guard drops the valueChanged that setRange's own setValue fires, so only the user's
    // scroll bar moves reach the owner.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_settingRange) emit scrolledTo(value);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_settingRange) emit horizontalTo(value);
    });
}

int RowView::charWidth() const {
    // At least 1, so width and column divisions never divide by zero.
    return std::max(1, fontMetrics().horizontalAdvance(QChar('0')));
}

int RowView::pageRows() const {
    // Each header row takes a full line. Example: a 200-pixel viewport, lineSpacing 16 and one
    // header row leave 184 pixels, which is 11 whole rows. The result is never below 1, even when
    // the header fills the viewport.
    const int height =
        viewport()->height() - static_cast<int>(m_header.size()) * fontMetrics().lineSpacing();
    return std::max(1, height / std::max(1, fontMetrics().lineSpacing()));
}

void RowView::setRange(std::size_t rows, std::size_t top) {
    m_settingRange = true;
    const int page = pageRows();
    // The maximum is the top row that still fills a page: 100 rows at 11 per page give 89. When
    // everything fits, the maximum is 0.
    const int maximum = static_cast<int>(rows) > page ? static_cast<int>(rows) - page : 0;
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setValue(static_cast<int>(top));
    m_settingRange = false;
    viewport()->update();
}

void RowView::setHorizontal(int maximum, int position) {
    m_settingRange = true;
    // Once called, the horizontal bar stays shown, and a page step of 1 makes each click move one
    // character.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setRange(0, std::max(maximum, 0));
    horizontalScrollBar()->setPageStep(1);
    horizontalScrollBar()->setValue(position);
    m_settingRange = false;
}

int RowView::headerHeight() const {
    return static_cast<int>(m_header.size()) * fontMetrics().lineSpacing();
}

std::vector<int> RowView::dragEdges(std::vector<int>* cells, std::vector<int>* lefts) const {
    std::vector<int> edges;
    // Only the first header row is walked. A cell of width 0 or less stretches to the right edge,
    // so neither it nor any cell after it has an edge. Example: resizable widths 6 and 10 with
    // charWidth 8 give edges at 48 and 128.
    if (m_header.empty()) return edges;
    const int cw = charWidth();
    int x = 0;
    for (std::size_t i = 0; i < m_header.front().size(); ++i) {
        const RowCell& cell = m_header.front()[i];
        if (cell.width <= 0) break;
        if (cell.resizable) {
            edges.push_back(x + cell.width * cw);
            if (cells != nullptr) cells->push_back(static_cast<int>(i));
            if (lefts != nullptr) lefts->push_back(x);
        }
        x += cell.width * cw;
    }
    return edges;
}

int RowView::rowAt(int y) const {
    const int line = fontMetrics().lineSpacing();
    // Rows count from just below the header, so a point inside the header gives a negative row,
    // reported as -1.
    const int row = y / std::max(1, line) - static_cast<int>(m_header.size());
    return row >= 0 ? row : -1;
}

void RowView::paintRow(QPainter& painter, const RowCells& cells, int y) {
    const int line = fontMetrics().lineSpacing();
    const int ascent = fontMetrics().ascent();
    const int cw = charWidth();
    const QPalette& pal = palette();
    int x = 0;
    for (const RowCell& cell : cells) {
        // A width of 0 takes what remains of the viewport, so x then reaches the viewport width
        // and the loop stops after that cell.
        const int width = cell.width > 0 ? cell.width * cw : viewport()->width() - x;
        QColor fg = cell.foreground.isValid() ? cell.foreground : pal.color(QPalette::Text);
        QColor bg = cell.background.isValid() ? cell.background : QColor();
        // Inversion overrides any colours the cell set.
        if (cell.inverted) {
            bg = pal.color(QPalette::Highlight);
            fg = pal.color(QPalette::HighlightedText);
        }
        if (bg.isValid()) painter.fillRect(x, y, width, line, bg);
        painter.setPen(fg);
        // Clipping keeps long text from spilling into the next cell.
        painter.setClipRect(x, y, width, line);
        painter.drawText(x, y + ascent, cell.text);
        painter.setClipping(false);
        x += width;
        if (x >= viewport()->width()) break;
    }
}

void RowView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const int line = fontMetrics().lineSpacing();
    int y = 0;
    for (const RowCells& header : m_header) {
        painter.fillRect(0, y, viewport()->width(), line, palette().color(QPalette::Button));
        paintRow(painter, header, y);
        y += line;
    }
    if (!m_provider) return;
    // The provider is asked for pageRows rows from the owner's top row and may return fewer; they
    // are painted straight below the header.
    for (const RowCells& row : m_provider(pageRows())) {
        paintRow(painter, row, y);
        y += line;
    }
    // The drag line is painted last so it lies over the rows.
    m_drag.paint(painter, viewport()->height());
}

void RowView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    emit resized();
}

void RowView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageUp:
            // The view scrolls nothing itself; the owner clamps each requested move and applies
            // it.
            emit scrolledBy(-pageRows());
            break;
        case Qt::Key_PageDown:
            emit scrolledBy(pageRows());
            break;
        case Qt::Key_Up:
            emit scrolledBy(-1);
            break;
        case Qt::Key_Down:
            emit scrolledBy(1);
            break;
        case Qt::Key_Home:
            emit scrolledTo(0);
            break;
        case Qt::Key_End:
            // End asks for the largest int as the top row, leaving the owner to clamp it to its
            // last page.
            emit scrolledTo(0x7FFFFFFF);
            break;
        case Qt::Key_Left:
            emit horizontalBy(-1);
            break;
        case Qt::Key_Right:
            emit horizontalBy(1);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
}

void RowView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    m_rowPressed = false;
    // A left press on a header edge starts an edge drag and is not reported as a row press.
    if (event->button() == Qt::LeftButton && p.y() < headerHeight()) {
        if (m_drag.press(dragEdges(), p.x()) >= 0) {
            viewport()->update();
            return;
        }
    }
    // Only a left press on a row arms the dragged signals, but the press is reported for any
    // button, with row -1 in the header.
    m_rowPressed = event->button() == Qt::LeftButton && rowAt(p.y()) >= 0;
    emit pressed(rowAt(p.y()), columnAt(p.x()));
}

void RowView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_drag.active()) {
        m_drag.follow(p.x());
        viewport()->update();
        return;
    }
    if (m_rowPressed && (event->buttons() & Qt::LeftButton)) {
        const int row = rowAt(p.y());
        // Dragging past the left edge is clamped to column 0.
        if (row >= 0) emit dragged(row, columnAt(std::max(p.x(), 0)));
        return;
    }
    // With no drag under way, the cursor only hints whether the pointer is over a header edge.
    EdgeDrag::showCursor(viewport(),
                         p.y() < headerHeight() && EdgeDrag::edgeAt(dragEdges(), p.x()) >= 0);
}

void RowView::mouseReleaseEvent(QMouseEvent* event) {
    m_rowPressed = false;
    if (!m_drag.active()) return;
    m_drag.follow(event->position().toPoint().x());
    std::vector<int> cells;
    std::vector<int> lefts;
    // Edges are recomputed so that the index EdgeDrag returns maps back to a header cell and its
    // left x. The reported width is the release x minus that left edge.
    const std::vector<int> edges = dragEdges(&cells, &lefts);
    int x = 0;
    const int edge = m_drag.release(&x);
    viewport()->update();
    if (edge >= 0 && static_cast<std::size_t>(edge) < edges.size())
        emit edgeDragged(cells[static_cast<std::size_t>(edge)],
                         x - lefts[static_cast<std::size_t>(edge)]);
}

void RowView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit doubleClicked(rowAt(p.y()), columnAt(p.x()));
}

void RowView::wheelEvent(QWheelEvent* event) {
    // Each 40 units of wheel angle is one row: a standard notch of 120 gives 3 rows, and deltas
    // below 40 are dropped. A positive delta (wheel away from the user) scrolls toward the top.
    const int steps = event->angleDelta().y() / 40;
    if (steps != 0) emit scrolledBy(-steps);
}

}  // namespace korvo::windows
