/*
 * Builds a debug session's command window from three parts: an output pane for session output, a
 * history pane and a command entry. The history pane shows past commands, or, while a script is
 * open, that script's listing with its current line marked. Entered lines and history double
 * clicks go through executeLine, which runs the line with the session while a RunningScriptBox
 * offers a cancel; afterLine then syncs the listing and honours a quit request. The Option menu's
 * Script, View and Log commands drive the session's ScriptRunner and logs, and updateCommands
 * enables them from the bench's busy flag, the script depth and the open log count. The font and
 * splitter height are saved to, and read back from, the Resume section of the settings.
 */
#include "windows/scriptwindow.h"

#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdio>

#include "command/logfiles.h"
#include "command/scriptrunner.h"
#include "dialogs/runningscriptbox.h"

namespace korvo::windows {

namespace {

// The fallback setting, with its fields in the order fontFromSetting reads them: face, height in
// pixels, weight, italic flag, point size.
constexpr const char* kDefaultFont = "FixedSys,-14,400,0,11";
constexpr int32_t kErrScriptEnded = 302;
constexpr int32_t kErrNoScript = 312;
constexpr int32_t kErrViewFile = 5907;
// Caps on the open script depth and on open logs; they are used only to enable Open and Log On.
constexpr std::size_t kMaxScripts = 5;
constexpr std::size_t kMaxLogs = 8;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QFont fontFromSetting(const std::string& value) {
    // Parses face,height,weight,italic,size, and any field sscanf cannot read keeps its default.
    // Example: "Mono,-13,700,1,10" gives a bold italic 10-point font if Mono is an installed
    // fixed-pitch family. Only the point size (4 to 72, else 11), bold at weight 700 or more, and
    // italic are applied.
    std::string text = value.empty() ? kDefaultFont : value;
    const std::size_t comma = text.find(',');
    const std::string face = text.substr(0, comma);
    int height = -14, weight = 400, italic = 0, size = 11;
    if (comma != std::string::npos)
        std::sscanf(text.c_str() + comma + 1, "%d,%d,%d,%d", &height, &weight, &italic, &size);
    QFont font;
    if (QFontDatabase::families().contains(QString::fromStdString(face)) &&
        QFontDatabase::isFixedPitch(QString::fromStdString(face))) {
        font = QFont(QString::fromStdString(face));
    } else {
        // A face this system lacks (FixedSys): its fixed-pitch font.
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(size >= 4 && size <= 72 ? size : 11);
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(italic != 0);
    return font;
}

std::string fontSetting(const QFont& font) {
    const int size = font.pointSize() > 0 ? font.pointSize() : 11;
    // The height is derived from the point size: 10 points give -(960+36)/72, which truncates to
    // -13.
    const int height = -(size * 96 + 36) / 72;  // pixels at 96 dots per inch
    const int weight = font.bold() ? 700 : 400;
    return font.family().toStdString() + "," + std::to_string(height) + "," +
           std::to_string(weight) + "," + (font.italic() ? "1" : "0") + "," +
           std::to_string(size);
}

// --- TextPane ----------------------------------------------------------------------

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
}

void TextPane::setPaneFont(const QFont& font) {
    setFont(font);
    const QFontMetrics metrics(font);
    // Metrics are floored at 1 because visibleRows and updateScrollBars divide by them; a new font
    // also drops any pending follow.
    m_lineHeight = std::max(1, metrics.height());
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_follow = false;
    updateScrollBars();
    viewport()->update();
}

// Gives at least one row, even in a viewport shorter than a line.
int TextPane::visibleRows() const { return std::max(1, viewport()->height() / m_lineHeight); }

int TextPane::firstVisible() const { return verticalScrollBar()->value(); }

void TextPane::updateScrollBars() {
    // Ranges are recomputed from rowCount and widestRow, which the panes supply, so the bars track
    // content that grows between repaints.
    const int rows = rowCount();
    verticalScrollBar()->setRange(0, std::max(0, rows - visibleRows()));
    verticalScrollBar()->setPageStep(visibleRows());
    const int columns = viewport()->width() / m_charWidth;
    horizontalScrollBar()->setRange(0, std::max(0, widestRow() - columns));
    horizontalScrollBar()->setPageStep(std::max(1, columns));
}

void TextPane::paintEvent(QPaintEvent*) {
    updateScrollBars();
    // Follow is resolved at paint time, so the scroll ranges already include the rows added since
    // follow() was called.
    if (m_follow) {
        m_follow = false;
        const int rows = rowCount();
        const int target = followRow();
        // A negative followRow means the end: the last page is shown.
        if (target < 0) {
            verticalScrollBar()->setValue(std::max(0, rows - visibleRows()));
        } else if (target < firstVisible() || target >= firstVisible() + visibleRows()) {
            // The marked row first, or the end when fewer rows follow it than fit.
            verticalScrollBar()->setValue(std::min(target, std::max(0, rows - visibleRows())));
        }
    }
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int first = firstVisible();
    // One extra row is drawn so that a partly visible bottom row is painted.
    const int last = std::min(rowCount(), first + visibleRows() + 1);
    // Text starts 2 pixels in and shifts left one whole character per horizontal step.
    const int x = -horizontalScrollBar()->value() * m_charWidth + 2;
    for (int row = first; row < last; ++row) {
        const int y = (row - first) * m_lineHeight;
        // An inverted row swaps the colours: text colour behind, base colour for the letters.
        if (rowInverted(row)) {
            painter.fillRect(0, y, viewport()->width(), m_lineHeight, palette().text());
            painter.setPen(palette().base().color());
        } else {
            painter.setPen(palette().text().color());
        }
        painter.drawText(x, y + metrics.ascent(), rowText(row));
    }
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_follow = false;
    updateScrollBars();
}

void TextPane::keyPressEvent(QKeyEvent* event) {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    switch (event->key()) {
        // Tab returns before the repaint, letting the window move focus around its cycle.
        case Qt::Key_Tab: emit tabPressed(); return;
        case Qt::Key_PageUp: v->setValue(v->value() - v->pageStep()); break;
        case Qt::Key_PageDown: v->setValue(v->value() + v->pageStep()); break;
        case Qt::Key_Home: v->setValue(0); break;
        case Qt::Key_End: v->setValue(v->maximum()); break;
        case Qt::Key_Up: v->setValue(v->value() - 1); break;
        case Qt::Key_Down: v->setValue(v->value() + 1); break;
        case Qt::Key_Left: h->setValue(h->value() - 1); break;
        case Qt::Key_Right: h->setValue(h->value() + 1); break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    viewport()->update();
}

// --- panes ------------------------------------------------------------------------------

QString OutputPane::rowText(int row) const {
    // Rows map one to one onto the stored output lines.
    return qs(m_lines.lines()[static_cast<std::size_t>(row)]);
}

void OutputPane::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    TextPane::mousePressEvent(event);
}

int HistoryPane::rowCount() const {
    // The pane shows the listing while a script is open and the command history otherwise; every
    // row method switches on the same test, so counts and texts agree.
    return m_window.scriptOpen() ? static_cast<int>(m_window.listing().size())
                                 : static_cast<int>(m_window.history().size());
}

int HistoryPane::widestRow() const {
    std::size_t w = 0;
    if (m_window.scriptOpen()) {
        for (const std::string& l : m_window.listing()) w = std::max(w, l.size());
    } else {
        for (const std::string& l : m_window.history().entries()) w = std::max(w, l.size());
    }
    return static_cast<int>(w);
}

QString HistoryPane::rowText(int row) const {
    const auto index = static_cast<std::size_t>(row);
    return m_window.scriptOpen() ? qs(m_window.listing()[index])
                                 : qs(m_window.history().entries()[index]);
}

bool HistoryPane::rowInverted(int row) const {
    // Only the script's current line is inverted; history rows never are.
    return m_window.scriptOpen() && row == m_window.currentLine();
}

int HistoryPane::followRow() const {
    // Returning -1 makes follow go to the last history entry.
    return m_window.scriptOpen() ? m_window.currentLine() : -1;
}

void HistoryPane::paintEvent(QPaintEvent* event) {
    // A running script moves on between repaints.
    if (m_window.busy() && m_window.scriptOpen()) m_window.syncListing();
    TextPane::paintEvent(event);
}

// Rows are counted from the first visible row, with no header offset.
int HistoryPane::rowAt(const QPoint& pos) const { return firstVisible() + pos.y() / lineHeight(); }

void HistoryPane::mousePressEvent(QMouseEvent* event) {
    // Selecting and rerunning work only on the history, and not while a line runs.
    if (m_window.scriptOpen() || m_window.busy()) return;
    setFocus(Qt::MouseFocusReason);
    m_window.selectHistory(rowAt(event->pos()));
}

void HistoryPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_window.scriptOpen() || m_window.busy()) return;
    m_window.runHistory(rowAt(event->pos()));
}

