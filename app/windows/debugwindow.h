#pragma once
// The common frame of every debug window: an MDI child titled with its kind's frame
// title, with the kind's own tool bar and "&Option" menu, that takes its saved placement
// from "Resume" while the start-up's resume flag is set and, during the exit sequence,
// writes its placement (and, through saveViewSettings, its view's keys) and adds its kind
// to the WindowID list when it closes.

#include <QMdiSubWindow>
#include <QRect>

#include <cstdint>
#include <map>
#include <string>

#include "windows/model/windowregistry.h"
#include "windows/workbench.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace korvo::windows {

class DebugWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    DebugWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent = nullptr);
    ~DebugWindow() override;

    int32_t kind() const { return m_row.kind; }
    const WindowKindRow& row() const { return m_row; }
    // The kind's own popup, inserted into the menu bar while the window is active.
    QMenu* optionMenu() const { return m_menu; }
    // The "Resume" key: key stem and instance number.
    std::string resumeKey();

    // Takes the saved placement when the resume flag is set (called once the window is
    // in its MDI area).
    void restorePlacement();
    // The placement as it would be saved now.
    Placement placement() const;
    void applyPlacement(const Placement& placement);

    // Refreshes the enabled state of the window's commands.
    virtual void updateCommands() {}

protected:
    // The content below the tool bar.
    void setContent(QWidget* content);
    // Registers the command id's action: tool bar buttons are looked up by id.
    QAction* addCommand(int32_t id, const QString& text);
    QAction* command(int32_t id) const;
    // Builds the tool bar of the row from the registered commands.
    void buildToolBar();
    QMenu* menu() const { return m_menu; }

    // The view's own "Resume" keys (key is the window's resume key).
    virtual void saveViewSettings(const std::string& /*key*/) {}

    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

    Workbench& m_bench;

private:
    void rememberNormal();
    const WindowKindRow& m_row;
    QMainWindow* m_inner = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenu* m_menu = nullptr;
    std::map<int32_t, QAction*> m_commands;
    QRect m_normal;                  // the geometry when last neither minimised nor maximised
    QRect m_restoreTo;               // a saved normal rectangle for the first restore
    bool m_unregistered = false;
};

// Qt geometry of an MDI child from a placement's normal rectangle and back.
QRect normalRect(const Placement& placement);
void setNormalRect(Placement& placement, const QRect& rect);

}  // namespace korvo::windows
