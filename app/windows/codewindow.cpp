/*
 * Implements a source and disassembly viewer window: a custom-painted scroll pane, a Find dialog
 * and the window that owns both and a CodeView. CodePane turns paint, key, wheel, mouse and
 * scroll-bar actions into calls on the CodeView. After each such call it repaints from the rows
 * and column spans the view reports. CodeWindow builds the menu, tool-bar and shortcut commands,
 * dispatches them through runCommand and re-evaluates their enabled and checked states afterwards.
 * It also registers with the document so broadcasts reach changed and onUpdate. Small entry
 * dialogs validate input through the document's expression evaluator before accepting.
 */
#include "windows/codewindow.h"

#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qdrawutil.h>

#include "windows/scriptwindow.h"
#include "windows/sourcedialog.h"

namespace korvo::windows {

namespace {

// Passes the explicit length, so the view needs no terminating null; bytes are decoded as UTF-8.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Splits a 0xRRGGBB value into channels, e.g. 0x123456 gives red 0x12, green 0x34, blue 0x56; the
// top byte is ignored.
QColor rgb(uint32_t value) {
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// These columns are painted as raised button faces in every row, even rows with no content.
bool buttonCell(CodeColumn column) {
    return column == CodeColumn::Line || column == CodeColumn::Address ||
           column == CodeColumn::Break;
}

// A small dialog with one entry that stays open until accept() is told so.
class EntryDialog : public QDialog {
public:
    // Row 1 of the grid is left empty so callers such as viewAddress can place extra widgets there
    // through m_layout.
    EntryDialog(QWidget* parent, const QString& title, const QString& label, const QString& text)
        : QDialog(parent) {
        setWindowTitle(title);
        auto* layout = new QGridLayout(this);
        layout->addWidget(new QLabel(label), 0, 0);
        m_field = new QLineEdit(text);
        m_field->selectAll();
        layout->addWidget(m_field, 0, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(buttons, 2, 0, 1, 2);
        connect(buttons, &QDialogButtonBox::accepted, this, &EntryDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &EntryDialog::reject);
        m_layout = layout;
    }
    // Leading and trailing blanks are dropped before the text reaches any check.
    std::string text() const { return m_field->text().trimmed().toStdString(); }
    // Validation hook run on OK; returning false keeps the dialog open so the user can correct the
    // entry.
    std::function<bool()> check;
    // Public so callers can add widgets to the dialog's grid.
    QGridLayout* m_layout;
    // With no check set, OK closes at once; otherwise it closes only when the check passes.
    void accept() override {
        if (!check || check()) QDialog::accept();
    }

private:
    QLineEdit* m_field;
};

}  // namespace

// --- the pane -----------------------------------------------------------------------------

CodePane::CodePane(CodeWindow& window, CodeView& view, QWidget* parent)
    : QAbstractScrollArea(parent), m_window(window), m_view(view) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tracking delivers moves without a pressed button, which mouseMoveEvent needs to show the
    // column-resize cursor over header edges.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Scroll-bar actions, not value changes, are forwarded, so CodeView decides the resulting
    // position and the bar is then set to match.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &CodePane::verticalAction);
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &CodePane::horizontalAction);
}

// Widths and heights are clamped to at least 1 because updateRows, rowAt and the text-column
// helpers divide by them.
void CodePane::setPaneFont(const QFont& font) {
    setFont(font);
    viewport()->setFont(font);
    const QFontMetrics metrics(font);
    m_charWidth = std::max(metrics.averageCharWidth(), 1);
    m_rowHeight = std::max(metrics.height() + metrics.leading(), 1);
    updateRows();
    refresh();
}

// One row height is taken by the header, e.g. a 200 px viewport with 16 px rows gives 12 - 1 = 11
// data rows.
void CodePane::updateRows() {
    m_view.setRowCount(viewport()->height() / m_rowHeight - 1);
}

void CodePane::refresh() {
    updateScrollBars();
    viewport()->update();
}

// Treats the last span as the text column; e.g. width 800, last span left 300 and 8 px characters
// give (800 - 300) / 8 = 62 columns.
int CodePane::textColumns() const {
    const auto spans = m_view.columns(m_charWidth, viewport()->width());
    return (viewport()->width() - spans.back().left) / m_charWidth;
}

// Signals are blocked while both bars are set, so these programmatic changes emit no slider
// signals back into the pane.
void CodePane::updateScrollBars() {
    const ScrollRange v = m_view.verticalRange();
    QScrollBar* vertical = verticalScrollBar();
    const QSignalBlocker blockV(vertical);
    vertical->setRange(0, v.maximum);
    vertical->setPageStep(m_view.pageSize());
    vertical->setSliderPosition(v.position);
    vertical->setValue(v.position);
    const ScrollRange h = m_view.horizontalRange(textColumns());
    QScrollBar* horizontal = horizontalScrollBar();
    const QSignalBlocker blockH(horizontal);
    horizontal->setRange(0, h.maximum);
    horizontal->setPageStep(1);
    horizontal->setSliderPosition(h.position);
    horizontal->setValue(h.position);
}

namespace {

// Unlisted actions such as SliderNoAction yield nothing, and the caller then ignores the action.
std::optional<CodeView::Scroll> scrollOf(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: return CodeView::Scroll::LineUp;
        case QAbstractSlider::SliderSingleStepAdd: return CodeView::Scroll::LineDown;
        case QAbstractSlider::SliderPageStepSub: return CodeView::Scroll::PageUp;
        case QAbstractSlider::SliderPageStepAdd: return CodeView::Scroll::PageDown;
        case QAbstractSlider::SliderToMinimum: return CodeView::Scroll::Top;
        case QAbstractSlider::SliderToMaximum: return CodeView::Scroll::Bottom;
        case QAbstractSlider::SliderMove: return CodeView::Scroll::Thumb;
        default: return std::nullopt;
    }
}

}  // namespace