void CommandEntry::keyPressEvent(QKeyEvent* event) {
    // Return runs the line, Escape empties it and Tab moves focus on; other keys edit as usual.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: emit enterPressed(); return;
        case Qt::Key_Escape: clear(); return;
        case Qt::Key_Tab: emit tabPressed(); return;
        default: QLineEdit::keyPressEvent(event);
    }
}

// --- ScriptWindow -----------------------------------------------------------------------

ScriptWindow::ScriptWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent)
    : DebugWindow(bench, row, parent) {
    // The content is a bar naming the open script and the newest log, a splitter with output above
    // history, and the entry row; Tab cycles entry, output, history.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QFont barFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 2, 4, 2);
    auto* scriptLabel = new QLabel(QStringLiteral("Script:"));
    m_scriptField = new QLineEdit;
    m_scriptField->setReadOnly(true);
    m_scriptField->setFocusPolicy(Qt::NoFocus);
    auto* logLabel = new QLabel(QStringLiteral("Log:"));
    m_logField = new QLineEdit;
    m_logField->setReadOnly(true);
    m_logField->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : {static_cast<QWidget*>(scriptLabel), static_cast<QWidget*>(m_scriptField),
                       static_cast<QWidget*>(logLabel), static_cast<QWidget*>(m_logField)})
        w->setFont(barFont);
    topLayout->addWidget(scriptLabel);
    topLayout->addWidget(m_scriptField, 3);
    topLayout->addWidget(logLabel);
    topLayout->addWidget(m_logField, 1);

    m_splitter = new QSplitter(Qt::Vertical);
    m_outputPane = new OutputPane(m_output);
    m_historyPane = new HistoryPane(*this);
    m_splitter->addWidget(m_outputPane);
    m_splitter->addWidget(m_historyPane);
    m_splitter->setChildrenCollapsible(false);

    auto* bottom = new QWidget;
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 2, 4, 2);
    m_entryLabel = new QLabel(QStringLiteral("Enter Command:  "));
    m_entryLabel->setFont(barFont);
    m_entry = new CommandEntry;
    m_entry->setFont(barFont);
    bottomLayout->addWidget(m_entryLabel);
    bottomLayout->addWidget(m_entry, 1);

    layout->addWidget(top);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(bottom);
    setContent(content);

    connect(m_entry, &CommandEntry::enterPressed, this, &ScriptWindow::enterCommand);
    connect(m_entry, &CommandEntry::tabPressed, this, [this] { m_outputPane->setFocus(); });
    connect(m_outputPane, &TextPane::tabPressed, this, [this] { m_historyPane->setFocus(); });
    connect(m_historyPane, &TextPane::tabPressed, this, [this] { m_entry->setFocus(); });

    // The "&Option" popup and the tool bar.
    QMenu* option = menu();
    connect(option->addAction(QStringLiteral("&Font...")), &QAction::triggered, this,
            &ScriptWindow::chooseFont);
    QMenu* script = option->addMenu(QStringLiteral("&Script"));
    QMenu* view = option->addMenu(QStringLiteral("&View"));
    QMenu* log = option->addMenu(QStringLiteral("&Log"));
    // One table gives each command its id, menu text, tool bar text, menu and slot. addCommand
    // registers the action under its id, so updateCommands can find it through command().
    const struct {
        int32_t id;
        const char* text;
        const char* tool;
        QMenu* menu;
        void (ScriptWindow::*slot)();
    } commands[] = {
        {kOpen, "&Open...", "Open", script, &ScriptWindow::openDialog},
        {kRun, "&Run", "Run", script, &ScriptWindow::runScript},
        {kStop, "&Stop", "Stop", script, &ScriptWindow::stopScript},
        {kStep, "S&tep", "Step", script, &ScriptWindow::stepScript},
        {kClose, "&Close", "Close", script, &ScriptWindow::closeScript},
        {kViewSave, "&Save...", "Save", view, &ScriptWindow::saveView},
        {kViewClear, "&Clear", "Clear", view, &ScriptWindow::clearOutput},
        {kLogOn, "O&n...", "Log On", log, &ScriptWindow::logOn},
        {kLogOff, "&Off", "Log Off", log, &ScriptWindow::logOff},
    };
    for (const auto& c : commands) {
        QAction* action = addCommand(c.id, QString::fromUtf8(c.text));
        action->setIconText(QString::fromUtf8(c.tool));
        c.menu->addAction(action);
        connect(action, &QAction::triggered, this, c.slot);
    }
    // Enabling is refreshed each time the menu opens, as well as after each change.
    connect(option, &QMenu::aboutToShow, this, &ScriptWindow::updateCommands);
    buildToolBar();

    // The window font: this window's own from the last run, else the default one.
    platform::ProfileFile settings = platform::settings();
    std::string fontValue;
    // With resume on, this window's own font key wins; an empty value falls back to the shared
    // Font key and then to the default.
    if (m_bench.resume) fontValue = settings.getString("Resume", resumeKey() + "Font", "");
    if (fontValue.empty()) fontValue = settings.getString("Resume", "Font", kDefaultFont);
    applyFont(fontFromSetting(fontValue));
    if (m_bench.resume) {
        const std::string split = settings.getString("Resume", resumeKey() + "SplitWidth", "");
        int height = 0, minimum = 0;
        // Only the first number of SplitWidth is used, and only when it is positive; it becomes
        // the output pane's height on the first show.
        if (std::sscanf(split.c_str(), "%d,%d", &height, &minimum) >= 1 && height > 0)
            m_savedSplit = height;
    }

    // Session output comes to this window from here on; the destructor unhooks it only if no other
    // window has taken it since.
    m_bench.session.setOutput(this);
    write(">");
    updateCommands();
    m_entry->setFocus();
}

