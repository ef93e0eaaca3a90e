/*
 * Draws and drives the watch list. WatchPane paints a header band plus the visible rows of the
 * window's WatchList, with columns laid out in character units, and turns mouse and keys into
 * selection, radix cycling or window commands. WatchWindow owns the list, builds the Option menu
 * and tool bar, routes commands through runCommand, and receives document broadcasts through
 * onUpdate. Target memory is read only while targetStopped holds; while the target runs, an
 * optional timer samples the visible rows instead. Settings are read at construction and written
 * in saveViewSettings and, once, on close.
 */
#include "windows/watchwindow.h"

#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QCloseEvent>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "dialogs/fielddialog.h"
#include "dialogs/watchdialogs.h"
#include "windows/scriptwindow.h"

namespace korvo::windows {

namespace {

// Used when neither the per-window font key nor the shared Resume Font key holds a value.
constexpr const char* kDefaultFont = "FixedSys,-14,400,0,11";

// Worked example: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor colour(uint32_t bgr) {
    // Settings colours are 0x00BBGGRR.
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>(bgr >> 8 & 0xFF),
                  static_cast<int>(bgr >> 16 & 0xFF));
}

}  // namespace

// --- WatchPane ------------------------------------------------------------------------------

WatchPane::WatchPane(WatchWindow& window, QWidget* parent)
    : QAbstractScrollArea(parent), m_window(window) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
}

void WatchPane::setPaneFont(const QFont& font) {
    setFont(font);
    const QFontMetrics metrics(font);
    // Both metrics are clamped to at least 1 because they are divisors in visibleRows, rowAt and
    // the column math.
    m_lineHeight = std::max(1, metrics.height());
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    syncScrollBar();
    viewport()->update();
}

int WatchPane::visibleRows() const {
    // One row is kept for the column header. For example, a 160-pixel viewport with 16-pixel rows
    // gives 10 - 1 = 9 rows, and a viewport shorter than two rows still reports 1.
    return std::max(1, viewport()->height() / m_lineHeight - 1);
}

int WatchPane::firstRow() const {
    return verticalScrollBar()->value();
}

void WatchPane::syncScrollBar() {
    const int rows = m_window.list().rowCount();
    // The vertical value is the first data row, so this maximum lets the last row sit at the
    // bottom: 30 rows with 9 visible give a range of 0 to 21.
    verticalScrollBar()->setRange(0, std::max(0, rows - visibleRows()));
    verticalScrollBar()->setPageStep(visibleRows());
    int width = 0;
    for (const Layout& c : columns()) width = std::max(width, c.x + c.width);
    // The horizontal bar counts characters, not pixels: the furthest column end plus 12 spare
    // characters, minus the characters that fit. Columns ending at 40 in a 320-pixel viewport with
    // 8-pixel characters give 40 + 12 - 40 = 12.
    horizontalScrollBar()->setRange(0, std::max(0, width + 12 - viewport()->width() / m_charWidth));
}

void WatchPane::showRow(int row) {
    // Scrolls the least distance that brings the row into view, putting it first when it is above
    // the view and last when it is below.
    if (row < firstRow()) verticalScrollBar()->setValue(row);
    if (row >= firstRow() + visibleRows()) verticalScrollBar()->setValue(row - visibleRows() + 1);
}

std::vector<WatchPane::Layout> WatchPane::columns() const {
    const WatchList& list = m_window.list();
    std::vector<Layout> out;
    int x = 0;
    // Positions are in characters, with one blank character between columns: widths 8 and 20 give
    // x = 0 and x = 9. The optional Address and Size columns shift every column after them.
    const auto add = [&](WatchList::Column column) {
        const int width = list.columnWidth(column);
        out.push_back({column, x, width});
        x += width + 1;
    };
    if (list.showAddress) add(WatchList::kAddressColumn);
    add(WatchList::kExprColumn);
    if (list.showSize) add(WatchList::kSizeColumn);
    add(WatchList::kRadixColumn);
    add(WatchList::kDataColumn);
    return out;
}

void WatchPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    syncScrollBar();
}

void WatchPane::paintEvent(QPaintEvent*) {
    WatchList& list = m_window.list();
    // Target memory is read for just the visible rows and only when the target is stopped;
    // otherwise the rows are painted without a read.
    if (m_window.targetStopped()) list.readRows(firstRow(), visibleRows());
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // x0 shifts every column left by the horizontal scroll in characters and adds a 2-pixel
    // margin, which mouseDoubleClickEvent subtracts again.
    const int x0 = -horizontalScrollBar()->value() * m_charWidth + 2;
    const std::vector<Layout> cols = columns();
    // The first line of the viewport is the header band, and data rows start one line height below
    // it, which is why visibleRows and rowAt allow for one row.
    painter.fillRect(0, 0, viewport()->width(), m_lineHeight, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    for (const Layout& c : cols)
        painter.drawText(x0 + c.x * m_charWidth, metrics.ascent(),
                         QString::fromStdString(list.columnTitle(c.column)));
    const int first = firstRow();
    const int last = std::min(list.rowCount(), first + visibleRows());
    for (int row = first; row < last; ++row) {
        const int y = (row - first + 1) * m_lineHeight;
        const bool selected = row == list.selected();
        if (selected) {
            painter.fillRect(0, y, viewport()->width(), m_lineHeight,
                             palette().color(QPalette::Highlight));
        }
        for (const Layout& c : cols) {
            QColor pen = selected ? palette().color(QPalette::HighlightedText)
                                  : palette().color(QPalette::Text);
            // Unselected Data cells take the fourth settings colour; on the selected row every
            // cell uses the highlight text colour.
            if (!selected && c.column == WatchList::kDataColumn) pen = colour(list.colours[3]);
            painter.setPen(pen);
            // The Data column runs on past its title's width.
            const int width = c.column == WatchList::kDataColumn ? 64 : c.width;
            // Cell text is cut to the column width in characters, or 64 for Data.
            const QString text = QString::fromStdString(list.cellText(row, c.column)).left(width);
            painter.drawText(x0 + c.x * m_charWidth, y + metrics.ascent(), text);
        }
    }
}

int WatchPane::rowAt(const QPoint& pos) const {
    // Subtracts one for the header band. A click in the header of an unscrolled list gives -1,
    // which the callers reject.
    return firstRow() + pos.y() / m_lineHeight - 1;
}

void WatchPane::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->pos());
    if (row < 0 || row >= m_window.list().rowCount()) return;
    m_window.list().select(row);
    m_window.updateCommands();
    viewport()->update();
}

void WatchPane::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = rowAt(event->pos());
    WatchList& list = m_window.list();
    if (row < 0 || row >= list.rowCount()) return;
    // Converts the click to a character column in the same space as Layout.x, undoing the 2-pixel
    // margin and adding the horizontal scroll. Example: x = 50 with 8-pixel characters and no
    // scroll gives column 6.
    const int column = (event->pos().x() - 2) / m_charWidth + horizontalScrollBar()->value();
    for (const Layout& c : columns()) {
        // Only a double click inside the Radix column acts; anywhere else nothing happens.
        if (c.column != WatchList::kRadixColumn || column < c.x || column >= c.x + c.width)
            continue;
        // Cycling needs a stopped target, and a refusal from either check beeps. The rows are
        // repainted in both cases.
        if (!m_window.targetStopped() || !list.cycleRadix(row)) {
            platform::host().beep();
        }
        m_window.repaintRows();
        return;
    }
}