// The range and position are read back from the view after scrolling because the view, not the
// bar, owns the resulting top line.
void CodePane::verticalAction(int action) {
    const std::optional<CodeView::Scroll> scroll = scrollOf(action);
    if (!scroll) return;
    m_view.scrollVertical(*scroll, verticalScrollBar()->sliderPosition());
    const ScrollRange v = m_view.verticalRange();
    verticalScrollBar()->setRange(0, v.maximum);
    verticalScrollBar()->setSliderPosition(v.position);
    viewport()->update();
}

// The view is given the current text width so it can bound horizontal scrolling by the visible
// columns.
void CodePane::horizontalAction(int action) {
    const std::optional<CodeView::Scroll> scroll = scrollOf(action);
    if (!scroll) return;
    m_view.scrollHorizontal(*scroll, horizontalScrollBar()->sliderPosition(), textColumns());
    horizontalScrollBar()->setSliderPosition(m_view.horizontal());
    viewport()->update();
}

// A new height changes how many rows fit, so the row count is reset before the scroll bars are
// recomputed.
void CodePane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRows();
    refresh();
}

// The header occupies the first row height; e.g. with 16 px rows, y = 40 gives 40 / 16 - 1 = 1,
// and any y in the header or past the last row gives -1.
int CodePane::rowAt(int y) const {
    const int row = y / m_rowHeight - 1;
    return row >= 0 && row < m_view.rowCount() ? row : -1;
}

// Falls back to Text when x lies in no span, such as a gap or the area right of the last column.
CodeColumn CodePane::columnAt(int x) const {
    for (const ColumnSpan& span : m_view.columns(m_charWidth, viewport()->width()))
        if (x >= span.left && x < span.right) return span.column;
    return CodeColumn::Text;
}

// Returns an empty rectangle when the column is not currently shown.
QRect CodePane::cellRect(int row, CodeColumn column) const {
    for (const ColumnSpan& span : m_view.columns(m_charWidth, viewport()->width()))
        if (span.column == column)
            return QRect(span.left, (row + 1) * m_rowHeight, span.right - span.left, m_rowHeight);
    return {};
}

// Floors to the character under x; e.g. 8 px characters and an offset of 13 px past the margin
// give column 1.
int CodePane::textColumnAt(int x) const {
    const auto spans = m_view.columns(m_charWidth, viewport()->width());
    return std::max(x - spans.back().left - kTextMargin, 0) / m_charWidth;
}

// Adding half a character rounds to the nearest gap between characters; the same 13 px offset
// gives (13 + 4) / 8 = 2.
int CodePane::textBoundaryAt(int x) const {
    const auto spans = m_view.columns(m_charWidth, viewport()->width());
    return std::max(x - spans.back().left - kTextMargin + m_charWidth / 2, 0) / m_charWidth;
}