ScriptWindow::~ScriptWindow() {
    // Closes scripts until none is open and closes every log before the window goes.
    command::ScriptRunner& runner = m_bench.session.scripts();
    while (runner.isOpen()) runner.CloseScript();
    m_bench.session.logs().closeAll();
    if (m_bench.session.output() == this) m_bench.session.setOutput(nullptr);
}

void ScriptWindow::showEvent(QShowEvent* event) {
    DebugWindow::showEvent(event);
    // Sizes are set only once, on the first show, when the splitter has a real height.
    if (m_splitRestored) return;
    m_splitRestored = true;
    const int total = m_splitter->height();
    int first = m_savedSplit;
    // A saved height that is missing or not smaller than the splitter falls back to 70 %: a
    // 400-pixel splitter gives 280 to output and 120 to history.
    if (first <= 0 || first >= total) {
        // 70 % output, 30 % history of what the panes get.
        first = total * 7 / 10;
    }
    m_splitter->setSizes({first, std::max(1, total - first)});
    m_entry->setFocus();
}

void ScriptWindow::saveViewSettings(const std::string& key) {
    platform::ProfileFile settings = platform::settings();
    const QList<int> sizes = m_splitter->sizes();
    const int first = sizes.isEmpty() ? 0 : sizes.front();
    char value[32];
    // The second field is written as 0, and the constructor never reads it back.
    std::snprintf(value, sizeof value, "%d,%d", first, 0);
    settings.writeString("Resume", key + "SplitWidth", value);
    settings.writeString("Resume", key + "Font", fontSetting(m_font));
}