void WatchPane::keyPressEvent(QKeyEvent* event) {
    WatchList& list = m_window.list();
    QScrollBar* v = verticalScrollBar();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter and Delete return at once because runCommand repaints and refreshes the
            // commands itself; the navigation keys fall through to the shared refresh below.
            m_window.runCommand(WatchWindow::kSet);
            return;
        case Qt::Key_Delete:
            m_window.runCommand(WatchWindow::kDelete);
            return;
        case Qt::Key_Up:
            // The selection moves by one and showRow scrolls the resulting selection into view.
            list.select(list.selected() - 1);
            showRow(list.selected());
            break;
        case Qt::Key_Down:
            list.select(list.selected() + 1);
            showRow(list.selected());
            break;
        case Qt::Key_PageUp:
            v->setValue(v->value() - v->pageStep());
            break;
        case Qt::Key_PageDown:
            v->setValue(v->value() + v->pageStep());
            break;
        case Qt::Key_Home:
            v->setValue(0);
            break;
        case Qt::Key_End:
            v->setValue(v->maximum());
            break;
        default:
            // Other keys go to the scroll area and skip the refresh.
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    m_window.updateCommands();
    viewport()->update();
}

// --- WatchWindow -----------------------------------------------------------------------------

WatchWindow::WatchWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent)
    : DebugWindow(bench, row, parent), m_list(bench.document) {
    m_pane = new WatchPane(*this);
    setContent(m_pane);

    QMenu* option = menu();
    // Each command becomes an action whose triggers all go through runCommand. A key sequence is
    // also added to the window with a WidgetWithChildrenShortcut context, so the Ctrl and Alt keys
    // act only while focus is inside this window.
    const auto add = [this](QMenu* menu, int32_t id, const char* text, const char* tool,
                            QKeySequence keys = {}) {
        QAction* action = addCommand(id, QString::fromUtf8(text));
        if (tool) action->setIconText(QString::fromUtf8(tool));
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        menu->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        return action;
    };
    add(option, kFont, "&Font...", nullptr);
    QMenu* watch = option->addMenu(QStringLiteral("&Watch"));
    add(watch, kAdd, "&Add...", "Add", QKeySequence(Qt::CTRL | Qt::Key_A));
    add(watch, kBitAdd, "&Bitadd...", "BitAdd", QKeySequence(Qt::CTRL | Qt::Key_B));
    add(watch, kSet, "&Set...", "Set", QKeySequence(Qt::CTRL | Qt::Key_S));
    add(watch, kDelete, "&Del...", "Del", QKeySequence(Qt::CTRL | Qt::Key_D));
    add(watch, kDeleteAll, "Del A&ll...", "Del All");
    QMenu* radix = option->addMenu(QStringLiteral("&Radix"));
    // The radix and layout items are checkable, but their check marks are reset from the list in
    // updateCommands.
    add(radix, kRadixBinCmd, "&Bin", "Bin", QKeySequence(Qt::ALT | Qt::Key_B))->setCheckable(true);
    add(radix, kRadixDecCmd, "&Dec", "Dec", QKeySequence(Qt::ALT | Qt::Key_D))->setCheckable(true);
    add(radix, kRadixHexCmd, "&Hex", "Hex", QKeySequence(Qt::ALT | Qt::Key_H))->setCheckable(true);
    QMenu* layout = option->addMenu(QStringLiteral("&Layout"));
    add(layout, kLayoutAddress, "&Address Area", nullptr)->setCheckable(true);
    add(layout, kLayoutSize, "&Size Area", nullptr)->setCheckable(true);
    add(option, kSampling, "Sa&mpling While Running", nullptr)->setCheckable(true);
    // The sampling timer is started only by updateSampling, and it is stopped there or in
    // sampleTick.
    m_sampler = new QTimer(this);
    connect(m_sampler, &QTimer::timeout, this, &WatchWindow::sampleTick);
    // Refreshing on aboutToShow brings the enabled and checked states up to date each time the
    // menu opens.
    connect(option, &QMenu::aboutToShow, this, &WatchWindow::updateCommands);
    buildToolBar();

    // The list is loaded first. Then, on a resume, the per-window font and colours are read under
    // this window's resume key.
    m_list.load();
    platform::ProfileFile settings = platform::settings();
    std::string fontValue;
    if (m_bench.resume) {
        const std::string key = resumeKey();
        fontValue = settings.getString("Resume", key + "Font", "");
        m_list.applyColoursSetting(settings.getString("Resume", key + "View", ""));
    }
    // Without a per-window font, the shared Resume Font value is used, or kDefaultFont when that
    // is absent too.
    if (fontValue.empty()) fontValue = settings.getString("Resume", "Font", kDefaultFont);
    applyFont(fontFromSetting(fontValue));

    // Registering makes onUpdate receive the document's broadcasts; the destructor unregisters.
    m_bench.document.addView(this);
    updateCommands();
}