// Only disassembly mode offers resizable columns: the right edges of the Object and Label spans.
// When given, columns is filled in parallel so an edge index maps to its column.
std::vector<int> CodePane::dragEdges(std::vector<CodeColumn>* columns) const {
    std::vector<int> edges;
    if (m_view.mode() != CodeMode::Disasm) return edges;
    for (const ColumnSpan& span : m_view.columns(m_charWidth, viewport()->width())) {
        if (span.column == CodeColumn::Object || span.column == CodeColumn::Label) {
            edges.push_back(span.right);
            if (columns != nullptr) columns->push_back(span.column);
        }
    }
    return edges;
}

// Text serves as the "no edge" value, since the text column is never resizable here.
CodeColumn CodePane::edgeAt(int x) const {
    std::vector<CodeColumn> columns;
    const int edge = EdgeDrag::edgeAt(dragEdges(&columns), x);
    return edge >= 0 ? columns[static_cast<std::size_t>(edge)] : CodeColumn::Text;
}

// Paints the header in row 0 and data rows shifted down one row height, each cell clipped to its
// span; the column-drag overlay is drawn last, over everything.
void CodePane::paintEvent(QPaintEvent*) {
    ++m_paints;
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const int width = viewport()->width();
    painter.fillRect(viewport()->rect(), pal.base());
    const std::vector<ColumnSpan> spans = m_view.columns(m_charWidth, width);
    const int ascent = QFontMetrics(font()).ascent();
    // Left-aligned text is placed at the margin with its baseline one ascent below the cell top;
    // centred text uses the whole cell.
    const auto text = [&](const QRect& cell, const std::string& value, const QColor& colour,
                          bool centred = false) {
        painter.setPen(colour);
        if (centred) {
            painter.drawText(cell, Qt::AlignCenter, qs(value));
        } else {
            painter.drawText(cell.left() + kTextMargin, cell.top() + ascent, qs(value));
        }
    };
    // The header: one raised button-face cell per visible column.
    for (const ColumnSpan& span : spans) {
        const QRect cell(span.left, 0, span.right - span.left, m_rowHeight);
        qDrawShadePanel(&painter, cell, pal, false, 1, &pal.brush(QPalette::Button));
        // The clip is inset by one pixel so header text cannot overdraw the panel's bevel.
        painter.setClipRect(cell.adjusted(1, 1, -1, -1));
        text(cell, std::string(m_view.header(span.column)), pal.color(QPalette::ButtonText),
             span.column == CodeColumn::Break);
        painter.setClipping(false);
    }
    const bool disasm = m_view.mode() == CodeMode::Disasm;
    const std::vector<CodeRow> rows = m_view.rows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const CodeRow& row = rows[i];
        const int top = (i + 1) * m_rowHeight;
        QColor fore = pal.color(QPalette::Text);
        QColor back = pal.color(QPalette::Base);
        // The cursor row inverts the palette colours; the PC row uses its own fixed pair.
        if (row.role == RowRole::Cursor) {
            std::swap(fore, back);
        } else if (row.role == RowRole::Pc) {
            fore = rgb(kPcTextColour);
            back = rgb(kPcBackColour);
        }
        for (const ColumnSpan& span : spans) {
            const QRect cell(span.left, top, span.right - span.left, m_rowHeight);
            painter.setClipRect(cell);
            if (buttonCell(span.column)) {
                qDrawShadePanel(&painter, cell, pal, false, 1, &pal.brush(QPalette::Button));
                const std::string& value = span.column == CodeColumn::Line      ? row.lineText
                                           : span.column == CodeColumn::Address ? row.addressText
                                                                                : row.breakText;
                text(cell, value, pal.color(QPalette::ButtonText),
                     span.column == CodeColumn::Break);
                continue;
            }
            // Rows with no content show only their button cells.
            if (!row.present) continue;
            // In disassembly the whole row takes the role's colours, in source the text.
            const bool coloured = disasm || span.column == CodeColumn::Text;
            const QColor cellFore = coloured ? fore : pal.color(QPalette::Text);
            if (coloured && row.role != RowRole::Normal) painter.fillRect(cell, back);
            const std::string& value = span.column == CodeColumn::Object  ? row.object
                                       : span.column == CodeColumn::Label ? row.label
                                                                          : row.text;
            text(cell, value, cellFore);
            // The selection is repainted as inverted text over a filled band sized in whole
            // characters from the row's selection start and length.
            if (span.column == CodeColumn::Text && row.selectionStart >= 0) {
                const QRect selected(span.left + kTextMargin + row.selectionStart * m_charWidth,
                                     top, row.selectionLength * m_charWidth, m_rowHeight);
                painter.fillRect(selected, pal.color(QPalette::Text));
                painter.setPen(pal.color(QPalette::Base));
                // A selection starting past the end of the text draws an empty string instead of
                // calling substr out of range.
                const std::string part =
                    static_cast<std::size_t>(row.selectionStart) < row.text.size()
                        ? row.text.substr(row.selectionStart, row.selectionLength)
                        : std::string();
                painter.drawText(selected.left(), top + ascent, qs(part));
            }
        }
        painter.setClipping(false);
    }
    m_drag.paint(painter, viewport()->height());
}

