#include "windows/analysiswindows.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "windows/windowfactory.h"

namespace korvo::windows {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

int tabSetting() {
    const int tab = platform::settings().getInt("INIT", "TAB", 8);
    return tab >= 1 && tab <= 32 ? tab : 8;
}

// The "TAB" dialog (1 to 32); nullopt when cancelled.
std::optional<int> askTab(QWidget* parent, int current) {
    bool ok = false;
    const int tab = QInputDialog::getInt(parent, QStringLiteral("TAB"), QStringLiteral("TAB:"),
                                         current, 1, 32, 1, &ok);
    return ok ? std::optional<int>(tab) : std::nullopt;
}

void chooseFont(QWidget* parent, RowView* view) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, view->font(), parent, QStringLiteral("Font"),
                                            QFontDialog::MonospacedFonts);
    if (ok) view->setFont(font);
}

const QColor kExecutedText(0, 0, 255);
const QColor kExecutedBack(0, 255, 255);
const QColor kUnexecutedText(0, 0, 0);
const QColor kUnexecutedBack(200, 200, 200);

}  // namespace

// --- Trace window ----------------------------------------------------------------------

TraceWindow::TraceWindow(Workbench& bench, const WindowKindRow& row)
    : DebugWindow(bench, row), m_model(bench.document) {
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

    m_view->setProvider([this](int rows) {
        m_model.pageRows = rows;
        std::vector<RowCells> out;
        for (const TraceRow& r : m_model.rows()) out.push_back(cells(r));
        return out;
    });
    connect(m_view, &RowView::scrolledTo, this, [this](long top) {
        m_model.scrollTo(static_cast<std::size_t>(std::max(0L, top)));
        refresh();
    });
    connect(m_view, &RowView::scrolledBy, this, [this](long rows) {
        m_model.scrollBy(rows);
        refresh();
    });
    connect(m_view, &RowView::horizontalBy, this, [this](int n) {
        const std::size_t i = m_model.presentation() == kTraceBus      ? 0
                              : m_model.presentation() == kTraceDisasm ? 1
                                                                       : 2;
        m_model.offsets[i] = std::clamp(m_model.offsets[i] + n, 0, 256);
        refresh();
    });
    connect(m_view, &RowView::resized, this, [this] {
        m_model.pageRows = m_view->pageRows();
        refresh();
    });
    connect(m_view, &RowView::pressed, this, [this](int r, int column) {
        if (m_model.presentation() != kTraceSource || r < 0) return;
        const int layoutBits = m_model.layoutSrc();
        const int sourceColumn = ((layoutBits & 1) ? 7 : 0) + ((layoutBits & 2) ? 10 : 0) + 5;
        if (column < sourceColumn) return;
        m_model.setCursorLine(m_model.topLine() + r);
        updateCommands();
    });
    connect(m_view, &RowView::doubleClicked, this, [this](int, int column) {
        const int32_t p = m_model.presentation();
        if (p == kTraceBus) {
            const int labelEnd = 8 + (m_model.labelShown ? m_model.labelWidth : 0);
            if (column < 8)
                cycleDialog();
            else if (column >= labelEnd && column < labelEnd + 8)
                addressSearch();
        } else if (p == kTraceDisasm) {
            if (column < 12)
                cycleDialog();
            else if (column < 20)
                addressSearch();
        } else {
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
    if (m_bench.resume) {
        m_model.applyViewSettings(
            platform::settings().getString("Resume", resumeKey() + "View", ""));
    }
    m_bench.document.addView(this);
    m_model.pageRows = m_view->pageRows();
    onUpdate(command::kUpdateTraceEnded);
}

TraceWindow::~TraceWindow() {
    m_bench.document.removeView(this);
}

QLabel* TraceWindow::statusPane(int index) const {
    return index >= 0 && index < 12 ? m_panes[static_cast<std::size_t>(index)] : nullptr;
}

void TraceWindow::saveViewSettings(const std::string& key) {
    platform::settings().writeString("Resume", key + "View", m_model.viewSettings());
}

RowCells TraceWindow::cells(const TraceRow& r) const {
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
    out.push_back({qs(r.text)});
    return out;
}

void TraceWindow::layoutHeader() {
    switch (m_model.presentation()) {
        case kTraceBus: {
            RowCells header{{QStringLiteral("Cycle"), 8}};
            if (m_model.labelShown) header.push_back({QStringLiteral("Label"), m_model.labelWidth});
            header.push_back({qs(m_model.busTitle())});
            m_view->setHeader({header});
            break;
        }
        case kTraceDisasm:
            m_view->setHeader({{{QString::fromUtf8(TraceModel::disasmTitle())}}});
            break;
        default: {
            RowCells header;
            const int bits = m_model.layoutSrc();
            if (bits & 1) header.push_back({QStringLiteral("Line"), 7});
            if (bits & 2) header.push_back({QStringLiteral("Address"), 10});
            header.push_back({QStringLiteral("Now"), 5});
            header.push_back({QStringLiteral("Source")});
            m_view->setHeader({header});
            break;
        }
    }
}

void TraceWindow::refresh() {
    layoutHeader();
    m_view->setRange(m_model.rowCount(), m_model.topRow());
    const auto panes = m_model.statusPanes();
    for (std::size_t i = 0; i < panes.size(); ++i) m_panes[i]->setText(qs(panes[i]));
    m_statusBar->show();
    m_view->refresh();
    updateCommands();
}

void TraceWindow::onUpdate(int32_t code) {
    if (code == command::kUpdateFont) {
        m_view->setFont(m_view->font());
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
    const bool present = m_model.present();
    const bool source = m_model.presentation() == kTraceSource;
    const auto set = [this](int32_t id, bool enabled, bool checked = false) {
        if (QAction* a = command(id)) {
            a->setEnabled(enabled);
            if (a->isCheckable()) a->setChecked(checked);
        }
    };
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
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Cycle"), QStringLiteral("Enter Cycle:"),
                              QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    if (!m_model.gotoCycle(text.trimmed().toStdString())) showError();
    refresh();
}

void TraceWindow::addressSearch() {
    if (!m_model.present()) return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Address Search"));
    auto* grid = new QGridLayout(&dialog);
    auto* address = new QLineEdit;
    auto* forward = new QRadioButton(QStringLiteral("Forward"));
    auto* backward = new QRadioButton(QStringLiteral("Backward"));
    (m_searchForward ? forward : backward)->setChecked(true);
    grid->addWidget(new QLabel(QStringLiteral("Address:")), 0, 0);
    grid->addWidget(address, 0, 1, 1, 2);
    grid->addWidget(forward, 1, 1);
    grid->addWidget(backward, 1, 2);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Find Next"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    grid->addWidget(buttons, 2, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        m_searchForward = forward->isChecked();
        m_panes[7]->clear();
        if (!m_model.searchAddress(address->text().trimmed().toStdString(), m_searchForward))
            showError();
        refresh();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
}

void TraceWindow::runCommand(int32_t id) {
    switch (id) {
        case kCmdFont:
            chooseFont(this, m_view);
            break;
        case kCmdTab:
            if (const auto tab = askTab(this, m_model.tabWidth)) m_model.tabWidth = *tab;
            break;
        case kCmdViewCycle:
            cycleDialog();
            break;
        case kCmdViewAddressSearch:
            addressSearch();
            break;
        case kCmdViewSource: {
            QStringList names;
            for (const char* n = LOAD_GetSRCname(LOAD_SRC_FIRST); n != nullptr;
                 n = LOAD_GetSRCname(LOAD_SRC_NEXT))
                names << QString::fromUtf8(n);
            bool ok = false;
            const QString name = QInputDialog::getItem(
                this, QStringLiteral("Source"), QStringLiteral("File:"), names, 0, false, &ok);
            if (ok && !m_model.showSourceFile(name.toStdString())) {
                m_bench.document.ShowErrorText(10027, name.toStdString());
            }
            break;
        }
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
            if (!m_model.come()) showError();
            break;
        case kCmdFind: {
            bool ok = false;
            const QString text =
                QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("Find what:"),
                                      QLineEdit::Normal, QString(), &ok);
            if (ok && !m_model.find(text.toStdString())) showError();
            break;
        }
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
    command(kCmdLayoutAddress)->setCheckable(true);
    connect(option, &QMenu::aboutToShow, this, &CoverageWindow::updateCommands);
    buildToolBar();

    if (m_bench.resume) {
        m_model.restore(row.keyStem,
                        m_bench.registry.instanceNumber(reinterpret_cast<WindowHandle>(this)));
    } else {
        m_model.recompute();
    }
    m_bench.document.addView(this);
    refresh();
}

CoverageWindow::~CoverageWindow() {
    m_bench.document.removeView(this);
}

void CoverageWindow::saveViewSettings(const std::string&) {
    m_model.save(row().keyStem,
                 m_bench.registry.instanceNumber(reinterpret_cast<WindowHandle>(this)));
}

void CoverageWindow::refresh() {
    m_view->setHeader({{{qs(m_model.headerLine())}}, {{qs(m_model.titleLine())}}});
    m_view->setRange(coverageAreas().size(), m_model.top);
    m_view->refresh();
    updateCommands();
}

void CoverageWindow::updateCommands() {
    const bool stopped = m_bench.document.runState() != KORVO_RUNNING && !m_bench.scriptBusy;
    for (int32_t id : {kCmdCoverageRefresh, kCmdCoverageClear, kCmdCoverageAdd})
        if (QAction* a = command(id)) a->setEnabled(stopped);
    if (QAction* a = command(kCmdCoverageDel)) a->setEnabled(stopped && m_model.selected >= 0);
    if (QAction* a = command(kCmdLayoutAddress))
        a->setChecked(CoverageWindowModel::addressColumn());
}

void CoverageWindow::onUpdate(int32_t code) {
    if (m_model.onUpdate(code)) refresh();
}

void CoverageWindow::addDialog() {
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
        const int field =
            m_model.add(start->text().trimmed().toStdString(), end->text().trimmed().toStdString());
        if (field == 0) {
            dialog.accept();
            return;
        }
        (field == 1 ? start : end)->setFocus();
        m_bench.document.Beep();
    });
    dialog.exec();
}

void CoverageWindow::openSource(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= coverageAreas().size()) return;
    m_model.selected = index;
    refresh();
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
            window->resize(std::max(320, area->width() * 2 / 3),
                           std::max(240, area->height() * 2 / 3));
            // Below the Coverage window, so that the list stays in sight.
            window->move(0, std::max(0, std::min(geometry().bottom() + 1,
                                                 area->height() - window->height())));
            window->show();
            area->setActiveSubWindow(window);
        }
    }
    coverageAreaHint() =
        static_cast<int32_t>(coverageAreas()[static_cast<std::size_t>(index)].start);
    m_bench.document.Broadcast(command::kUpdateCoverageArea);
}