WatchWindow::~WatchWindow() {
    m_bench.document.removeView(this);
}

bool WatchWindow::targetStopped() const {
    const command::Document& doc = m_bench.document;
    // True only when the target is not running, no step sequence is in progress and no script is
    // busy. Painting, double clicks, the edit commands and updateCommands all check it.
    return doc.runState() != KORVO_RUNNING && !doc.stepping() && !m_bench.scriptBusy;
}

void WatchWindow::applyFont(const QFont& font) {
    m_font = font;
    m_pane->setPaneFont(font);
}

void WatchWindow::repaintRows() {
    m_pane->syncScrollBar();
    m_pane->viewport()->update();
    updateCommands();
}

void WatchWindow::onUpdate(int32_t code) {
    if (code == command::kUpdateFont) {
        // A font broadcast re-reads only the shared font, replacing any per-window font, and
        // leaves sampling untouched.
        applyFont(fontFromSetting(platform::settings().getString("Resume", "Font", kDefaultFont)));
        return;
    }
    // The list reports whether the broadcast changed its rows; when it did not, only the command
    // states are refreshed.
    if (m_list.onUpdate(code)) {
        // Read now, so that a stop costs its reads once whether or not a paint follows.
        if (targetStopped()) m_list.readRows(m_pane->firstRow(), m_pane->visibleRows());
        repaintRows();
    } else {
        updateCommands();
    }
    updateSampling();
}

bool WatchWindow::sampling() const {
    return m_sampler->isActive();
}

void WatchWindow::updateSampling() {
    // Sampling runs only while the option is on and the target is running. A running timer is
    // restarted only when the configured interval, in milliseconds, differs from its current one.
    const bool on = m_list.samplingOn && m_bench.document.runState() == KORVO_RUNNING;
    if (!on) {
        m_sampler->stop();
    } else if (!m_sampler->isActive() || m_sampler->interval() != m_list.sampling) {
        m_sampler->start(m_list.sampling);
    }
}

void WatchWindow::sampleTick() {
    // The status timer reports the stop; until its broadcast the run state says running.
    const command::Document& doc = m_bench.document;
    if (doc.runState() != KORVO_RUNNING) {
        m_sampler->stop();
        return;
    }
    // A step sequence or a script pumping messages owns the link until it returns.
    if (doc.stepping() || m_bench.scriptBusy) return;
    // Repaints only when the sample reports a change.
    if (m_list.sample(m_pane->firstRow(), m_pane->visibleRows())) m_pane->viewport()->update();
}

void WatchWindow::updateCommands() {
    const bool stopped = targetStopped();
    const auto set = [this](int32_t id, bool on) {
        if (QAction* a = command(id)) a->setEnabled(on);
    };
    set(kAdd, stopped);
    set(kBitAdd, stopped && m_list.bitWatchSupported());
    set(kSet, stopped && m_list.selectedValid());
    set(kDelete, stopped && m_list.selectedIsPoint());
    set(kDeleteAll, stopped && m_list.size() > 0);
    // p is null when the selection holds no watch point, and then no radix item is checked. A
    // radix item is checked only for a memory watch whose radix matches it.
    const WatchPoint* p = m_list.point(m_list.selected());
    for (int32_t id : {kRadixBinCmd, kRadixDecCmd, kRadixHexCmd}) {
        set(id, stopped && m_list.selectedRadixable());
        const int32_t radix = id == kRadixHexCmd   ? kWatchHex
                              : id == kRadixDecCmd ? kWatchDec
                                                   : kWatchBin;
        command(id)->setChecked(p && p->kind == WatchPoint::Kind::Memory && p->radix == radix);
    }
    command(kLayoutAddress)->setChecked(m_list.showAddress);
    command(kLayoutSize)->setChecked(m_list.showSize);
    command(kSampling)->setChecked(m_list.samplingOn);
}