// Left and Right scroll horizontally by one column; the zero position is ignored because only
// Thumb scrolling uses it. Unhandled keys go to the base class.
void CodePane::keyPressEvent(QKeyEvent* event) {
    using Scroll = CodeView::Scroll;
    std::optional<Scroll> vertical;
    switch (event->key()) {
        case Qt::Key_PageUp: vertical = Scroll::PageUp; break;
        case Qt::Key_PageDown: vertical = Scroll::PageDown; break;
        case Qt::Key_Home: vertical = Scroll::Top; break;
        case Qt::Key_End: vertical = Scroll::Bottom; break;
        case Qt::Key_Up: vertical = Scroll::LineUp; break;
        case Qt::Key_Down: vertical = Scroll::LineDown; break;
        case Qt::Key_Left:
            m_view.scrollHorizontal(Scroll::LineUp, 0, textColumns());
            refresh();
            return;
        case Qt::Key_Right:
            m_view.scrollHorizontal(Scroll::LineDown, 0, textColumns());
            refresh();
            return;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    m_view.scrollVertical(*vertical);
    refresh();
}

// Each 120 units of wheel angle is one line step, and at least one step is taken so small
// high-resolution deltas still scroll; e.g. a delta of -240 scrolls down two lines. Shift or a
// purely horizontal wheel scrolls sideways.
void CodePane::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    const bool sideways = (event->modifiers() & Qt::ShiftModifier) || angle.y() == 0;
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const int notches = std::max(std::abs(delta) / 120, 1);
    for (int i = 0; i < notches; ++i) {
        if (sideways) {
            m_view.scrollHorizontal(delta > 0 ? CodeView::Scroll::LineUp
                                              : CodeView::Scroll::LineDown,
                                    0, textColumns());
        } else {
            m_view.scrollVertical(delta > 0 ? CodeView::Scroll::LineUp
                                            : CodeView::Scroll::LineDown);
        }
    }
    refresh();
    event->accept();
}

// A press in the header may start a column-edge drag, with m_dragging left as Text when no edge
// was hit. Below the header, the press boundary is kept so release can tell a click from a drag,
// and text selection starts only in source mode.
void CodePane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    const QPoint p = event->position().toPoint();
    if (p.y() < m_rowHeight) {
        std::vector<CodeColumn> columns;
        const int edge = m_drag.press(dragEdges(&columns), p.x());
        m_dragging = edge >= 0 ? columns[static_cast<std::size_t>(edge)] : CodeColumn::Text;
        if (edge >= 0) viewport()->update();
        return;
    }
    const int row = rowAt(p.y());
    if (row < 0) return;
    const CodeColumn column = columnAt(p.x());
    m_pressBoundary = textBoundaryAt(p.x());
    m_view.press(row, column, m_pressBoundary);
    m_selecting = m_view.mode() == CodeMode::Source && column == CodeColumn::Text;
    m_window.updateCommands();
    refresh();
}

// An active column drag takes precedence over selection; with neither, the cursor shape reflects
// whether the pointer is over a header edge.
void CodePane::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_drag.active()) {
        m_drag.follow(p.x());
        viewport()->update();
        return;
    }
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        extendSelection(p);
        return;
    }
    EdgeDrag::showCursor(viewport(), p.y() < m_rowHeight && edgeAt(p.x()) != CodeColumn::Text);
}

// The dropped x is turned into a width relative to the dragged column's left edge before being
// stored in the view.
void CodePane::mouseReleaseEvent(QMouseEvent* event) {
    if (m_drag.active()) {
        m_drag.follow(event->position().toPoint().x());
        int x = 0;
        m_drag.release(&x);
        for (const ColumnSpan& span : m_view.columns(m_charWidth, viewport()->width())) {
            if (span.column == m_dragging)
                m_view.setColumnPixels(m_dragging, x - span.left, m_charWidth);
        }
        m_dragging = CodeColumn::Text;
        refresh();
    }
    // The selection ends where the button came up; a click that did not move selects nothing.
    const QPoint p = event->position().toPoint();
    // The selection is extended if it already has length or the pointer moved to another character
    // boundary.
    if (m_selecting && (m_view.selection().length > 0 || textBoundaryAt(p.x()) != m_pressBoundary))
        extendSelection(p);
    m_selecting = false;
    m_window.updateCommands();
}

