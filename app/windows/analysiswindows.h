#pragma once
// The analysis windows as thin views over their models: the Trace window
// (windows/model/tracewindow.h) and the Coverage and Coverage Source windows
// (windows/model/coveragewindows.h). Each reacts to the document's update codes.

#include <QDialog>
#include <QFont>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>

#include "command/document.h"
#include "windows/codewindow.h"
#include "windows/debugwindow.h"
#include "windows/model/coveragewindows.h"
#include "windows/model/tracewindow.h"
#include "windows/rowview.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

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

class TraceWindow;

// The Trace window's modeless "Address Search" dialog: "Address:", the direction and the
// buttons "Find Next" and "Close".
class AddressSearchDialog : public QDialog {
    Q_OBJECT
public:
    AddressSearchDialog(TraceWindow& window, bool forward);
    QLineEdit* field() const { return m_address; }
    QRadioButton* forward() const { return m_forward; }
    QRadioButton* backward() const { return m_backward; }
    QPushButton* findNextButton() const { return m_findNext; }

private:
    QLineEdit* m_address;
    QRadioButton* m_forward;
    QRadioButton* m_backward;
    QPushButton* m_findNext;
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

    // The Address Search dialog while it is open.
    AddressSearchDialog* addressSearchDialog() const { return m_search; }
    // Find Next of the Address Search dialog.
    void findNextAddress();
    // The "Address search" box with its STOP button, shown while Come or Address Search
    // runs; true while one runs.
    QDialog* stopBox() const { return m_stopBox; }
    bool searching() const { return m_searching; }
    QFont viewFont() const { return m_font; }
    // The Find dialog while it is open.
    FindDialog* findDialog() const { return m_find; }

protected:
    void saveViewSettings(const std::string& key) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutHeader();
    void showError();
    void cycleDialog();
    void addressSearch();
    void viewSource();
    void openFind();
    // The Source column's first character (the columns before it as laid out).
    int sourceColumn() const;
    // The presentation's horizontal offset in the model's offsets.
    std::size_t offsetIndex() const;
    void applyFont(const QFont& font);
    // Runs a long search with the STOP box shown and the window's commands held; the
    // search's result (1 also when STOP ended it).
    bool runSearch(const std::function<bool(const TraceModel::StopCheck&)>& search);
    RowCells cells(const TraceRow& row) const;
    TraceModel m_model;
    RowView* m_view = nullptr;
    QWidget* m_statusBar = nullptr;
    std::array<QLabel*, 12> m_panes{};
    QFont m_font;
    bool m_searchForward = false;
    QPointer<AddressSearchDialog> m_search;
    QPointer<FindDialog> m_find;
    QDialog* m_stopBox = nullptr;
    bool m_searching = false;
    bool m_stopRequested = false;
    bool m_closeAfterSearch = false;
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
    QFont viewFont() const { return m_font; }

protected:
    void saveViewSettings(const std::string& key) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addDialog();
    void applyFont(const QFont& font);
    CoverageWindowModel m_model;
    RowView* m_view = nullptr;
    QFont m_font;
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
    QFont viewFont() const { return m_font; }

private:
    void applyFont(const QFont& font);
    CoverageSourceModel m_model;
    RowView* m_view = nullptr;
    std::size_t m_top = 0;
    QFont m_font;
};

}  // namespace korvo::windows