void WatchWindow::setDialog() {
    const int row = m_list.selected();
    // The callback writes to the row that was selected when Set was chosen.
    dialogs::FieldDialog dialog(
        this, QStringLiteral("Set"), {QStringLiteral("Data:")}, {},
        [this, row](const std::vector<std::string>& t) { return m_list.setValue(row, t[0]); });
    dialog.exec();
}

void WatchWindow::runCommand(int32_t id) {
    // Each edit command re-checks targetStopped and its own precondition and beeps when either
    // fails. A beep, or an unknown id, returns before repaintRows.
    const bool stopped = targetStopped();
    platform::Host& host = platform::host();
    switch (id) {
        case kFont: {
            bool ok = false;
            const QFont font =
                QFontDialog::getFont(&ok, m_font, this, QString(), QFontDialog::MonospacedFonts);
            if (ok) applyFont(font);
            break;
        }
        case kAdd: {
            if (!stopped) return host.beep();
            dialogs::WatchAddDialog dialog(
                this, m_list.eightBitAllowed(),
                [this](const std::string& address, int32_t size, int32_t radix) {
                    return m_list.addMemory(address, size, radix);
                });
            dialog.exec();
            break;
        }
        case kBitAdd: {
            if (!stopped || !m_list.bitWatchSupported()) return host.beep();
            dialogs::WatchBitAddDialog dialog(
                this, [this](const std::string& symbol, const std::string& address,
                             const std::string& bit) {
                    return symbol.empty() ? m_list.addBitAddress(address, bit)
                                          : m_list.addBitSymbol(symbol);
                });
            dialog.exec();
            break;
        }
        case kSet:
            if (!stopped || !m_list.selectedValid()) return host.beep();
            setDialog();
            break;
        case kDelete:
            if (!stopped || !m_list.removeSelected()) return host.beep();
            break;
        case kDeleteAll:
            if (!stopped || m_list.size() == 0) return host.beep();
            // Nothing is removed unless the confirmation answers OK, but the rows are repainted
            // either way.
            if (host.messageBox("Del All", "Do you really delete all?", platform::Buttons::OkCancel,
                                platform::Icon::Question) == platform::Answer::Ok)
                m_list.removeAll();
            break;
        case kRadixBinCmd:
        case kRadixDecCmd:
        case kRadixHexCmd: {
            const int32_t radix = id == kRadixHexCmd   ? kWatchHex
                                  : id == kRadixDecCmd ? kWatchDec
                                                       : kWatchBin;
            if (!stopped || !m_list.setRadix(radix)) return host.beep();
            break;
        }
        case kLayoutAddress:
            // The layout toggles change the column set, so repaintRows below also recomputes the
            // horizontal scroll range.
            m_list.showAddress = !m_list.showAddress;
            break;
        case kLayoutSize:
            m_list.showSize = !m_list.showSize;
            break;
        case kSampling:
            m_list.samplingOn = !m_list.samplingOn;
            // Toggling sampling starts or stops the timer at once, instead of waiting for the next
            // broadcast.
            updateSampling();
            break;
        default:
            return;
    }
    repaintRows();
}

void WatchWindow::saveViewSettings(const std::string& key) {
    platform::ProfileFile settings = platform::settings();
    // These are the same key + View and key + Font names that the constructor reads on a resume.
    settings.writeString("Resume", key + "View", m_list.coloursSetting());
    settings.writeString("Resume", key + "Font", fontSetting(m_font));
}

void WatchWindow::closeEvent(QCloseEvent* event) {
    // m_saved makes the list save happen only once, even if more than one close event arrives.
    if (!m_saved) {
        m_list.save();
        m_saved = true;
    }
    DebugWindow::closeEvent(event);
}

}  // namespace korvo::windows