// Positions outside the data rows leave the selection unchanged, but the pane still repaints.
void CodePane::extendSelection(const QPoint& p) {
    const int row = rowAt(p.y());
    if (row >= 0) m_view.drag(row, textBoundaryAt(p.x()));
    viewport()->update();
}

// The action depends on the column hit. Line opens the source chooser in source mode, and Address
// opens the address entry unless disassembly is shown while the target runs. Break toggles through
// the view, and Text selects a word in source mode.
void CodePane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    const int row = rowAt(p.y());
    if (row < 0) return;
    const bool source = m_view.mode() == CodeMode::Source;
    switch (columnAt(p.x())) {
        case CodeColumn::Line:
            if (source) m_window.viewSource();
            break;
        case CodeColumn::Address:
            if (!source && m_window.targetRunning()) {
                m_window.beep();
            } else {
                m_window.viewAddress();
            }
            break;
        case CodeColumn::Break: m_view.doubleClickBreak(row); break;
        case CodeColumn::Text:
            if (source) m_view.selectWord(row, textColumnAt(p.x()));
            break;
        default: break;
    }
    m_window.updateCommands();
    refresh();
}

// --- the Find dialog ----------------------------------------------------------------------

FindDialog::FindDialog(Search search, QWidget* parent)
    : QDialog(parent), m_search(std::move(search)) {
    // Modeless and deleted on close, so each reopening after Close builds a fresh dialog.
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Find What:")), 0, 0);
    m_what = new QLineEdit;
    grid->addWidget(m_what, 0, 1, 1, 2);
    auto* findNextButton = new QPushButton(QStringLiteral("Find Next"));
    findNextButton->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"));
    grid->addWidget(findNextButton, 0, 3);
    grid->addWidget(close, 1, 3);
    m_case = new QCheckBox(QStringLiteral("Match &Case"));
    m_wild = new QCheckBox(QStringLiteral("Wild Card"));
    grid->addWidget(m_case, 1, 0);
    grid->addWidget(m_wild, 2, 0);
    auto* direction = new QGroupBox(QStringLiteral("Direction"));
    auto* box = new QHBoxLayout(direction);
    m_up = new QRadioButton(QStringLiteral("&Up"));
    auto* down = new QRadioButton(QStringLiteral("&Down"));
    down->setChecked(true);
    box->addWidget(m_up);
    box->addWidget(down);
    grid->addWidget(direction, 1, 1, 2, 2);
    connect(findNextButton, &QPushButton::clicked, this, &FindDialog::findNext);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    setAttribute(Qt::WA_DeleteOnClose);
}

// The search runs downward unless Up is checked.
void FindDialog::findNext() {
    const std::string what = m_what->text().toStdString();
    FindOptions options;
    options.matchCase = m_case->isChecked();
    options.wildCard = m_wild->isChecked();
    m_search(what, !m_up->isChecked(), options);
}

// --- the window ---------------------------------------------------------------------------

CodeWindow::CodeWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent)
    : DebugWindow(bench, row, parent),
      m_view(bench.document, row.kind == kSourceWindow, this) {
    m_pane = new CodePane(*this, m_view);
    setContent(m_pane);
    buildCommands();
    buildToolBar();
    applyFont(fontFromSetting(platform::settings().getString("Resume", "Font", "")));
    m_bench.document.addView(this);
    // A new window starts in source mode at the PC.
    m_view.readPc();
    m_view.viewPc();
    // Only the program window controls whether stepping is done by source line.
    if (isProgramWindow()) m_bench.stepBySource = m_view.mode() == CodeMode::Source;
    setWindowTitle(qs(m_view.title()));
    m_pane->setFocus();
}

// Deregisters, clears source stepping for the program window and closes any open Find dialog.
CodeWindow::~CodeWindow() {
    m_bench.document.removeView(this);
    if (isProgramWindow()) m_bench.stepBySource = false;
    if (m_find) m_find->close();
}

// Counts a step in progress as running, since the commands that read target state must wait for
// either.
bool CodeWindow::targetRunning() const {
    return m_bench.document.runState() == KORVO_RUNNING || m_bench.document.stepping();
}