void CoverageWindow::runCommand(int32_t id) {
    switch (id) {
        case kCmdFont:
            chooseFont(this, m_view);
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
    m_model.tabWidth = tabSetting();
    m_view->setProvider([this](int rows) {
        std::vector<RowCells> out;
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
            if (id == kCmdFont) chooseFont(this, m_view);
            if (id == kCmdTab) {
                if (const auto tab = askTab(this, m_model.tabWidth)) m_model.tabWidth = *tab;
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

void CoverageSourceWindow::refresh() {
    RowCells header;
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
        case command::kUpdateLoadEnded:
        case command::kUpdateLoadBegins:
            // Closed after the broadcast has finished with the list of views.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
            return;
        case command::kUpdateCoverageCleared: {
            const int32_t saved = xdb_err;
            int32_t base = 0;
            IN2_Get_cv_base(&base);
            xdb_err = saved;
            refresh();
            return;
        }
        case command::kUpdateTabWidth: {
            const int tab = tabSetting();
            if (tab != m_model.tabWidth) {
                m_model.tabWidth = tab;
                refresh();
            }
            return;
        }
        case command::kUpdateCoverageArea: {
            const int32_t address = coverageAreaHint();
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
        case command::kUpdateFont:
            refresh();
            return;
        default:
            return;
    }
}

}  // namespace korvo::windows
