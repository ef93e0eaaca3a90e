/*
 * Qt MDI windows over the emulator's trace and code coverage: a Trace window, a Coverage window
 * that lists coverage areas, and a Coverage Source window that colours source lines by execution.
 * Each window pairs a model built on the workbench's document with a RowView that pulls its rows
 * through a provider callback. View signals move the model's position or selection and then call
 * refresh, which sets the header, range and commands before redrawing. Windows register with the
 * document through addView in the constructor and removeView in the destructor, and react to
 * broadcast codes in onUpdate. Long trace searches run through runSearch, which locks the window,
 * shows a STOP box and pumps host events from the search's progress callback. The Coverage window
 * opens a source by writing the area's start to coverageAreaHint and broadcasting
 * kUpdateCoverageArea.
 */
#include "windows/analysiswindows.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "windows/model/codeview.h"
#include "windows/scriptwindow.h"
#include "windows/sourcedialog.h"
#include "windows/windowfactory.h"

namespace korvo::windows {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A TAB setting outside 1 to 32, such as 0 or 40, falls back to 8, as does a missing one.
int tabSetting() {
    const int tab = platform::settings().getInt("INIT", "TAB", 8);
    return tab >= 1 && tab <= 32 ? tab : 8;
}

// The default font of the windows ("Resume"/"Font"), as the code windows take it.
QFont defaultFont() {
    return fontFromSetting(platform::settings().getString("Resume", "Font", ""));
}

// The font a window saved under its resume key, else the default font.
QFont savedFont(const std::string& key) {
    // The saved font is looked up in "Resume" as key + "Font"; an empty entry falls back to the
    // default font.
    const std::string saved = platform::settings().getString("Resume", key + "Font", "");
    return saved.empty() ? defaultFont() : fontFromSetting(saved);
}

// Executed lines are drawn blue on cyan and unexecuted ones black on grey; any other line keeps
// default-constructed QColor values.
const QColor kExecutedText(0, 0, 255);
const QColor kExecutedBack(0, 255, 255);
const QColor kUnexecutedText(0, 0, 0);
const QColor kUnexecutedBack(200, 200, 200);

}  // namespace

// --- Trace window ----------------------------------------------------------------------

