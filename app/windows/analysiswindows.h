#pragma once
// The analysis windows as thin views over their models: the Trace window
// (windows/model/tracewindow.h) and the Coverage and Coverage Source windows
// (windows/model/coveragewindows.h). Each reacts to the document's update codes.

#include <QPointer>

#include <array>
#include <cstdint>

#include "command/document.h"
#include "windows/debugwindow.h"
#include "windows/model/coveragewindows.h"
#include "windows/model/tracewindow.h"
#include "windows/rowview.h"

class QLabel;

namespace korvo::windows {

// Commands of the analysis windows' "&Option" menus.
enum AnalysisCommand : int32_t {
    kCmdFont = 2000,
    kCmdTab = 2001,
    kCmdViewSource = 2002,
    kCmdModeSource = 2100,
    kCmdModeDisasm = 2101,
    kCmdLayoutLine = 2102,
    kCmdLayoutAddress = 2103,
    kCmdCoverageRefresh = 4000,
    kCmdCoverageClear = 4001,
    kCmdCoverageAdd = 4002,
    kCmdCoverageDel = 4003,
    kCmdViewCycle = 9900,
    kCmdViewAddressSearch = 9901,
    kCmdModeBus = 32799,
    kCmdTraceForward = 32802,
    kCmdTraceBackward = 32803,
    kCmdTraceStep = 32804,
    kCmdTraceCome = 32805,
    kCmdFind = 57636,
};

class TraceWindow : public DebugWindow, public command::UpdateListener {
    Q_OBJECT
public:
    TraceWindow(Workbench& bench, const WindowKindRow& row);
    ~TraceWindow() override;
    TraceModel& model() { return m_model; }
    RowView* view() const { return m_view; }
    QLabel* statusPane(int index) const;
    void runCommand(int32_t id);
    void onUpdate(int32_t code) override;
    void updateCommands() override;
    // The view follows the model (range, top, rows, status bar).
    void refresh();

protected:
    void saveViewSettings(const std::string& key) override;

private:
    void layoutHeader();
    void showError();
    void cycleDialog();
    void addressSearch();
    RowCells cells(const TraceRow& row) const;
    TraceModel m_model;
    RowView* m_view = nullptr;
    QWidget* m_statusBar = nullptr;
    std::array<QLabel*, 12> m_panes{};
    bool m_searchForward = false;
};

class CoverageWindow : public DebugWindow, public command::UpdateListener {
    Q_OBJECT
public:
    CoverageWindow(Workbench& bench, const WindowKindRow& row);
    ~CoverageWindow() override;
    CoverageWindowModel& model() { return m_model; }
    RowView* view() const { return m_view; }
    void runCommand(int32_t id);
    // A double click on area index: selects it and shows its source.
    void openSource(int index);
    void onUpdate(int32_t code) override;
    void updateCommands() override;
    void refresh();

protected:
    void saveViewSettings(const std::string& key) override;

private:
    void addDialog();
    CoverageWindowModel m_model;
    RowView* m_view = nullptr;
};

class CoverageSourceWindow : public DebugWindow, public command::UpdateListener {
    Q_OBJECT
public:
    CoverageSourceWindow(Workbench& bench, const WindowKindRow& row);
    ~CoverageSourceWindow() override;
    CoverageSourceModel& model() { return m_model; }
    RowView* view() const { return m_view; }
    void onUpdate(int32_t code) override;
    void refresh();

private:
    CoverageSourceModel m_model;
    RowView* m_view = nullptr;
    std::size_t m_top = 0;
};

}  // namespace korvo::windows