void ScriptWindow::write(std::string_view text) {
    m_output.append(text);
    m_outputPane->follow();
}

void ScriptWindow::applyFont(const QFont& font) {
    m_font = font;
    m_outputPane->setPaneFont(font);
    m_historyPane->setPaneFont(font);
}

void ScriptWindow::chooseFont() {
    // Focus goes back to where it was after the modal dialog closes.
    QWidget* focus = QApplication::focusWidget();
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, m_font, this, QString(), QFontDialog::MonospacedFonts);
    if (ok) applyFont(font);
    if (focus) focus->setFocus();
}

void ScriptWindow::showEntry(bool shown) {
    // The entry is hidden while a script runs or steps.
    m_entryLabel->setText(shown ? QStringLiteral("Enter Command:  ") : QString());
    m_entry->setVisible(shown);
}

void ScriptWindow::beginBusy() {
    // Sets the busy flag and discards stale cancel and run-stop requests before the box appears,
    // so an earlier request cannot end this run. The box's callback clears the flag and asks the
    // session to cancel.
    m_bench.scriptBusy = true;
    m_bench.session.clearCancel();
    m_bench.session.takeRunStopRequest();
    updateCommands();
    QWidget* main = mdiArea() ? mdiArea()->window() : nullptr;
    m_box = new dialogs::RunningScriptBox(main, [this] {
        m_bench.scriptBusy = false;
        m_bench.session.requestCancel();
    });
}