// Each menu command is registered by id and routed through runCommand, so enabling, checking and
// running stay keyed by that id.
void CodeWindow::buildCommands() {
    QMenu* option = menu();
    const auto add = [this](QMenu* into, int32_t id, const QString& text) {
        QAction* action = addCommand(id, text);
        into->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        return action;
    };
    add(option, kFont, QStringLiteral("&Font..."));
    add(option, kTab, QStringLiteral("&TAB..."));
    QMenu* viewMenu = option->addMenu(QStringLiteral("&View"));
    add(viewMenu, kViewSource, QStringLiteral("&Source..."));
    add(viewMenu, kViewAddress, QStringLiteral("&Address..."));
    add(viewMenu, kViewPc, QStringLiteral("&Program Counter"));
    QMenu* modeMenu = option->addMenu(QStringLiteral("&Mode"));
    add(modeMenu, kSourceMode, QStringLiteral("&Source Mode"))->setCheckable(true);
    add(modeMenu, kDisasmMode, QStringLiteral("&Disasm Mode"))->setCheckable(true);
    QMenu* layoutMenu = option->addMenu(QStringLiteral("&Layout"));
    add(layoutMenu, kLineArea, QStringLiteral("&Line Area"))->setCheckable(true);
    add(layoutMenu, kAddressArea, QStringLiteral("&Address Area"))->setCheckable(true);
    add(layoutMenu, kCodeArea, QStringLiteral("&Code Area"))->setCheckable(true);
    // Tool bar and keyboard commands that stand in no menu of their own.
    QAction* view = addCommand(kView, QStringLiteral("View"));
    connect(view, &QAction::triggered, this, [this] { runCommand(kView); });
    command(kSourceMode)->setIconText(QStringLiteral("Source Mode"));
    command(kDisasmMode)->setIconText(QStringLiteral("Disasm Mode"));
    // With this context the keys fire only while the pane or one of its children has focus.
    const auto shortcut = [this](int32_t id, const QString& text, const QKeySequence& keys) {
        QAction* action = addCommand(id, text);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_pane->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    };
    shortcut(kModeSwitch, QStringLiteral("Mode switch"), QKeySequence(Qt::CTRL | Qt::Key_R));
    shortcut(kCopy, QStringLiteral("&Copy"), QKeySequence::Copy);
    shortcut(kFind, QStringLiteral("&Find..."), QKeySequence::Find);
    // Enabled and checked states are recomputed each time the options menu opens.
    connect(option, &QMenu::aboutToShow, this, &CodeWindow::updateCommands);
}

void CodeWindow::applyFont(const QFont& font) {
    m_font = font;
    m_pane->setPaneFont(font);
}

// Enables each command by mode and run state, and sets check marks from the current mode and
// visible columns.
void CodeWindow::updateCommands() {
    const bool running = targetRunning();
    const bool source = m_view.mode() == CodeMode::Source;
    const auto set = [this](int32_t id, bool enabled) {
        if (QAction* a = command(id)) a->setEnabled(enabled);
    };
    const auto check = [this](int32_t id, bool on) {
        if (QAction* a = command(id)) a->setChecked(on);
    };
    set(kViewSource, LOAD_ChkSrcInfo() == 1);
    set(kViewAddress, !running);
    set(kViewPc, !running);
    set(kView, !running);
    // The line lookup runs only as a probe; the global error value is saved and restored so it
    // leaves no error behind for later reporting.
    bool topHasLine = false;
    if (!source) {
        const int32_t saved = xdb_err;
        int32_t line = 0;
        const char* file = nullptr;
        topHasLine = LOAD_AddrToLine(m_view.topAddress(), &line, &file) == 1;
        xdb_err = saved;
    }
    set(kSourceMode, source || topHasLine);
    check(kSourceMode, source);
    set(kDisasmMode, !running);
    check(kDisasmMode, !source);
    set(kLineArea, source);
    check(kLineArea, m_view.columnVisible(CodeColumn::Line));
    check(kAddressArea, m_view.columnVisible(CodeColumn::Address));
    set(kCodeArea, !source);
    check(kCodeArea, m_view.columnVisible(CodeColumn::Object));
    set(kCopy, source && !m_view.selectedText().empty());
}

