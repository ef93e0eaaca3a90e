#pragma once
// The Script window: the command language's console. An output pane shows what commands
// print (the session's output view while the window exists), the command entry takes
// typed lines, and the history pane shows the history of typed commands or, while a
// script is open, its listing with the current line inverted. The text rules are those of
// windows/model/scriptlines.h; this file holds the widgets.

#include <QAbstractScrollArea>
#include <QFont>
#include <QLineEdit>
#include <QPointer>

#include <string>
#include <vector>

#include "command/outputsink.h"
#include "windows/debugwindow.h"
#include "windows/model/scriptlines.h"

class QLabel;
class QSplitter;

namespace korvo::dialogs {
class RunningScriptBox;
}

namespace korvo::windows {

class ScriptWindow;

// A pane of uniform text rows that paints only the visible ones.
class TextPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr);
    void setPaneFont(const QFont& font);
    int lineHeight() const { return m_lineHeight; }
    // Scrolls on the next repaint so that the last row (or the marked row) is visible.
    void follow() { m_follow = true; viewport()->update(); }
    void clearFollow() { m_follow = false; }
    int firstVisible() const;
    int visibleRows() const;

signals:
    void tabPressed();

protected:
    virtual int rowCount() const = 0;
    virtual int widestRow() const = 0;
    virtual QString rowText(int row) const = 0;
    virtual bool rowInverted(int /*row*/) const { return false; }
    // The row a follow scrolls to; -1 is the end.
    virtual int followRow() const { return -1; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    void updateScrollBars();

private:
    int m_lineHeight = 16;
    int m_charWidth = 8;
    bool m_follow = false;
};

class OutputPane : public TextPane {
    Q_OBJECT
public:
    explicit OutputPane(OutputLines& lines, QWidget* parent = nullptr)
        : TextPane(parent), m_lines(lines) {}

protected:
    int rowCount() const override { return static_cast<int>(m_lines.size()); }
    int widestRow() const override { return static_cast<int>(m_lines.widest()); }
    QString rowText(int row) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    OutputLines& m_lines;
};

class HistoryPane : public TextPane {
    Q_OBJECT
public:
    HistoryPane(ScriptWindow& window, QWidget* parent = nullptr)
        : TextPane(parent), m_window(window) {}

protected:
    int rowCount() const override;
    int widestRow() const override;
    QString rowText(int row) const override;
    bool rowInverted(int row) const override;
    int followRow() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rowAt(const QPoint& pos) const;
    ScriptWindow& m_window;
};

// The single-line command entry: Enter runs the line, Esc empties it, Tab moves on.
class CommandEntry : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
signals:
    void enterPressed();
    void tabPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
};

class ScriptWindow : public DebugWindow, public command::OutputSink {
    Q_OBJECT
public:
    // Frame commands of the window's "&Option" menu and tool bar.
    enum Command : int32_t {
        kFont = 2000,
        kOpen = 2800,
        kRun = 2801,
        kStop = 2802,
        kStep = 2803,
        kClose = 2804,
        kViewSave = 2805,
        kViewClear = 2308,
        kLogOn = 2806,
        kLogOff = 2807,
    };

    ScriptWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent = nullptr);
    ~ScriptWindow() override;

    // command::OutputSink: appends to the output pane.
    void write(std::string_view text) override;

    // Runs a typed line as the Enter key does.
    void enterCommand();
    // Opens a script (as Open does after its file dialog): its listing is shown.
    bool openScript(const QString& path);
    // Runs the open scripts to their end (Run); the command entry is hidden meanwhile.
    void runScript();
    void stepScript();
    void stopScript();
    void closeScript();
    void clearOutput();
    // Appends the output lines to a view file (View Save after its file dialog); false
    // when the file cannot be opened (5907, shown) or written.
    bool saveViewTo(const std::string& path);

    bool busy() const { return m_bench.scriptBusy; }
    bool scriptOpen() const { return m_scriptOpen; }
    const OutputLines& output() const { return m_output; }
    const CommandHistory& history() const { return m_history; }
    const std::vector<std::string>& listing() const { return m_listing; }
    int currentLine() const { return m_currentLine; }
    CommandEntry* entry() const { return m_entry; }
    OutputPane* outputPane() const { return m_outputPane; }
    HistoryPane* historyPane() const { return m_historyPane; }
    // Shows or hides the command entry (a script run hides it).
    void showEntry(bool shown);
    // Re-reads the innermost script's position (the listing follows a running script).
    void syncListing();

    // History pane actions.
    void selectHistory(int index);
    void runHistory(int index);

    void updateCommands() override;

protected:
    void saveViewSettings(const std::string& key) override;
    void showEvent(QShowEvent* event) override;

private:
    void beginBusy();
    void endBusy();
    bool executeLine(const std::string& text);
    void loadListingOf(const std::string& path, int32_t line);
    void applyFont(const QFont& font);
    void chooseFont();
    void openDialog();
    void saveView();
    void logOn();
    void logOff();
    void refreshLogField();
    void afterLine();

    OutputLines m_output;
    CommandHistory m_history;
    std::vector<std::string> m_listing;
    int m_currentLine = -1;
    bool m_scriptOpen = false;
    std::string m_listingPath;
    QFont m_font;
    QSplitter* m_splitter = nullptr;
    OutputPane* m_outputPane = nullptr;
    HistoryPane* m_historyPane = nullptr;
    CommandEntry* m_entry = nullptr;
    QLabel* m_entryLabel = nullptr;
    QLineEdit* m_scriptField = nullptr;
    QLineEdit* m_logField = nullptr;
    QPointer<dialogs::RunningScriptBox> m_box;
    bool m_splitRestored = false;
    int m_savedSplit = -1;
};

// The window font of "Resume"/"Font" ("FixedSys,-14,400,0,11" when absent), as a Qt
// fixed-pitch font; and back to the settings form.
QFont fontFromSetting(const std::string& value);
std::string fontSetting(const QFont& font);

}  // namespace korvo::windows