void ScriptWindow::endBusy() {
    m_bench.scriptBusy = false;
    // The box is deleted only while m_box still points at it.
    if (m_box) delete m_box.data();
    if (m_bench.session.cancelRequested()) {
        // A listing cut short by STOP leaves its last line open.
        m_output.completeLastLine();
        m_bench.session.clearCancel();
    }
    updateCommands();
}

bool ScriptWindow::executeLine(const std::string& text) {
    command::Document& doc = m_bench.document;
    // The line is echoed to the output before it runs. Only a return of 1 counts as success, and a
    // failure is reported after the box is gone. Script mode stays on until afterLine clears it.
    doc.SetScriptMode(true);
    m_bench.session.print("%s\n", text.c_str());
    beginBusy();
    const bool ok = m_bench.session.executeLine(text) == 1;
    endBusy();
    if (!ok) doc.ShowError();
    return ok;
}

void ScriptWindow::afterLine() {
    m_bench.document.SetScriptMode(false);
    // A line that opened a script (the script command) shows its listing.
    syncListing();
    // A quit request from the line closes the main window.
    if (m_bench.session.quitRequested()) {
        if (QWidget* main = mdiArea() ? mdiArea()->window() : nullptr) main->close();
    }
}

void ScriptWindow::enterCommand() {
    if (busy()) {
        // A line entered while another runs only beeps.
        platform::host().beep();
        return;
    }
    const std::string text = m_entry->text().toStdString();
    // An empty line runs nothing and only repaints the output.
    if (text.empty()) {
        m_outputPane->viewport()->update();
        return;
    }
    const bool ok = executeLine(text);
    write(">");
    // On success the line is added to the history, with AddSameCommand passed as the flag, and the
    // entry is emptied. On failure the entry text stays selected for editing.
    if (ok) {
        m_history.add(text, platform::settings().getInt("ScriptWindow", "AddSameCommand", 0) != 0);
        m_historyPane->follow();
        m_entry->clear();
    } else {
        m_entry->selectAll();
    }
    m_entry->setFocus();
    afterLine();
}

void ScriptWindow::selectHistory(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_history.size()) return;
    m_entry->setText(qs(m_history.entries()[static_cast<std::size_t>(index)]));
}

void ScriptWindow::runHistory(int index) {
    if (busy() || index < 0 || static_cast<std::size_t>(index) >= m_history.size()) return;
    // The text is copied before add, since add changes the entries it came from.
    const std::string text = m_history.entries()[static_cast<std::size_t>(index)];
    m_history.add(text, platform::settings().getInt("ScriptWindow", "AddSameCommand", 0) != 0);
    m_historyPane->follow();
    executeLine(text);
    write(">");
    m_entry->clear();
    m_entry->setFocus();
    afterLine();
}

void ScriptWindow::loadListingOf(const std::string& path, int32_t line) {
    // The listing is reloaded only when the script path changes. A failed load shows the error and
    // an empty listing but still records the path, so the next sync does not try again.
    if (path != m_listingPath) {
        if (!loadListing(path, m_listing)) {
            m_bench.document.ShowErrorText(kErrOpenScriptListing, path);
            m_listing.clear();
        }
        m_listingPath = path;
        m_scriptField->setText(qs(path));
    }
    // Runner lines count from 1 and listing rows from 0.
    m_currentLine = line - 1;
}