// Commands that read the target beep and return early while it runs, skipping the refresh; all
// others end by repainting and re-evaluating command states.
void CodeWindow::runCommand(int32_t id) {
    switch (id) {
        case kFont: chooseFont(); break;
        case kTab: chooseTab(); break;
        case kViewSource: viewSource(); break;
        case kViewAddress:
            if (targetRunning()) return beep();
            viewAddress();
            break;
        case kViewPc:
            if (targetRunning()) return beep();
            m_view.readPc();
            m_view.viewPc();
            break;
        case kView:
            if (targetRunning()) return beep();
            chooseView();
            break;
        case kSourceMode: m_view.sourceMode(); break;
        case kDisasmMode:
            if (targetRunning()) return beep();
            m_view.disasmMode();
            break;
        case kModeSwitch:
            // Switching from source goes to disassembly, so only that direction is refused while
            // the target runs.
            if (m_view.mode() == CodeMode::Source && targetRunning()) return beep();
            m_view.switchMode();
            break;
        case kLineArea: m_view.toggleLineArea(); break;
        case kAddressArea: m_view.toggleAddressArea(); break;
        case kCodeArea: m_view.toggleCodeArea(); break;
        case kCopy: copy(); break;
        case kFind: openFind(); break;
        default: break;
    }
    m_pane->refresh();
    updateCommands();
}

void CodeWindow::beep() { platform::host().beep(); }

// Ignored once a close is pending, since the window is about to go away.
void CodeWindow::changed() {
    if (m_closing) return;
    setWindowTitle(qs(m_view.title()));
    m_pane->refresh();
}

void CodeWindow::stepBySource(bool bySource) { m_bench.stepBySource = bySource; }

// The view is removed from the document at once so no further broadcasts arrive, but the close
// itself is deferred.
void CodeWindow::closeRequested() {
    if (m_closing) return;
    m_closing = true;
    m_bench.document.removeView(this);
    // Not from within the broadcast that asked for it.
    QTimer::singleShot(0, this, [this] { close(); });
}

// A font update re-reads the saved font before the view handles the same code.
void CodeWindow::onUpdate(int32_t code) {
    if (code == command::kUpdateFont)
        applyFont(fontFromSetting(platform::settings().getString("Resume", "Font", "")));
    m_view.onUpdate(code);
    if (!m_closing) updateCommands();
}

void CodeWindow::showEvent(QShowEvent* event) {
    DebugWindow::showEvent(event);
    m_pane->refresh();
}

// Copies only in source mode and only a non-empty selection.
void CodeWindow::copy() {
    const std::string text = m_view.selectedText();
    if (m_view.mode() != CodeMode::Source || text.empty()) return;
    QApplication::clipboard()->setText(qs(text));
}

void CodeWindow::breakAtCursor() {
    m_view.breakAtCursor();
    m_pane->refresh();
}

void CodeWindow::come() {
    m_view.come();
    m_pane->refresh();
}

// An existing Find dialog is brought to the front instead of opening a second one; its searches go
// to the view and then refresh the pane and commands.
void CodeWindow::openFind() {
    if (m_find) {
        m_find->show();
        m_find->raise();
        m_find->activateWindow();
        return;
    }
    m_find = new FindDialog(
        [this](const std::string& what, bool down, const FindOptions& options) {
            m_view.findNext(what, down, options);
            m_pane->refresh();
            updateCommands();
        },
        this);
    m_find->show();
}

void CodeWindow::chooseFont() {
    // The dialog offers monospaced fonts only, and cancelling leaves the font unchanged.
    if (const std::optional<QFont> font = askFixedFont(this, m_font)) applyFont(*font);
}

// The entry is evaluated as a decimal expression in symbol context. A failed evaluation or a value
// outside 1 to kMaxTabWidth shows an error and keeps the dialog open, and a cancel returns
// nothing.
std::optional<int> askTabWidth(QWidget* parent, command::Document& document, int current) {
    EntryDialog dialog(parent, QStringLiteral("TAB"), QStringLiteral("TAB(1-32):"),
                       QString::number(current));
    uint32_t width = 0;
    dialog.check = [&] {
        const std::string text = dialog.text();
        if (document.EvalExpression(text.c_str(), 10, EXP_CONTEXT_SYMBOL, &width) != 1) {
            document.ShowError();
            return false;
        }
        if (width < 1 || width > kMaxTabWidth) {
            document.ShowErrorCode(kErrDataRange);
            return false;
        }
        return true;
    };
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return static_cast<int>(width);
}

std::optional<QFont> askFixedFont(QWidget* parent, const QFont& current) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, current, parent, QStringLiteral("Font"),
                                            QFontDialog::MonospacedFonts);
    // Returns nothing when the user cancels.
    return ok ? std::optional<QFont>(font) : std::nullopt;
}

