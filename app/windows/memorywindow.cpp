/*
 * Implements the Memory and Dump windows. MemoryPane paints the header and the rows that
 * MemoryView computes, and it turns scrolling, wheel, arrow keys and double clicks into view
 * commands. MemoryWindow owns the view, builds the Option menu and tool bar, and runs commands
 * through field dialogs. Every change of the top row goes through topChanged, which rereads the
 * view only while the target is stopped and then resynchronises the scroll bars. Commands that
 * read or write target memory beep unless the target is stopped.
 */
#include "windows/memorywindow.h"

#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdio>

#include "dialogs/fielddialog.h"
#include "windows/scriptwindow.h"

namespace korvo::windows {

namespace {

// The fallback when neither the window's own font key nor the shared "Font" key under "Resume" is
// set.
constexpr const char* kDefaultFont = "FixedSys,-14,400,0,11";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString hexText(uint32_t value, int digits) {
    // Zero-padded uppercase hex: 0x2a with 3 digits gives "02A".
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// --- MemoryPane ------------------------------------------------------------------------

MemoryPane::MemoryPane(MemoryWindow& window, QWidget* parent)
    : QAbstractScrollArea(parent), m_window(window) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
}

void MemoryPane::setPaneFont(const QFont& font) {
    setFont(font);
    const QFontMetrics metrics(font);
    // Both metrics are at least 1, because later code divides pixel positions by them.
    m_lineHeight = std::max(1, metrics.height());
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    // With a null event, resizeEvent skips the base handler and only recomputes the visible rows
    // and scroll bars for the new line height.
    resizeEvent(nullptr);
}

int MemoryPane::addressColumns() const {
    // The width of the address field: the address digits plus two spacing columns, which is 6 in
    // ROM and 5 in RAM.
    return (m_window.view().area() == kAreaRom ? 4 : 3) + 2;
}

int MemoryPane::cellColumns() const {
    return m_window.view().area() == kAreaRom ? 4 : 3;
}

void MemoryPane::syncScrollBar() {
    const MemoryView& v = m_window.view();
    // setValue below can trigger scrollContentsBy, and m_syncing stops that from writing the bar's
    // value back into the view mid-update.
    m_syncing = true;
    // The range ends at rowCount - visibleRows so that the last page stays full: 100 rows with 20
    // visible give 0 to 80.
    verticalScrollBar()->setRange(0, std::max(0, v.rowCount() - v.visibleRows()));
    verticalScrollBar()->setPageStep(v.visibleRows());
    verticalScrollBar()->setValue(v.topRow());
    const int width =
        v.kind() == MemoryView::Kind::Dump ? addressColumns() + 16 * cellColumns() : 8 + 18 + 12;
    // With 70 columns and a 400-pixel viewport at 8 pixels per character, 50 columns fit, so the
    // bar runs from 0 to 20.
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width() / m_charWidth));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width() / m_charWidth));
    m_syncing = false;
}

void MemoryPane::scrollContentsBy(int, int) {
    if (m_syncing) return;
    // setTopRow reports whether the top moved, and only then is the window told. The repaint still
    // follows horizontal scrolling.
    if (m_window.view().setTopRow(verticalScrollBar()->value())) m_window.topChanged();
    viewport()->update();
}

void MemoryPane::resizeEvent(QResizeEvent* event) {
    if (event) QAbstractScrollArea::resizeEvent(event);
    // One row is the header.
    const int rows = std::max(1, viewport()->height() / m_lineHeight - 1);
    MemoryView& v = m_window.view();
    // Only a changed row count refreshes, so resizes that keep the count just resync the bars.
    if (rows != v.visibleRows()) {
        v.setVisibleRows(rows);
        m_window.topChanged();
    }
    syncScrollBar();
}

