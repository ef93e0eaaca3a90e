#pragma once
// The code windows: the Program window and the Source windows, one view class over the
// toolkit-free CodeView (windows/model/codeview.h). The pane paints the header and the rows
// the model computes, turns mouse, keyboard, wheel and scroll bar input into the model's
// commands, and lets the user drag the Object code and Label edges in the header. The
// window carries the "&Option" menu, the tool bar, the View, TAB and Find dialogs, and the
// Break and Come commands that the main frame hands to it.
//
// Threading: the user-interface thread only.

#include <QAbstractScrollArea>
#include <QDialog>
#include <QFont>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "windows/debugwindow.h"
#include "windows/edgedrag.h"
#include "windows/model/codeview.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace korvo::windows {

class CodeWindow;

class CodePane : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Pixels between a text cell's left edge and its first character.
    static constexpr int kTextMargin = 2;

    CodePane(CodeWindow& window, CodeView& view, QWidget* parent = nullptr);
    void setPaneFont(const QFont& font);
    int charWidth() const { return m_charWidth; }
    int rowHeight() const { return m_rowHeight; }
    // The program row at a viewport point (-1 for the header or below the rows) and the
    // column there.
    int rowAt(int y) const;
    CodeColumn columnAt(int x) const;
    // The viewport rectangle of a program row's column cell.
    QRect cellRect(int row, CodeColumn column) const;
    void refresh();
    // How often the pane was painted (tests).
    int paints() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int, int) override {}

private:
    void updateRows();
    void updateScrollBars();
    void verticalAction(int action);
    void horizontalAction(int action);
    int textColumns() const;
    // The text column of the character under x.
    int textColumnAt(int x) const;
    // The draggable right edges (Object code and Label, disassembly mode) and their columns.
    std::vector<int> dragEdges(std::vector<CodeColumn>* columns = nullptr) const;
    // The boundary between two characters nearest to x, as a text column (the one after it):
    // a selection runs between the boundaries where the button went down and where it is now.
    int textBoundaryAt(int x) const;
    void extendSelection(const QPoint& p);
    // The edge (Object code or Label) within 2 pixels of x in the header, or Text for none.
    CodeColumn edgeAt(int x) const;

    CodeWindow& m_window;
    CodeView& m_view;
    int m_charWidth = 8;
    int m_rowHeight = 16;
    EdgeDrag m_drag;
    CodeColumn m_dragging = CodeColumn::Text;  // Text: no edge is dragged
    bool m_selecting = false;
    int m_pressBoundary = 0;
    int m_paints = 0;
};

// The modeless "Find" dialog of the code windows and the Trace window: Find Next hands the
// text, the direction and the options to the window's search.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    using Search =
        std::function<void(const std::string& what, bool down, const FindOptions& options)>;
    FindDialog(Search search, QWidget* parent);
    QLineEdit* field() const { return m_what; }
    QCheckBox* matchCase() const { return m_case; }
    QCheckBox* wildCard() const { return m_wild; }
    QRadioButton* up() const { return m_up; }
    void findNext();

private:
    Search m_search;
    QLineEdit* m_what;
    QCheckBox* m_case;
    QCheckBox* m_wild;
    QRadioButton* m_up;
};

class CodeWindow : public DebugWindow, public CodeViewEvents, public command::UpdateListener {
    Q_OBJECT
public:
    enum Command : int32_t {
        kFont = 2000,
        kTab = 2001,
        kViewSource = 2002,
        kViewAddress = 2003,
        kViewPc = 2004,
        kView = 2006,
        kSourceMode = 2100,
        kDisasmMode = 2101,
        kLineArea = 2102,
        kAddressArea = 2103,
        kCodeArea = 2104,
        kModeSwitch = 2900,
        kCopy = 57634,
        kFind = 57636,
    };

    CodeWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent = nullptr);
    ~CodeWindow() override;

    CodeView& view() { return m_view; }
    CodePane* pane() const { return m_pane; }
    FindDialog* findDialog() const { return m_find; }
    bool isProgramWindow() const { return kind() == kProgramWindow; }
    command::Document& document() { return m_bench.document; }
    bool targetRunning() const;

    // Commands of the window (also those the main frame hands over).
    void runCommand(int32_t id);
    void viewAddress();
    void viewSource();
    void chooseView();
    void chooseTab();
    void chooseFont();
    void openFind();
    void copy();
    bool hasCursorLine() const { return m_view.cursorLine().has_value(); }
    void breakAtCursor();
    void come();

    void updateCommands() override;

    // CodeViewEvents
    void beep() override;
    void changed() override;
    void stepBySource(bool bySource) override;
    void closeRequested() override;
    // command::UpdateListener
    void onUpdate(int32_t code) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildCommands();
    void applyFont(const QFont& font);

    CodeView m_view;
    CodePane* m_pane = nullptr;
    QFont m_font;
    QPointer<FindDialog> m_find;
    bool m_closing = false;
};

// The code windows' dialogs, also used by the analysis windows: "TAB" (1 to 32, an
// expression in radix 10; a bad entry is reported and the dialog stays open) and the font
// dialog of fixed-pitch fonts. nullopt when cancelled.
std::optional<int> askTabWidth(QWidget* parent, command::Document& document, int current);
std::optional<QFont> askFixedFont(QWidget* parent, const QFont& current);

}  // namespace korvo::windows