AddressSearchDialog::AddressSearchDialog(TraceWindow& window, bool forward) : QDialog(&window) {
    // The dialog is modeless and deletes itself when closed. Find Next calls
    // TraceWindow::findNextAddress, which reads the address field and the direction buttons from
    // this dialog, so the dialog keeps no search state of its own.
    setWindowTitle(QStringLiteral("Address Search"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    m_address = new QLineEdit;
    m_forward = new QRadioButton(QStringLiteral("Forward"));
    m_backward = new QRadioButton(QStringLiteral("Backward"));
    (forward ? m_forward : m_backward)->setChecked(true);
    grid->addWidget(new QLabel(QStringLiteral("Address:")), 0, 0);
    grid->addWidget(m_address, 0, 1, 1, 2);
    grid->addWidget(m_forward, 1, 1);
    grid->addWidget(m_backward, 1, 2);
    m_findNext = new QPushButton(QStringLiteral("Find Next"));
    // As the default button, Find Next is what Return in the address field triggers.
    m_findNext->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"));
    grid->addWidget(m_findNext, 0, 3);
    grid->addWidget(close, 1, 3);
    connect(m_findNext, &QPushButton::clicked, &window, &TraceWindow::findNextAddress);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

TraceWindow::TraceWindow(Workbench& bench, const WindowKindRow& row)
    : DebugWindow(bench, row), m_model(bench.document) {
    // The content is a column: the status bar of m_panes labels above the RowView.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_statusBar = new QWidget;
    auto* bar = new QHBoxLayout(m_statusBar);
    bar->setContentsMargins(4, 1, 4, 1);
    for (QLabel*& pane : m_panes) {
        pane = new QLabel;
        bar->addWidget(pane);
    }
    bar->addStretch();
    m_statusBar->hide();  // shown once a presentation is selected
    layout->addWidget(m_statusBar);
    m_view = new RowView;
    layout->addWidget(m_view);
    setContent(content);

    // The STOP box is shown only while runSearch runs. Its button only sets m_stopRequested, which
    // the search's progress callback returns after pumping host events.
    m_stopBox = new QDialog(this);
    m_stopBox->setWindowTitle(QStringLiteral("Address search"));
    m_stopBox->setModal(false);
    auto* stopLayout = new QVBoxLayout(m_stopBox);
    auto* stop = new QPushButton(QStringLiteral("STOP"));
    stopLayout->addWidget(stop);
    connect(stop, &QPushButton::clicked, this, [this] { m_stopRequested = true; });

    // The view asks with the number of rows it can show; that number becomes the model's page size
    // before the model's rows are turned into cells.
    m_view->setProvider([this](int rows) {
        m_model.pageRows = rows;
        std::vector<RowCells> out;
        for (const TraceRow& r : m_model.rows()) out.push_back(cells(r));
        return out;
    });
    connect(m_view, &RowView::scrolledTo, this, [this](long top) {
        // A negative top coming from the view is clamped to row 0.
        m_model.scrollTo(static_cast<std::size_t>(std::max(0L, top)));
        refresh();
    });
    connect(m_view, &RowView::scrolledBy, this, [this](long rows) {
        m_model.scrollBy(rows);
        refresh();
    });
    connect(m_view, &RowView::horizontalBy, this, [this](int n) {
        // Each presentation keeps its own horizontal offset, chosen through offsetIndex and kept
        // within 0 to kTraceMaxOffset.
        int& offset = m_model.offsets[offsetIndex()];
        offset = std::clamp(offset + n, 0, kTraceMaxOffset);
        refresh();
    });
    connect(m_view, &RowView::horizontalTo, this, [this](int position) {
        m_model.offsets[offsetIndex()] = std::clamp(position, 0, kTraceMaxOffset);
        refresh();
    });
    connect(m_view, &RowView::resized, this, [this] {
        m_model.pageRows = m_view->pageRows();
        refresh();
    });
    connect(m_view, &RowView::pressed, this, [this](int r, int column) {
        // Presses count only in the Source presentation and only right of the Line, Address and
        // Now columns. The column is made relative to the text: with both areas shown,
        // sourceColumn is 22, so a press in column 25 is text column 3.
        if (m_model.presentation() != kTraceSource || r < 0 || column < sourceColumn()) return;
        m_model.pressSource(m_model.topLine() + r, column - sourceColumn());
        m_view->refresh();
        updateCommands();
    });
    connect(m_view, &RowView::dragged, this, [this](int r, int column) {
        if (m_model.presentation() != kTraceSource) return;
        // A drag left of the text counts as text column 0.
        m_model.dragSource(m_model.topLine() + r, std::max(column - sourceColumn(), 0));
        m_view->refresh();
    });
    connect(m_view, &RowView::edgeDragged, this, [this](int, int pixels) {
        // Dragging the label column's edge resizes it; the model converts the pixel width into
        // characters using the view's character width.
        m_model.setLabelPixels(pixels, m_view->charWidth());
        refresh();
    });
    connect(m_view, &RowView::doubleClicked, this, [this](int, int column) {
        const int32_t p = m_model.presentation();
        if (p == kTraceBus) {
            // Bus: the first eight columns open the cycle dialog, and the eight columns after the
            // optional label open the address search. With a label 12 wide shown, those are
            // columns 20 to 27.
            const int labelEnd = 8 + (m_model.labelShown ? m_model.labelWidth : 0);
            if (column < 8)
                cycleDialog();
            else if (column >= labelEnd && column < labelEnd + 8)
                addressSearch();
        } else if (p == kTraceDisasm) {
            // Disassembly: columns 0 to 11 open the cycle dialog and columns 12 to 19 the address
            // search.
            if (column < 12)
                cycleDialog();
            else if (column < 20)
                addressSearch();
        } else {
            // Source: the seven-column line area, when shown, opens View Source, and the
            // ten-column address area after it opens the address search; double-clicks elsewhere
            // do nothing.
            const int bits = m_model.layoutSrc();
            const int lineEnd = (bits & 1) ? 7 : 0;
            if (column < lineEnd)
                runCommand(kCmdViewSource);
            else if ((bits & 2) && column < lineEnd + 10)
                addressSearch();
        }
    });

    QMenu* option = menu();
    const struct {
        int32_t id;
        const char* text;
        const char* tool;
        bool checkable;
    } commands[] = {
        {kCmdFont, "&Font...", nullptr, false},
        {kCmdTab, "&TAB...", nullptr, false},
        {kCmdViewCycle, "View: &Cycle...", nullptr, false},
        {kCmdViewAddressSearch, "View: &Address Search...", nullptr, false},
        {kCmdViewSource, "View: &Source...", nullptr, false},
        {kCmdModeBus, "Mode: &Bus", "Bus", true},
        {kCmdModeDisasm, "Mode: &Disasm", "Disasm", true},
        {kCmdModeSource, "Mode: S&ource", "Source", true},
        {kCmdLayoutLine, "Layout: &Line Area", nullptr, true},
        {kCmdLayoutAddress, "Layout: A&ddress Area", nullptr, true},
        {kCmdTraceForward, "Trace: &Forward", "Forward", true},
        {kCmdTraceBackward, "Trace: &Backward", "Backward", true},
        {kCmdTraceStep, "Trace: &Step", "Step", false},
        {kCmdTraceCome, "Trace: &Come", "Come", false},
        {kCmdFind, "F&ind...", nullptr, false},
    };
    // Each entry becomes a menu action that runs runCommand with its id; the checkable entries get
    // their checkmarks in updateCommands.
    for (const auto& c : commands) {
        QAction* action = addCommand(c.id, QString::fromUtf8(c.text));
        if (c.tool) action->setIconText(QString::fromUtf8(c.tool));
        action->setCheckable(c.checkable);
        option->addAction(action);
        const int32_t id = c.id;
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    }
    connect(option, &QMenu::aboutToShow, this, &TraceWindow::updateCommands);
    buildToolBar();

    m_model.tabWidth = tabSetting();
    QFont font = defaultFont();
    // With resume on, the view settings and font saved under the window's resume key are restored;
    // otherwise the default font is used.
    if (m_bench.resume) {
        const std::string key = resumeKey();
        m_model.applyViewSettings(platform::settings().getString("Resume", key + "View", ""));
        font = savedFont(key);
    }
    applyFont(font);
    // After registering with the document, the window takes its page size from the view and loads
    // its first content through the same onUpdate path as a kUpdateTraceEnded broadcast.
    m_bench.document.addView(this);
    m_model.pageRows = m_view->pageRows();
    onUpdate(command::kUpdateTraceEnded);
}

TraceWindow::~TraceWindow() {
    m_bench.document.removeView(this);
}

std::size_t TraceWindow::offsetIndex() const {
    // The offset index is 0 for Bus, 1 for disassembly and 2 for Source or any other value.
    return m_model.presentation() == kTraceBus ? 0 : m_model.presentation() == kTraceDisasm ? 1 : 2;
}

int TraceWindow::sourceColumn() const {
    // The text starts after the optional Line area (7), the optional Address area (10) and the Now
    // column (5), which gives 5, 12, 15 or 22.
    const int bits = m_model.layoutSrc();
    return ((bits & 1) ? 7 : 0) + ((bits & 2) ? 10 : 0) + 5;
}

QLabel* TraceWindow::statusPane(int index) const {
    // Indices 0 to 11 are valid; any other index gives nullptr.
    return index >= 0 && index < 12 ? m_panes[static_cast<std::size_t>(index)] : nullptr;
}

// The view state goes to key + "View" and the font to key + "Font", the two entries the
// constructor reads back when resuming.
void TraceWindow::saveViewSettings(const std::string& key) {
    platform::ProfileFile settings = platform::settings();
    settings.writeString("Resume", key + "View", m_model.viewSettings());
    settings.writeString("Resume", key + "Font", fontSetting(m_font));
}

void TraceWindow::closeEvent(QCloseEvent* event) {
    if (m_searching) {
        // Closed once the search has ended at the STOP it is asked for now.
        m_stopRequested = true;
        m_closeAfterSearch = true;
        event->ignore();
        return;
    }
    // The view keys are written on every close, not only with the layout.
    if (!m_bench.layout.saving()) saveViewSettings(resumeKey());
    // The modeless Address Search and Find dialogs are closed together with the window.
    if (m_search) m_search->close();
    if (m_find) m_find->close();
    DebugWindow::closeEvent(event);
}

void TraceWindow::applyFont(const QFont& font) {
    m_font = font;
    m_view->setFont(font);
    // The page size is read again because the number of rows a page holds follows the font.
    m_model.pageRows = m_view->pageRows();
}

RowCells TraceWindow::cells(const TraceRow& r) const {
    // The cells match layoutHeader column for column. Bus gives cycle (8), an optional label and
    // the text; disassembly gives one text cell; Source gives optional Line (7), optional Address
    // (10), Now (5) and the text.
    switch (m_model.presentation()) {
        case kTraceBus: {
            RowCells out{{qs(r.cycle), 8}};
            if (m_model.labelShown) out.push_back({qs(r.label), m_model.labelWidth});
            out.push_back({qs(r.text)});
            return out;
        }
        case kTraceDisasm:
            return {{qs(r.text)}};
        default:
            break;
    }
    RowCells out;
    const int bits = m_model.layoutSrc();
    if (bits & 1) out.push_back({qs(r.cycle), 7});
    if (bits & 2) out.push_back({qs(r.label), 10});
    RowCell now{qs(r.now), 5};
    now.inverted = r.nowInverted;
    out.push_back(now);
    // A selectionStart below 0 means no selection, and the text stays one cell.
    if (r.selectionStart < 0) {
        out.push_back({qs(r.text)});
        return out;
    }
    // The selection drawn inverted between the text before and after it.
    const QString text = qs(r.text);
    // Text "abcdef" with selectionStart 2 and selectionLength 3 gives "ab" (width 2), "cde"
    // inverted (width 3) and "f"; a selection starting at 0 has no leading cell.
    if (r.selectionStart > 0) out.push_back({text.left(r.selectionStart), r.selectionStart});
    RowCell selected{text.mid(r.selectionStart, r.selectionLength), r.selectionLength};
    selected.inverted = true;
    out.push_back(selected);
    out.push_back({text.mid(r.selectionStart + r.selectionLength)});
    return out;
}

void TraceWindow::layoutHeader() {
    switch (m_model.presentation()) {
        case kTraceBus: {
            RowCells header{{QStringLiteral("Cycle"), 8}};
            if (m_model.labelShown) {
                RowCell label{QStringLiteral("Label"), m_model.labelWidth};
                // Only the label header is resizable, and it is the column the edgeDragged handler
                // acts on.
                label.resizable = true;
                header.push_back(label);
            }
            header.push_back({qs(m_model.busTitle())});
            m_view->setHeader({header});
            break;
        }
        case kTraceDisasm:
            // The title shifts with the column under it.
            m_view->setHeader({{{QString::fromUtf8(TraceModel::disasmTitle())
                                     .mid(m_model.offsets[offsetIndex()])}}});
            break;
        default: {
            RowCells header;
            const int bits = m_model.layoutSrc();
            if (bits & 1) header.push_back({QStringLiteral("Line"), 7});
            if (bits & 2) header.push_back({QStringLiteral("Address"), 10});
            header.push_back({QStringLiteral("Now"), 5});
            // The Source title is shifted by the Source offset, like the text under it.
            header.push_back({QStringLiteral("Source").mid(m_model.offsets[offsetIndex()])});
            m_view->setHeader({header});
            break;
        }
    }
}

void TraceWindow::refresh() {
    // The header comes first so that its widths match the rows, then the range at the model's top
    // row, the horizontal scroll and the status panes. The redraw follows, and the commands are
    // updated last from the new state.
    layoutHeader();
    m_view->setRange(m_model.rowCount(), m_model.topRow());
    m_view->setHorizontal(kTraceMaxOffset, m_model.offsets[offsetIndex()]);
    const auto panes = m_model.statusPanes();
    for (std::size_t i = 0; i < panes.size(); ++i) m_panes[i]->setText(qs(panes[i]));
    m_statusBar->show();
    m_view->refresh();
    updateCommands();
}

void TraceWindow::onUpdate(int32_t code) {
    // Font and tab-width changes are handled by the window itself. Any other code goes to the
    // model, which reports whether a redraw is needed, after it has been given the current page
    // size.
    if (code == command::kUpdateFont) {
        applyFont(defaultFont());
        refresh();
        return;
    }
    if (code == command::kUpdateTabWidth) {
        m_model.tabWidth = tabSetting();
        refresh();
        return;
    }
    m_model.pageRows = m_view->pageRows();
    if (m_model.onUpdate(code)) refresh();
}

void TraceWindow::showError() {
    m_bench.document.ShowError();
}

void TraceWindow::updateCommands() {
    // Commands that need a trace check present(), and the Source-only commands check the Source
    // presentation; Come also needs an address under the cursor, and Find a source file.
    const bool present = m_model.present();
    const bool source = m_model.presentation() == kTraceSource;
    // A running search holds every command until it ends.
    const auto set = [this](int32_t id, bool enabled, bool checked = false) {
        if (QAction* a = command(id)) {
            a->setEnabled(enabled && !m_searching);
            // The checked state is set only on checkable actions, so the default false never
            // touches the others.
            if (a->isCheckable()) a->setChecked(checked);
        }
    };
    if (AddressSearchDialog* dialog = m_search)
        dialog->findNextButton()->setEnabled(present && !m_searching);
    set(kCmdFont, true);
    set(kCmdTab, true);
    set(kCmdViewCycle, present);
    set(kCmdViewAddressSearch, present);
    set(kCmdViewSource, source);
    set(kCmdModeBus, true, m_model.presentation() == kTraceBus);
    set(kCmdModeDisasm, true, m_model.presentation() == kTraceDisasm);
    set(kCmdModeSource, m_model.sourceAvailable(), source);
    set(kCmdLayoutLine, source, (m_model.layoutSrc() & 1) != 0);
    set(kCmdLayoutAddress, source, (m_model.layoutSrc() & 2) != 0);
    set(kCmdTraceForward, source, m_model.forward);
    set(kCmdTraceBackward, source, !m_model.forward);
    set(kCmdTraceStep, source);
    set(kCmdTraceCome, source && m_model.cursorHasAddress());
    set(kCmdFind, source && !m_model.sourceFile().empty());
}

void TraceWindow::cycleDialog() {
    if (!m_model.present()) return;
    bool ok = false;
    // A cancelled input does nothing. A cycle the model rejects shows the document's error, and
    // the view is refreshed either way.
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Cycle"), QStringLiteral("Enter Cycle:"),
                              QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    if (!m_model.gotoCycle(text.trimmed().toStdString())) showError();
    refresh();
}

void TraceWindow::addressSearch() {
    if (!m_model.present()) return;
    // An open dialog is shown and raised instead of a second one; a new dialog starts with the
    // last direction used.
    if (m_search) {
        m_search->show();
        m_search->raise();
        m_search->activateWindow();
        return;
    }
    m_search = new AddressSearchDialog(*this, m_searchForward);
    m_search->show();
    updateCommands();
}

void TraceWindow::findNextAddress() {
    AddressSearchDialog* dialog = m_search;
    if (dialog == nullptr || m_searching) return;
    // The direction is remembered in m_searchForward for the next dialog. The search lambda
    // captures by reference because runSearch calls it before returning.
    m_searchForward = dialog->forward()->isChecked();
    const std::string text = dialog->field()->text().trimmed().toStdString();
    const bool forward = m_searchForward;
    m_panes[7]->clear();
    if (!runSearch([&](const TraceModel::StopCheck& stop) {
            return m_model.searchAddress(text, forward, stop);
        }))
        showError();
    refresh();
}

bool TraceWindow::runSearch(const std::function<bool(const TraceModel::StopCheck&)>& search) {
    // While m_searching is set, updateCommands disables every command; m_stopRequested starts
    // false, and the view stays disabled while the STOP box is up.
    m_searching = true;
    m_stopRequested = false;
    updateCommands();
    m_view->setEnabled(false);
    m_stopBox->show();
    m_stopBox->raise();
    const bool ok = search([this](int32_t cycle, int32_t address) {
        // Each progress call shows the cycle in pane 9 and the address in pane 11 as at least four
        // hex digits, so 0x1A shows as 001A and a negative address as 0000. Both panes are
        // repainted at once instead of waiting for a paint event.
        m_panes[9]->setText(qs(traceCycleText(cycle)));
        char text[16];
        std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(std::max(address, 0)));
        m_panes[11]->setText(QString::fromLatin1(text));
        m_panes[9]->repaint();
        m_panes[11]->repaint();
        // The host's message pump: the STOP button (and a Stop of the main frame) is heard.
        const int32_t saved = xdb_err;
        // xdb_err is saved and restored around the pump so that events handled there leave the
        // search's error as it was; an event loop result of 1 also stops the search.
        if (XDB_EventLoop() == 1) m_stopRequested = true;
        xdb_err = saved;
        return m_stopRequested;
    });
    m_stopBox->hide();
    m_view->setEnabled(true);
    m_searching = false;
    updateCommands();
    // A close asked for during the search is carried out from a zero-delay timer, after this call
    // and its caller have returned.
    if (m_closeAfterSearch) QTimer::singleShot(0, this, [this] { close(); });
    return ok;
}

void TraceWindow::openFind() {
    // Find needs a source file. The dialog is made once and kept in m_find; its callback searches
    // only in the Source presentation and reports kErrNoString otherwise or when nothing is found.
    if (m_model.sourceFile().empty()) return;
    FindDialog* find = m_find;
    if (find == nullptr) {
        find = new FindDialog(
            [this](const std::string& what, bool down, const FindOptions& options) {
                if (m_model.presentation() != kTraceSource ||
                    !m_model.findNext(what, down, options))
                    m_bench.document.ShowErrorCode(kErrNoString);
                refresh();
            },
            this);
        m_find = find;
    }
    // Seeded with the selected text.
    const std::string selected = m_model.selectedText();
    if (!selected.empty()) find->field()->setText(qs(selected));
    find->show();
    find->raise();
    find->activateWindow();
}

void TraceWindow::viewSource() {
    // Without source line information the document beeps. A cancelled source choice does nothing,
    // and a file the model cannot show is reported with its name.
    if (LOAD_ChkSrcInfo() != 1) {
        m_bench.document.Beep();
        return;
    }
    const std::optional<SourceChoice> choice = chooseSource(this, m_bench.document);
    if (!choice) return;
    if (!m_model.showSourceFile(choice->file, choice->line))
        m_bench.document.ShowErrorText(kErrSourceNotFound, choice->file);
}

void TraceWindow::runCommand(int32_t id) {
    // Commands are ignored while a search runs; every other command, even one that changes
    // nothing, ends with a refresh.
    if (m_searching) return;
    switch (id) {
        case kCmdFont:
            if (const auto font = askFixedFont(this, m_font)) applyFont(*font);
            break;
        case kCmdTab:
            if (const auto tab = askTabWidth(this, m_bench.document, m_model.tabWidth))
                m_model.tabWidth = *tab;
            break;
        case kCmdViewCycle:
            cycleDialog();
            break;
        case kCmdViewAddressSearch:
            addressSearch();
            break;
        case kCmdViewSource:
            viewSource();
            break;
        case kCmdModeBus:
            m_model.selectPresentation(kTraceBus);
            break;
        case kCmdModeDisasm:
            m_model.selectPresentation(kTraceDisasm);
            break;
        case kCmdModeSource:
            m_model.selectPresentation(kTraceSource);
            break;
        case kCmdLayoutLine:
            m_model.toggleLayout(0);
            break;
        case kCmdLayoutAddress:
            m_model.toggleLayout(1);
            break;
        case kCmdTraceForward:
            m_model.forward = true;
            break;
        case kCmdTraceBackward:
            m_model.forward = false;
            break;
        case kCmdTraceStep:
            if (!m_model.step()) showError();
            break;
        case kCmdTraceCome:
            // Come runs through runSearch like the address search, so the STOP button ends it too.
            if (!runSearch(
                    [this](const TraceModel::StopCheck& stop) { return m_model.come(stop); }))
                showError();
            break;
        case kCmdFind:
            openFind();
            break;
        default:
            break;
    }
    refresh();
}

// --- Coverage window -------------------------------------------------------------------

CoverageWindow::CoverageWindow(Workbench& bench, const WindowKindRow& row)
    : DebugWindow(bench, row), m_model(bench.document) {
    m_view = new RowView;
    setContent(m_view);
    // Rows start at m_model.top and stop at the last area or when the page is full; the selected
    // area is drawn inverted.
    m_view->setProvider([this](int rows) {
        std::vector<RowCells> out;
        const std::size_t count = coverageAreas().size();
        for (std::size_t i = m_model.top; i < count && out.size() < static_cast<std::size_t>(rows);
             ++i) {
            RowCell cell{qs(m_model.areaLine(i))};
            cell.inverted = static_cast<int>(i) == m_model.selected;
            out.push_back({cell});
        }
        return out;
    });
    connect(m_view, &RowView::scrolledTo, this, [this](long top) {
        const long count = static_cast<long>(coverageAreas().size());
        // The top stays within 0 to count - 1; with no areas, max(0, -1) keeps it at 0.
        m_model.top = static_cast<std::size_t>(std::clamp(top, 0L, std::max(0L, count - 1)));
        refresh();
    });
    connect(m_view, &RowView::scrolledBy, this, [this](long rows) {
        const long count = static_cast<long>(coverageAreas().size());
        const long top = static_cast<long>(m_model.top) + rows;
        m_model.top = static_cast<std::size_t>(std::clamp(top, 0L, std::max(0L, count - 1)));
        refresh();
    });
    connect(m_view, &RowView::pressed, this, [this](int r, int) {
        // A press on a row past the last area leaves the selection unchanged.
        const long index = static_cast<long>(m_model.top) + r;
        if (r >= 0 && index < static_cast<long>(coverageAreas().size())) {
            m_model.selected = static_cast<int>(index);
            refresh();
        }
    });
    connect(m_view, &RowView::doubleClicked, this, [this](int r, int) {
        const long index = static_cast<long>(m_model.top) + r;
        if (r >= 0 && index < static_cast<long>(coverageAreas().size()))
            openSource(static_cast<int>(index));
    });

    QMenu* option = menu();
    const struct {
        int32_t id;
        const char* text;
        const char* tool;
    } commands[] = {
        {kCmdFont, "&Font...", nullptr},
        {kCmdCoverageRefresh, "&Refresh", "Refresh"},
        {kCmdCoverageClear, "&Clear", "Clear"},
        {kCmdCoverageAdd, "&Add...", "Add"},
        {kCmdCoverageDel, "&Del", "Del"},
        {kCmdLayoutAddress, "Layout: A&ddress Area", nullptr},
    };
    for (const auto& c : commands) {
        QAction* action = addCommand(c.id, QString::fromUtf8(c.text));
        if (c.tool) action->setIconText(QString::fromUtf8(c.tool));
        option->addAction(action);
        const int32_t id = c.id;
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    }
    // Only Layout: Address Area is checkable. Its state is the static
    // CoverageWindowModel::addressColumn, one value for every Coverage window.
    command(kCmdLayoutAddress)->setCheckable(true);
    connect(option, &QMenu::aboutToShow, this, &CoverageWindow::updateCommands);
    buildToolBar();

    QFont font = defaultFont();
    if (m_bench.resume) {
        // When resuming, the areas are restored under the kind's key stem and this window's
        // instance number, the same pair saveViewSettings writes; a fresh window computes them
        // instead.
        m_model.restore(row.keyStem,
                        m_bench.registry.instanceNumber(reinterpret_cast<WindowHandle>(this)));
        font = savedFont(resumeKey());
    } else {
        m_model.recompute();
    }
    applyFont(font);
    m_bench.document.addView(this);
    refresh();
}

CoverageWindow::~CoverageWindow() {
    m_bench.document.removeView(this);
}

void CoverageWindow::saveViewSettings(const std::string& key) {
    // The areas are saved through the model under key stem and instance number; only the font is
    // written under key.
    m_model.save(row().keyStem,
                 m_bench.registry.instanceNumber(reinterpret_cast<WindowHandle>(this)));
    platform::settings().writeString("Resume", key + "Font", fontSetting(m_font));
}

void CoverageWindow::closeEvent(QCloseEvent* event) {
    // The areas and the font are written on every close, not only with the layout.
    if (!m_bench.layout.saving()) saveViewSettings(resumeKey());
    DebugWindow::closeEvent(event);
}

void CoverageWindow::applyFont(const QFont& font) {
    m_font = font;
    m_view->setFont(font);
}

void CoverageWindow::refresh() {
    m_view->setHeader({{{qs(m_model.headerLine())}}, {{qs(m_model.titleLine())}}});
    m_view->setRange(coverageAreas().size(), m_model.top);
    m_view->refresh();
    updateCommands();
}

void CoverageWindow::updateCommands() {
    // Refresh, Clear and Add need the target not running and no script busy; Del also needs a
    // selected area.
    const bool stopped = m_bench.document.runState() != KORVO_RUNNING && !m_bench.scriptBusy;
    for (int32_t id : {kCmdCoverageRefresh, kCmdCoverageClear, kCmdCoverageAdd})
        if (QAction* a = command(id)) a->setEnabled(stopped);
    if (QAction* a = command(kCmdCoverageDel)) a->setEnabled(stopped && m_model.selected >= 0);
    if (QAction* a = command(kCmdLayoutAddress))
        a->setChecked(CoverageWindowModel::addressColumn());
}

void CoverageWindow::onUpdate(int32_t code) {
    if (code == command::kUpdateFont) {
        applyFont(defaultFont());
        refresh();
        return;
    }
    if (m_model.onUpdate(code)) refresh();
}

void CoverageWindow::addDialog() {
    // Add is refused with the document's error when the model says it cannot add.
    if (!m_model.canAdd()) {
        m_bench.document.ShowError();
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("ADD"));
    auto* grid = new QGridLayout(&dialog);
    grid->addWidget(new QLabel(QStringLiteral("Coverage  Area  Address")), 0, 0, 1, 2);
    auto* start = new QLineEdit(qs(m_model.addStartText()));
    auto* end = new QLineEdit(qs(m_model.addEndText()));
    grid->addWidget(new QLabel(QStringLiteral("Start Address")), 1, 0);
    grid->addWidget(start, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("End  Address")), 2, 0);
    grid->addWidget(end, 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 3, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // The model checks both addresses. A result of 0 accepts and closes the dialog; otherwise
        // the dialog stays open and beeps, with the focus on the start field for 1 and on the end
        // field for any other value.
        const int field =
            m_model.add(start->text().trimmed().toStdString(), end->text().trimmed().toStdString());
        if (field == 0) {
            dialog.accept();
            return;
        }
        (field == 1 ? start : end)->setFocus();
        m_bench.document.Beep();
    });
    // exec blocks until accept or reject, and the reference captures in the handler depend on the
    // dialog and fields on this stack frame living that long.
    dialog.exec();
}