void MemoryPane::paintEvent(QPaintEvent*) {
    const MemoryView& v = m_window.view();
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Content shifts left by the scrolled characters, plus the 2-pixel margin that unitAt also
    // subtracts.
    const int x0 = -horizontalScrollBar()->value() * m_charWidth + 2;
    const QColor addressColour = palette().color(QPalette::Link);
    const QColor text = palette().color(QPalette::Text);
    // Header.
    painter.fillRect(0, 0, viewport()->width(), m_lineHeight, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    if (v.kind() == MemoryView::Kind::Dump) {
        // The dump header starts at the first cell column so it lines up with the cells below.
        painter.drawText(x0 + addressColumns() * m_charWidth, metrics.ascent(), qs(v.header()));
    } else {
        painter.drawText(x0, metrics.ascent(), QStringLiteral("Address"));
        painter.drawText(x0 + 8 * m_charWidth, metrics.ascent(), QStringLiteral("Symbol"));
        painter.drawText(x0 + 26 * m_charWidth, metrics.ascent(), QStringLiteral("DATA"));
    }
    int y = m_lineHeight;
    for (const MemoryView::Row& row : v.rows()) {
        painter.setPen(addressColour);
        painter.drawText(x0, y + metrics.ascent(), qs(row.addressText));
        painter.setPen(text);
        if (v.kind() == MemoryView::Kind::Dump) {
            QString line;
            for (const std::string& cell : row.cells)
                line += cell.empty() ? QString(cellColumns(), QLatin1Char(' ')) : qs(cell);
            painter.drawText(x0 + addressColumns() * m_charWidth, y + metrics.ascent(), line);
        } else {
            painter.drawText(x0 + 8 * m_charWidth, y + metrics.ascent(), qs(row.symbol));
            painter.drawText(x0 + 26 * m_charWidth, y + metrics.ascent(), qs(row.value));
        }
        y += m_lineHeight;
    }
}

bool MemoryPane::unitAt(const QPoint& pos, uint32_t& address, bool& onAddress) const {
    const MemoryView& v = m_window.view();
    // The header occupies the first line, so a point in it gives row -1 and is rejected.
    const int row = pos.y() / m_lineHeight - 1;
    if (row < 0 || row >= v.visibleRows()) return false;
    const uint32_t rowAddress = v.rowAddress(v.topRow() + row);
    // Rows past the end of the current area resolve to nothing.
    if (rowAddress > v.current().end) return false;
    const int column = (pos.x() - 2) / m_charWidth + horizontalScrollBar()->value();
    // In a Memory window any point on a row addresses that row's unit, and onAddress is false, so
    // a double click always edits the unit.
    if (v.kind() == MemoryView::Kind::Memory) {
        onAddress = false;
        address = rowAddress;
        return true;
    }
    onAddress = column < addressColumns();
    // In RAM, 5 address columns and 3-character cells make column 11 into cell (11 - 5) / 3 = 2,
    // so the address is rowAddress + 2.
    const int cell = onAddress ? 0 : (column - addressColumns()) / cellColumns();
    // A row holds 16 cells, and columns past the last cell resolve to nothing.
    if (cell > 15) return false;
    address = rowAddress + static_cast<uint32_t>(cell);
    // In the last row, cells beyond the area's end are rejected.
    return address <= v.current().end;
}

void MemoryPane::mouseDoubleClickEvent(QMouseEvent* event) {
    uint32_t address = 0;
    bool onAddress = false;
    if (!unitAt(event->pos(), address, onAddress)) return;
    if (onAddress) {
        m_window.editAddress();
    } else {
        m_window.editUnit(address);
    }
}

void MemoryPane::wheelEvent(QWheelEvent* event) {
    // One standard notch of 120 gives 3 rows, and scrolling away from the user moves up. A delta
    // under 40 rounds to zero and is ignored.
    const int steps = event->angleDelta().y() / 40;
    MemoryView& v = m_window.view();
    if (steps != 0 && v.setTopRow(v.topRow() - steps)) m_window.topChanged();
    event->accept();
}

void MemoryPane::keyPressEvent(QKeyEvent* event) {
    MemoryView& v = m_window.view();
    bool moved = false;
    switch (event->key()) {
        case Qt::Key_Up:
            moved = v.lineUp();
            break;
        case Qt::Key_Down:
            moved = v.lineDown();
            break;
        case Qt::Key_PageUp:
            moved = v.pageUp();
            break;
        case Qt::Key_PageDown:
            moved = v.pageDown();
            break;
        case Qt::Key_Home:
            moved = v.home();
            break;
        case Qt::Key_End:
            moved = v.end();
            break;
        case Qt::Key_Left:
            // Horizontal movement goes through the bar, whose change reaches scrollContentsBy and
            // repaints.
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - 1);
            return;
        case Qt::Key_Right:
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 1);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // Vertical keys only notify the window when the view actually moved.
    if (moved) m_window.topChanged();
}

// --- MemoryWindow -------------------------------------------------------------------------

