#pragma once
// The Watch window: a table of watch points painted from windows/model/watchlist.h (columns
// Addr:Bit, Expr, Sz, Rdx, Data; the Address and Size columns optional), with the
// "&Option" commands Font, Watch Add/Bitadd/Set/Del/Del All, Radix and Layout, the Add,
// BitAdd and Set dialogs, the keys and double clicks of the table, and its settings section
// "WatchWindow" written when the window closes. With "Sampling While Running" checked, a
// timer of the "RramSampling" period samples the visible points while the target runs.

#include <QAbstractScrollArea>
#include <QFont>

#include "command/document.h"
#include "windows/debugwindow.h"
#include "windows/model/watchlist.h"

class QTimer;

namespace korvo::windows {

class WatchWindow;

class WatchPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit WatchPane(WatchWindow& window, QWidget* parent = nullptr);
    void setPaneFont(const QFont& font);
    int visibleRows() const;
    int firstRow() const;
    void syncScrollBar();
    // Scrolls so that row is visible.
    void showRow(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Layout {
        WatchList::Column column;
        int x;      // in characters
        int width;  // in characters
    };
    std::vector<Layout> columns() const;
    int rowAt(const QPoint& pos) const;
    WatchWindow& m_window;
    int m_lineHeight = 16;
    int m_charWidth = 8;
};

class WatchWindow : public DebugWindow, public command::UpdateListener {
    Q_OBJECT
public:
    enum Command : int32_t {
        kFont = 2000,
        kLayoutAddress = 2103,
        kRadixBinCmd = 2303,
        kRadixDecCmd = 2304,
        kRadixHexCmd = 2305,
        kAdd = 2500,
        kBitAdd = 2501,
        kSet = 2502,
        kDelete = 2503,
        kDeleteAll = 2504,
        kSampling = 2505,
        kLayoutSize = 32790,
    };

    WatchWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent = nullptr);
    ~WatchWindow() override;

    WatchList& list() { return m_list; }
    WatchPane* pane() const { return m_pane; }
    void runCommand(int32_t id);
    // Reads what the visible rows need and repaints.
    void repaintRows();
    bool targetStopped() const;
    // Whether the sampling timer runs (sampling on and the target running).
    bool sampling() const;

    void onUpdate(int32_t code) override;
    void updateCommands() override;

protected:
    void saveViewSettings(const std::string& key) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyFont(const QFont& font);
    void setDialog();
    // Starts the sampling timer when sampling is on and the target runs, else stops it.
    void updateSampling();
    void sampleTick();

    WatchList m_list;
    WatchPane* m_pane = nullptr;
    QFont m_font;
    QTimer* m_sampler = nullptr;
    bool m_saved = false;
};

}  // namespace korvo::windows
