/*
 * Implements the common MDI child frame that every debug window builds on. The constructor wraps a
 * plain QMainWindow inside the sub-window so a tool bar can sit above the content, and it
 * registers the window with the bench's registry. Move, resize and state-change events keep the
 * last normal rectangle, so a window that is minimised or maximised can still report and save its
 * normal geometry. restorePlacement reads a saved placement from "Resume" and hands it to
 * applyPlacement. During the exit sequence closeEvent saves the placement and the view's keys,
 * then unregisters the window; the destructor unregisters only if closeEvent did not.
 */
#include "windows/debugwindow.h"

#include <korvo/platform/settings.h>

#include <QAction>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>

namespace korvo::windows {

// right and bottom are exclusive edges: left 10 and right 310 give a width of 300.
QRect normalRect(const Placement& p) {
    return QRect(p.left, p.top, p.right - p.left, p.bottom - p.top);
}

// The inverse of normalRect: a rectangle at (10, 20) of 300 by 200 stores right 310 and bottom
// 220.
void setNormalRect(Placement& p, const QRect& rect) {
    p.left = rect.x();
    p.top = rect.y();
    p.right = rect.x() + rect.width();
    p.bottom = rect.y() + rect.height();
}

DebugWindow::DebugWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent)
    : QMdiSubWindow(parent), m_bench(bench), m_row(row) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(row.title));
    m_inner = new QMainWindow;
    // The Qt::Widget flag makes the inner main window an ordinary child, so it can host a tool bar
    // and central widget inside the MDI frame.
    m_inner->setWindowFlags(Qt::Widget);
    setWidget(m_inner);
    m_menu = new QMenu(QStringLiteral("&Option"), this);
    // Paired with registry.removed in closeEvent, or in the destructor when the window is deleted
    // without a close event.
    m_bench.registry.added(reinterpret_cast<WindowHandle>(this), row.kind);
}

DebugWindow::~DebugWindow() {
    // closeEvent has already removed the handle; the flag keeps the removal from happening twice.
    if (!m_unregistered) m_bench.registry.removed(reinterpret_cast<WindowHandle>(this));
}

std::string DebugWindow::resumeKey() {
    return m_bench.registry.resumeKey(reinterpret_cast<WindowHandle>(this));
}

void DebugWindow::setContent(QWidget* content) { m_inner->setCentralWidget(content); }

QAction* DebugWindow::addCommand(int32_t id, const QString& text) {
    auto* action = new QAction(text, this);
    action->setData(id);
    m_commands[id] = action;
    return action;
}

QAction* DebugWindow::command(int32_t id) const {
    const auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

void DebugWindow::buildToolBar() {
    // A row without tool bar ids gets no tool bar, and m_toolBar stays null.
    if (m_row.toolBar.empty()) return;
    m_toolBar = new QToolBar(m_inner);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const int32_t id : m_row.toolBar) {
        // An id of 0 is a separator. Ids without a registered action are skipped, so addCommand
        // must run for every tool bar id before this is called.
        if (id == 0) {
            m_toolBar->addSeparator();
        } else if (QAction* action = command(id)) {
            m_toolBar->addAction(action);
        }
    }
    m_inner->addToolBar(Qt::TopToolBarArea, m_toolBar);
}

Placement DebugWindow::placement() const {
    Placement p;
    // While minimised or maximised, geometry() is the state's geometry, so the remembered normal
    // rectangle is used when one exists.
    QRect normal = m_normal.isValid() ? m_normal : geometry();
    if (isMinimized()) {
        p.showCmd = kShowMinimized;
        p.flags = 1;
    } else if (isMaximized()) {
        p.showCmd = kShowMaximized;
    } else {
        p.showCmd = 1;  // shown normally
        // In the normal state the live geometry is always current, even if m_normal lags behind
        // it.
        normal = geometry();
    }
    setNormalRect(p, normal);
    return p;
}

void DebugWindow::applyPlacement(const Placement& p) {
    const QRect rect = normalRect(p);
    // A zero or negative size leaves the geometry untouched, while the show state is still
    // applied.
    if (rect.width() > 0 && rect.height() > 0) {
        setGeometry(rect);
        m_normal = rect;
    }
    if (p.showCmd == kShowMinimized) {
        // Kept so that the first restore out of the minimised state returns to this rectangle (see
        // changeEvent).
        m_restoreTo = rect;
        showMinimized();
    } else if (p.showCmd == kShowMaximized) {
        // Restored normally; the program maximises the active window once all are back.
        m_bench.maximizeAfterResume = true;
    }
}

void DebugWindow::restorePlacement() {
    if (!m_bench.resume) return;
    const std::string value = platform::settings().getString("Resume", resumeKey(), "");
    if (value.empty()) return;
    if (const std::optional<Placement> p = parsePlacement(value)) applyPlacement(*p);
}

void DebugWindow::rememberNormal() {
    // Only normal, visible geometry is recorded, so the minimised or maximised geometry never
    // overwrites the normal rectangle.
    if (!isMinimized() && !isMaximized() && isVisible()) m_normal = geometry();
}

void DebugWindow::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    rememberNormal();
}

void DebugWindow::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    rememberNormal();
}

void DebugWindow::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    // One-shot: m_restoreTo is cleared before setGeometry, so later restores use the window's own
    // geometry.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && !isMaximized() &&
        m_restoreTo.isValid()) {
        const QRect rect = m_restoreTo;
        m_restoreTo = QRect();
        setGeometry(rect);
    }
}

void DebugWindow::closeEvent(QCloseEvent* event) {
    // Placement and view keys are written only while the layout is saving. Any other close only
    // unregisters the window.
    if (m_bench.layout.saving()) {
        const std::string key = resumeKey();
        platform::settings().writeString("Resume", key, formatPlacement(placement(), false));
        saveViewSettings(key);
        m_bench.layout.windowClosed(m_row.kind);
    }
    m_bench.registry.removed(reinterpret_cast<WindowHandle>(this));
    m_unregistered = true;
    QMdiSubWindow::closeEvent(event);
}

}  // namespace korvo::windows