MemoryWindow::MemoryWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent)
    : DebugWindow(bench, row, parent),
      m_view(bench.document,
             row.kind == kDumpWindow ? MemoryView::Kind::Dump : MemoryView::Kind::Memory) {
    // Only Memory windows get the Data Pointer item and the Radix menu, so those commands may be
    // absent.
    const bool memory = row.kind == kMemoryWindow;
    m_pane = new MemoryPane(*this);
    setContent(m_pane);

    QMenu* option = menu();
    // Each action is registered by id, so buildToolBar and updateCommands find it. The tool text
    // becomes the label in the text-only tool bar, and every action routes through runCommand.
    const auto add = [this](QMenu* menu, int32_t id, const char* text, const char* tool) {
        QAction* action = addCommand(id, QString::fromUtf8(text));
        if (tool) action->setIconText(QString::fromUtf8(tool));
        menu->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        return action;
    };
    add(option, kFont, "&Font...", nullptr);
    QMenu* view = option->addMenu(QStringLiteral("&View"));
    add(view, kScrollArea, "&Scroll Area...", nullptr);
    add(view, kAddress, "&Address...", nullptr);
    if (memory) add(view, kDataPointer, "Data &Pointer", nullptr);
    QMenu* area = view->addMenu(QStringLiteral("&Memory Area"));
    add(area, kAreaRam, "R&am", "RAM")->setCheckable(true);
    add(area, kAreaRom, "R&om", "ROM")->setCheckable(true);
    if (memory) {
        QMenu* radix = view->addMenu(QStringLiteral("Radi&x"));
        add(radix, kRadixBin, "&Bin", "Bin")->setCheckable(true);
        add(radix, kRadixDec, "&Dec", "Dec")->setCheckable(true);
        add(radix, kRadixHex, "&Hex", "Hex")->setCheckable(true);
    }
    add(view, kRefresh, "&Refresh", nullptr);
    QMenu* debug = option->addMenu(QStringLiteral("&Debug"));
    add(debug, kSet, "&Set...", nullptr);
    add(debug, kFill, "&Fill...", nullptr);
    add(debug, kMove, "&Move...", nullptr);
    // Enabled and checked states are refreshed each time the menu opens.
    connect(option, &QMenu::aboutToShow, this, &MemoryWindow::updateCommands);
    // This runs after every command is added, because buildToolBar skips ids that have no action.
    buildToolBar();

    platform::ProfileFile settings = platform::settings();
    std::string fontValue;
    // The window's own font and view keys are read only on resume; otherwise the shared "Font" key
    // applies.
    if (m_bench.resume) {
        const std::string key = resumeKey();
        fontValue = settings.getString("Resume", key + "Font", "");
        const std::string saved = settings.getString("Resume", key + "View", "");
        if (!saved.empty()) m_view.applyViewSetting(saved);
    }
    if (fontValue.empty()) fontValue = settings.getString("Resume", "Font", kDefaultFont);
    applyFont(fontFromSetting(fontValue));

    // Registers for onUpdate notifications. The destructor removes the registration.
    m_bench.document.addView(this);
    refresh();
    updateCommands();
}

MemoryWindow::~MemoryWindow() {
    m_bench.document.removeView(this);
}

bool MemoryWindow::targetStopped() const {
    const command::Document& doc = m_bench.document;
    // Stopped means not running, not stepping and no script busy.
    return doc.runState() != KORVO_RUNNING && !doc.stepping() && !m_bench.scriptBusy;
}

void MemoryWindow::refresh() {
    m_view.refresh();
    m_pane->syncScrollBar();
    m_pane->viewport()->update();
}

void MemoryWindow::topChanged() {
    // While the target runs the copy stays as it was at the stop.
    if (targetStopped()) m_view.refresh();
    m_pane->syncScrollBar();
    m_pane->viewport()->update();
}

void MemoryWindow::onUpdate(int32_t code) {
    if (code == command::kUpdateFont) {
        applyFont(fontFromSetting(platform::settings().getString("Resume", "Font", kDefaultFont)));
        return;
    }
    // After a load or reset, the area limits are reread before the refresh so the rows use the new
    // bounds.
    if (code == command::kUpdateLoadEnded || code == command::kUpdateReset) m_view.readLimits();
    if (MemoryView::refreshOn(code)) refresh();
    updateCommands();
}

void MemoryWindow::updateCommands() {
    const bool stopped = targetStopped();
    for (int32_t id : {kScrollArea, kAddress, kRefresh, kSet, kFill, kMove})
        if (QAction* a = command(id)) a->setEnabled(stopped);
    if (QAction* a = command(kDataPointer)) a->setEnabled(stopped);
    // The area actions exist in both kinds and are not null-checked, unlike Data Pointer and the
    // radix actions.
    command(kAreaRam)->setChecked(m_view.area() == kAreaRam);
    command(kAreaRom)->setChecked(m_view.area() == kAreaRom);
    for (int32_t id : {kRadixBin, kRadixDec, kRadixHex})
        if (QAction* a = command(id)) a->setChecked(m_view.radix() == id);
}

void MemoryWindow::applyFont(const QFont& font) {
    m_font = font;
    m_pane->setPaneFont(font);
    m_pane->viewport()->update();
}