void CoverageWindow::openSource(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= coverageAreas().size()) return;
    // The area is selected and drawn before the source checks, so the selection shows even when no
    // source can be opened.
    m_model.selected = index;
    refresh();
    // xdb_err is kept across LOAD_ChkSrcInfo so that the check leaves the engine's error state as
    // it was.
    const int32_t saved = xdb_err;
    const bool lines = LOAD_ChkSrcInfo() == 1;
    xdb_err = saved;
    if (!lines) {
        m_bench.document.ShowErrorCode(kErrNoSourceLines);
        return;
    }
    QMdiArea* area = mdiArea();
    if (area == nullptr) return;
    bool found = false;
    // An existing Coverage Source window is activated and reused, and no new one is made.
    for (QMdiSubWindow* w : area->subWindowList()) {
        if (auto* source = qobject_cast<CoverageSourceWindow*>(w)) {
            area->setActiveSubWindow(source);
            found = true;
        }
    }
    if (!found) {
        if (const WindowKindRow* sourceRow = findKind(kCoverageSourceWindow)) {
            DebugWindow* window = makeWindow(m_bench, *sourceRow);
            area->addSubWindow(window);
            // A new window takes two thirds of the MDI area, at least 320 by 240, and is moved
            // under the Coverage window, clamped to end inside the area. With this window's bottom
            // at 300, an area 600 high and a new window 400 high, it goes to y 200.
            window->resize(std::max(320, area->width() * 2 / 3),
                           std::max(240, area->height() * 2 / 3));
            // Below the Coverage window, so that the list stays in sight.
            window->move(0, std::max(0, std::min(geometry().bottom() + 1,
                                                 area->height() - window->height())));
            window->show();
            area->setActiveSubWindow(window);
        }
    }
    // The area start is written to coverageAreaHint before the broadcast because
    // CoverageSourceWindow::onUpdate reads it there to show that area.
    coverageAreaHint() =
        static_cast<int32_t>(coverageAreas()[static_cast<std::size_t>(index)].start);
    m_bench.document.Broadcast(command::kUpdateCoverageArea);
}