void ScriptWindow::syncListing() {
    command::ScriptRunner& runner = m_bench.session.scripts();
    if (!runner.isOpen()) {
        // The listing state is cleared once, on the first sync after the runner has nothing open.
        if (m_scriptOpen) {
            m_scriptOpen = false;
            m_listing.clear();
            m_listingPath.clear();
            m_currentLine = -1;
            m_scriptField->clear();
            m_historyPane->viewport()->update();
        }
        return;
    }
    std::string path;
    int32_t line = 0;
    if (runner.GetScriptPosition(path, line) != 1) return;
    const int before = m_currentLine;
    const bool wasOpen = m_scriptOpen;
    loadListingOf(path, line);
    m_scriptOpen = true;
    // The pane scrolls only when the script has just opened or its line has moved, so scrolling
    // done by the user survives between repaints.
    if (!wasOpen || before != m_currentLine) m_historyPane->follow();
}

bool ScriptWindow::openScript(const QString& path) {
    command::ScriptRunner& runner = m_bench.session.scripts();
    // Opens the script, reads back the path the runner reports and loads that file. If the listing
    // fails to load, the script is closed again so the runner and the pane agree.
    if (runner.OpenScript(path.toStdString()) != 1) {
        m_bench.document.ShowError();
        return false;
    }
    std::string script;
    int32_t line = 0;
    if (runner.GetScriptPosition(script, line) != 1) {
        m_bench.document.ShowError();
        return false;
    }
    std::vector<std::string> lines;
    if (!loadListing(script, lines)) {
        m_bench.document.ShowErrorText(kErrOpenScriptListing, script);
        runner.CloseScript();
        syncListing();
        return false;
    }
    m_listing = std::move(lines);
    m_listingPath = script;
    m_scriptField->setText(qs(script));
    m_currentLine = line - 1;
    m_scriptOpen = true;
    m_historyPane->follow();
    updateCommands();
    return true;
}

void ScriptWindow::openDialog() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open ScriptFile"), QString(),
                                     QStringLiteral("Script Files (*.scr)"));
    if (!path.isEmpty()) openScript(path);
}

void ScriptWindow::runScript() {
    command::ScriptRunner& runner = m_bench.session.scripts();
    if (busy() || !runner.isOpen()) return;
    command::Document& doc = m_bench.document;
    const bool previous = doc.scriptMode();
    doc.SetScriptMode(true);
    showEntry(false);
    beginBusy();
    platform::Host& host = platform::host();
    // Runs one step per pass until the script closes, busy() turns false, a run-stop request
    // arrives or the session asks to quit. Pending events are handled before each step, so the box
    // and Stop stay responsive.
    while (runner.isOpen() && busy() && !m_bench.session.quitRequested()) {
        while (host.dispatchOne()) {
        }
        if (m_bench.session.takeRunStopRequest() || !busy()) break;
        const std::size_t depth = runner.depth();
        std::string before;
        int32_t unused = 0;
        runner.GetScriptPosition(before, unused);
        if (runner.StepScript() == 0) {
            // A step that fails with the script-ended error closes the script; any other error is
            // shown and the loop goes on while the script stays open.
            if (xdb_err == kErrScriptEnded) {
                runner.CloseScript();
            } else {
                doc.ShowError();
            }
        }
        if (!runner.isOpen()) break;
        std::string after;
        runner.GetScriptPosition(after, unused);
        // A prompt is printed only after a step that keeps the same depth and script path, so
        // steps that enter or leave a nested script print none.
        if (runner.depth() == depth && after == before) m_bench.session.print(">");
        syncListing();
    }
    endBusy();
    // Script mode goes back to what it was before the run.
    doc.SetScriptMode(previous);
    showEntry(true);
    syncListing();
    m_historyPane->follow();
    m_entry->setFocus();
    // One prompt after the run, unless its last step printed one already.
    if (m_output.size() == 0 || m_output.lines().back() != ">") write(">");
    afterLine();
}

void ScriptWindow::stepScript() {
    command::ScriptRunner& runner = m_bench.session.scripts();
    if (busy() || !runner.isOpen()) return;
    command::Document& doc = m_bench.document;
    const bool previous = doc.scriptMode();
    doc.SetScriptMode(true);
    showEntry(false);
    beginBusy();
    if (runner.StepScript() == 0) {
        if (xdb_err == kErrScriptEnded) {
            runner.CloseScript();
        } else {
            doc.ShowError();
        }
    }
    // Each step ends with a prompt.
    m_bench.session.print(">");
    endBusy();
    doc.SetScriptMode(previous);
    showEntry(true);
    syncListing();
    m_historyPane->follow();
    afterLine();
}