void MemoryWindow::chooseFont() {
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, m_font, this, QString(), QFontDialog::MonospacedFonts);
    if (ok) applyFont(font);
}

void MemoryWindow::fieldDialog(const QString& title, const std::vector<QString>& labels,
                               const std::vector<QString>& initial,
                               std::function<bool(const std::vector<std::string>&)> check) {
    dialogs::FieldDialog dialog(this, title, labels, initial, std::move(check));
    dialog.exec();
}

void MemoryWindow::runCommand(int32_t id) {
    const bool stopped = targetStopped();
    // Commands that touch target memory beep while the target is not stopped. Font, area and radix
    // run regardless.
    const bool needsStop = id == kScrollArea || id == kAddress || id == kRefresh || id == kSet ||
                           id == kFill || id == kMove || id == kDataPointer;
    if (needsStop && !stopped) {
        platform::host().beep();
        return;
    }
    // Addresses show 4 hex digits in ROM and 3 in RAM.
    const int digits = m_view.area() == kAreaRom ? 4 : 3;
    switch (id) {
        case kFont:
            chooseFont();
            break;
        case kAreaRam:
        case kAreaRom:
            // Area command ids double as the view's area values.
            m_view.setArea(id);
            topChanged();
            break;
        case kRadixBin:
        case kRadixDec:
        case kRadixHex:
            m_view.setRadix(id);
            m_pane->viewport()->update();
            break;
        case kRefresh:
            refresh();
            break;
        case kDataPointer:
            if (m_view.showDataPointer()) topChanged();
            break;
        case kScrollArea:
            fieldDialog(
                QStringLiteral("Scroll Area"),
                {QStringLiteral("Start Address:"), QStringLiteral("End Address:")},
                {hexText(m_view.current().start, digits), hexText(m_view.current().end, digits)},
                [this](const std::vector<std::string>& t) {
                    // On success the view moves into the new area through topChanged; otherwise
                    // the check returns false.
                    if (!m_view.setScrollArea(t[0], t[1])) return false;
                    topChanged();
                    return true;
                });
            break;
        case kAddress:
            editAddress();
            break;
        case kSet:
            fieldDialog(
                QStringLiteral("Set"), {QStringLiteral("Address:"), QStringLiteral("Data:")},
                {hexText(m_view.current().top, digits), QString()},
                [this](const std::vector<std::string>& t) { return m_view.set(t[0], t[1]); });
            break;
        case kFill:
            fieldDialog(QStringLiteral("Fill"),
                        {QStringLiteral("Start Address:"), QStringLiteral("End Address:"),
                         QStringLiteral("Data:")},
                        {hexText(m_view.current().top, digits), QString(), QString()},
                        [this](const std::vector<std::string>& t) {
                            return m_view.fill(t[0], t[1], t[2]);
                        });
            break;
        case kMove:
            fieldDialog(QStringLiteral("Move"),
                        {QStringLiteral("Start Address:"), QStringLiteral("End Address:"),
                         QStringLiteral("Move Address:")},
                        {hexText(m_view.current().top, digits), QString(), QString()},
                        [this](const std::vector<std::string>& t) {
                            return m_view.move(t[0], t[1], t[2]);
                        });
            break;
        default:
            break;
    }
    updateCommands();
}

void MemoryWindow::editAddress() {
    if (!targetStopped()) {
        platform::host().beep();
        return;
    }
    const int digits = m_view.area() == kAreaRom ? 4 : 3;
    fieldDialog(QStringLiteral("Disp Address"), {QStringLiteral("Address:")},
                {hexText(m_view.current().top, digits)}, [this](const std::vector<std::string>& t) {
                    if (!m_view.showAddress(t[0])) return false;
                    topChanged();
                    return true;
                });
}

void MemoryWindow::editUnit(uint32_t address) {
    if (!targetStopped()) {
        platform::host().beep();
        return;
    }
    // If the unit cannot be read, no dialog opens.
    const std::optional<uint32_t> value = m_view.readUnit(address);
    if (!value) return;
    const bool rom = m_view.area() == kAreaRom;
    fieldDialog(QStringLiteral("Set"), {QStringLiteral("Address:"), QStringLiteral("Data:")},
                {hexText(address, rom ? 4 : 3), hexText(*value, rom ? 3 : 1)},
                [this](const std::vector<std::string>& t) { return m_view.set(t[0], t[1]); });
}

void MemoryWindow::saveViewSettings(const std::string& key) {
    platform::ProfileFile settings = platform::settings();
    // The constructor reads these keys back under the same resume key when the resume flag is set.
    settings.writeString("Resume", key + "View", m_view.viewSetting());
    settings.writeString("Resume", key + "Font", fontSetting(m_font));
}

}  // namespace korvo::windows