void CoverageWindow::runCommand(int32_t id) {
    switch (id) {
        case kCmdFont:
            if (const auto font = askFixedFont(this, m_font)) applyFont(*font);
            break;
        case kCmdCoverageRefresh:
            m_model.recompute();
            break;
        case kCmdCoverageClear:
            if (!m_model.clear()) m_bench.document.ShowError();
            break;
        case kCmdCoverageAdd:
            addDialog();
            break;
        case kCmdCoverageDel:
            m_model.removeSelected();
            break;
        case kCmdLayoutAddress:
            // Flipping addressColumn changes the layout every Coverage window shows.
            CoverageWindowModel::addressColumn() = !CoverageWindowModel::addressColumn();
            break;
        default:
            break;
    }
    refresh();
}

// --- Coverage Source window --------------------------------------------------------------

CoverageSourceWindow::CoverageSourceWindow(Workbench& bench, const WindowKindRow& row)
    : DebugWindow(bench, row), m_model(bench.document) {
    m_view = new RowView;
    setContent(m_view);
    applyFont(defaultFont());
    m_model.tabWidth = tabSetting();
    m_view->setProvider([this](int rows) {
        std::vector<RowCells> out;
        // m_top counts rows from 0, while the model is asked from line m_top + 1, for as many
        // lines as the view shows.
        for (const CoverageSourceRow& r :
             m_model.rows(m_top + 1, static_cast<std::size_t>(std::max(rows, 0)))) {
            QColor fg;
            QColor bg;
            if (r.colour == CoverageColour::Executed) {
                fg = kExecutedText;
                bg = kExecutedBack;
            } else if (r.colour == CoverageColour::NotExecuted) {
                fg = kUnexecutedText;
                bg = kUnexecutedBack;
            }
            RowCells cells;
            if (m_model.showLine) cells.push_back({qs(r.line), 7, fg, bg});
            if (m_model.showAddressColumn) cells.push_back({qs(r.address), 10, fg, bg});
            cells.push_back({qs(r.text), 0, fg, bg});
            out.push_back(std::move(cells));
        }
        return out;
    });
    const auto scrollTo = [this](long top) {
        const long count = static_cast<long>(m_model.lineCount());
        const long page = m_view->pageRows();
        // The top is clamped so that the last page stays full: 100 lines at 30 per page allow tops
        // 0 to 70, and fewer lines than a page keep it at 0.
        m_top = static_cast<std::size_t>(std::clamp(top, 0L, std::max(0L, count - page)));
        refresh();
    };
    connect(m_view, &RowView::scrolledTo, this, scrollTo);
    connect(m_view, &RowView::scrolledBy, this,
            [this, scrollTo](long rows) { scrollTo(static_cast<long>(m_top) + rows); });

    QMenu* option = menu();
    const struct {
        int32_t id;
        const char* text;
    } commands[] = {
        {kCmdFont, "&Font..."},
        {kCmdTab, "&TAB..."},
        {kCmdLayoutLine, "Layout: &Line Area"},
        {kCmdLayoutAddress, "Layout: A&ddress Area"},
    };
    for (const auto& c : commands) {
        QAction* action = addCommand(c.id, QString::fromUtf8(c.text));
        option->addAction(action);
        const int32_t id = c.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // One handler serves every action and tests the id; each ends with a refresh, which
            // also sets the two layout checkmarks.
            if (id == kCmdFont) {
                if (const auto font = askFixedFont(this, m_font)) applyFont(*font);
            }
            if (id == kCmdTab) {
                if (const auto tab = askTabWidth(this, m_bench.document, m_model.tabWidth))
                    m_model.tabWidth = *tab;
            }
            if (id == kCmdLayoutLine) m_model.showLine = !m_model.showLine;
            if (id == kCmdLayoutAddress) m_model.showAddressColumn = !m_model.showAddressColumn;
            refresh();
        });
    }
    command(kCmdLayoutLine)->setCheckable(true);
    command(kCmdLayoutAddress)->setCheckable(true);
    m_bench.document.addView(this);
    refresh();
}