void ScriptWindow::stopScript() {
    // Clears the bench's busy flag; runScript's loop ends once busy() turns false, and its endBusy
    // call does the cleanup.
    m_bench.scriptBusy = false;
    m_historyPane->follow();
    updateCommands();
}

void ScriptWindow::closeScript() {
    command::ScriptRunner& runner = m_bench.session.scripts();
    if (busy() || !runner.isOpen()) return;
    QWidget* focus = QApplication::focusWidget();
    // After a close, an enclosing script may still be open, and its position and listing are
    // shown. When nothing is left, kErrNoScript comes back and is not reported as an error.
    runner.CloseScript();
    m_scriptField->clear();
    // The cleared path makes loadListingOf reload the listing even when the enclosing script is
    // the same file.
    m_listingPath.clear();
    std::string path;
    int32_t line = 0;
    if (runner.GetScriptPosition(path, line) == 1) {
        loadListingOf(path, line);
        m_historyPane->follow();
    } else {
        if (xdb_err != kErrNoScript) m_bench.document.ShowError();
        m_listing.clear();
        m_currentLine = -1;
        m_scriptOpen = false;
    }
    m_historyPane->viewport()->update();
    updateCommands();
    if (focus) focus->setFocus();
}

void ScriptWindow::clearOutput() {
    m_output.clear();
    // Both bars go back to the start so the fresh prompt is visible.
    m_outputPane->verticalScrollBar()->setValue(0);
    m_outputPane->horizontalScrollBar()->setValue(0);
    write(">");
    updateCommands();
}

void ScriptWindow::saveView() {
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save ViewBuffer"), QString(),
                                                QStringLiteral("View Files (*.viw)"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".viw");
    saveViewTo(path.toStdString());
}

bool ScriptWindow::saveViewTo(const std::string& path) {
    // The view is appended to an existing file, not written over it. Each line gets a newline, and
    // any failed write or close makes the result false while the remaining lines are still
    // written.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
        m_bench.document.ShowErrorText(kErrViewFile, path);
        return false;
    }
    bool ok = true;
    for (const std::string& line : m_output.lines()) {
        ok = std::fwrite(line.data(), 1, line.size(), file) == line.size() && ok;
        ok = std::fputc('\n', file) != EOF && ok;
    }
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

void ScriptWindow::refreshLogField() {
    m_logField->setText(qs(m_bench.session.logs().newestName()));
}

void ScriptWindow::logOn() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Open LogFile"), QString(),
                                     QStringLiteral("Log Files (*.log)"), nullptr,
                                     QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return;
    // A nonzero code from LogOn is put into xdb_err so that ShowError reports it.
    if (const int32_t code = m_bench.session.logs().LogOn(path.toStdString()); code != 0) {
        xdb_err = code;
        m_bench.document.ShowError();
    }
    refreshLogField();
    updateCommands();
}

void ScriptWindow::logOff() {
    if (const int32_t code = m_bench.session.logs().LogOff(); code != 0) {
        xdb_err = code;
        m_bench.document.ShowError();
    }
    refreshLogField();
    updateCommands();
}

void ScriptWindow::updateCommands() {
    // Open needs a depth below 5, Log On needs fewer than 8 open logs, and Save and Clear need
    // some output. Every command except Stop needs the window idle; Stop is enabled only while
    // busy.
    const bool idle = !busy();
    const bool open = m_bench.session.scripts().isOpen();
    const auto set = [this](int32_t id, bool enabled) {
        if (QAction* a = command(id)) a->setEnabled(enabled);
    };
    set(kOpen, idle && m_bench.session.scripts().depth() < kMaxScripts);
    set(kRun, idle && open);
    set(kStop, busy());
    set(kStep, idle && open);
    set(kClose, idle && open);
    set(kViewSave, idle && m_output.size() > 0);
    set(kViewClear, idle && m_output.size() > 0);
    set(kLogOn, idle && m_bench.session.logs().openCount() < kMaxLogs);
    set(kLogOff, idle && m_bench.session.logs().openCount() > 0);
}

}  // namespace korvo::windows