void CodeWindow::chooseTab() {
    if (const std::optional<int> width = askTabWidth(this, m_bench.document, m_view.tabWidth()))
        m_view.setTabWidth(*width);
}

// In disassembly a single hexadecimal address is asked for. In source mode radio buttons choose
// between a hex address, which must not exceed the last ROM address, and a decimal line number,
// which must be at least 1.
void CodeWindow::viewAddress() {
    command::Document& doc = m_bench.document;
    if (m_view.mode() == CodeMode::Disasm) {
        EntryDialog dialog(this, QStringLiteral("Disp Address"), QStringLiteral("Address:"),
                           qs(m_view.formatAddress(m_view.topAddress())));
        uint32_t address = 0;
        dialog.check = [&] {
            const std::string text = dialog.text();
            if (doc.EvalExpression(text.c_str(), 16, EXP_CONTEXT_LABEL, &address) != 1) {
                doc.ShowError();
                return false;
            }
            return true;
        };
        if (dialog.exec() == QDialog::Accepted) m_view.goToAddress(static_cast<int32_t>(address));
        return;
    }
    EntryDialog dialog(this, QStringLiteral("Address"), QString(), QString());
    auto* byAddress = new QRadioButton(QStringLiteral("Address"));
    auto* byLine = new QRadioButton(QStringLiteral("Line"));
    byAddress->setChecked(true);
    auto* group = new QButtonGroup(&dialog);
    group->addButton(byAddress);
    group->addButton(byLine);
    dialog.m_layout->addWidget(byAddress, 1, 0);
    dialog.m_layout->addWidget(byLine, 1, 1);
    uint32_t value = 0;
    dialog.check = [&] {
        const std::string text = dialog.text();
        const uint32_t radix = byLine->isChecked() ? 10 : 16;
        if (doc.EvalExpression(text.c_str(), radix,
                               byLine->isChecked() ? EXP_CONTEXT_SYMBOL : EXP_CONTEXT_LABEL,
                               &value) != 1) {
            doc.ShowError();
            return false;
        }
        if (byLine->isChecked() && value < 1) {
            beep();
            return false;
        }
        const int32_t romLast = LOAD_Get_McuInfo(MCU_INFO_ROM_LAST);
        if (!byLine->isChecked() && static_cast<int64_t>(value) > romLast) {
            doc.ShowErrorCode(kErrAddressRange);
            return false;
        }
        return true;
    };
    if (dialog.exec() != QDialog::Accepted) return;
    if (byLine->isChecked()) {
        const std::string file = m_view.fileName();
        // The line is capped at 65000 and made zero-based, e.g. 70000 becomes 64999.
        if (!m_view.showFile(file, static_cast<int>(std::min<uint32_t>(value, 65000)) - 1))
            doc.ShowError();
    } else {
        m_view.goToAddress(static_cast<int32_t>(value));
    }
}

// Beeps when no source information is loaded. In source mode the chosen file is shown at its
// zero-based line.
void CodeWindow::viewSource() {
    command::Document& doc = m_bench.document;
    if (LOAD_ChkSrcInfo() != 1) return beep();
    const std::optional<SourceChoice> choice = chooseSource(this, doc);
    if (!choice) return;
    if (m_view.mode() == CodeMode::Source) {
        if (!m_view.showFile(choice->file, choice->line - 1)) doc.ShowError();
        return;
    }
    int32_t address = choice->address;
    if (address < 0) LOAD_NearLineToAddr(choice->file.c_str(), 1, &address);
    if (address < 0) {
        doc.ShowError();
        return;
    }
    m_view.goToAddress(address);
}

// Each button records its command id and accepts the dialog; zero means nothing was chosen, and
// the chosen id is run through runCommand.
void CodeWindow::chooseView() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("View"));
    auto* layout = new QVBoxLayout(&dialog);
    int chosen = 0;
    const auto add = [&](const QString& text, int32_t id) {
        auto* button = new QPushButton(text);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, &dialog, [&dialog, &chosen, id] {
            chosen = id;
            dialog.accept();
        });
    };
    add(QStringLiteral("&Address"), kViewAddress);
    add(QStringLiteral("&Source"), kViewSource);
    add(QStringLiteral("&Program Counter"), kViewPc);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() == QDialog::Accepted && chosen != 0) runCommand(chosen);
}

}  // namespace korvo::windows