CoverageSourceWindow::~CoverageSourceWindow() {
    m_bench.document.removeView(this);
}

void CoverageSourceWindow::applyFont(const QFont& font) {
    m_font = font;
    m_view->setFont(font);
}

void CoverageSourceWindow::refresh() {
    RowCells header;
    // The header uses the same optional Line (7) and Address (10) widths as the rows.
    if (m_model.showLine) header.push_back({QStringLiteral("Line"), 7});
    if (m_model.showAddressColumn) header.push_back({QStringLiteral("Address"), 10});
    header.push_back({QStringLiteral("Source")});
    m_view->setHeader({header});
    m_view->setRange(m_model.lineCount(), m_top);
    m_view->refresh();
    command(kCmdLayoutLine)->setChecked(m_model.showLine);
    command(kCmdLayoutAddress)->setChecked(m_model.showAddressColumn);
}

void CoverageSourceWindow::onUpdate(int32_t code) {
    switch (code) {
        // Both the start and the end of a load close the window.
        case command::kUpdateLoadEnded:
        case command::kUpdateLoadBegins:
            // Closed after the broadcast has finished with the list of views.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
            return;
        case command::kUpdateCoverageCleared: {
            // On cleared coverage, IN2_Get_cv_base is called with xdb_err kept as it was, and the
            // lines are drawn again.
            const int32_t saved = xdb_err;
            int32_t base = 0;
            IN2_Get_cv_base(&base);
            xdb_err = saved;
            refresh();
            return;
        }
        case command::kUpdateTabWidth: {
            const int tab = tabSetting();
            // Only a changed tab width redraws.
            if (tab != m_model.tabWidth) {
                m_model.tabWidth = tab;
                refresh();
            }
            return;
        }
        case command::kUpdateCoverageArea: {
            const int32_t address = coverageAreaHint();
            // A negative hint only redraws. An address with no source line beeps, and an
            // unreadable file closes the window through the queue, as a load does.
            if (address < 0) {
                refresh();
                return;
            }
            switch (m_model.showAddress(address)) {
                case CoverageSourceModel::Shown::NoLine:
                    m_bench.document.Beep();
                    return;
                case CoverageSourceModel::Shown::Unreadable:
                    QMetaObject::invokeMethod(
                        this, [this] { close(); }, Qt::QueuedConnection);
                    return;
                case CoverageSourceModel::Shown::File:
                    break;
            }
            const long line = m_model.focusLine();
            m_top = static_cast<std::size_t>(std::max(0L, line - 1 - m_view->pageRows() / 2));
            refresh();
            return;
        }
        case command::kUpdateRunStarted:
        case command::kUpdateRunStopped:
        case command::kUpdateReset:
        case command::kUpdateStepped:
        case command::kUpdateSteppedOver:
        case command::kUpdateReturned:
            // Run, reset, step and return updates only redraw the lines.
            refresh();
            return;
        case command::kUpdateFont:
            applyFont(defaultFont());
            refresh();
            return;
        default:
            return;
    }
}

}  // namespace korvo::windows
