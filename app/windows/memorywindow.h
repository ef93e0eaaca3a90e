#pragma once
// The Memory and Dump windows: a pane of uniform rows painted from windows/model/memoryview.h
// (the Dump window sixteen units per row, the Memory window one unit with its symbol), the
// "&Option" menu with Font, View (Scroll Area, Address, Data Pointer, Memory Area, Radix,
// Refresh) and Debug (Set, Fill, Move), the area and radix tool bar buttons, editing in place
// by double click, and the "View" and "Font" keys of "Resume".

#include <QAbstractScrollArea>
#include <QFont>

#include "command/document.h"
#include "windows/debugwindow.h"
#include "windows/model/memoryview.h"

namespace korvo::windows {

class MemoryWindow;

class MemoryPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MemoryPane(MemoryWindow& window, QWidget* parent = nullptr);
    void setPaneFont(const QFont& font);
    int lineHeight() const { return m_lineHeight; }
    int charWidth() const { return m_charWidth; }
    // Follows the model's top and row count.
    void syncScrollBar();
    // The address of the unit under pos, and whether it lies on the address column.
    bool unitAt(const QPoint& pos, uint32_t& address, bool& onAddress) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int addressColumns() const;
    int cellColumns() const;
    MemoryWindow& m_window;
    int m_lineHeight = 16;
    int m_charWidth = 8;
    bool m_syncing = false;
};

class MemoryWindow : public DebugWindow, public command::UpdateListener {
    Q_OBJECT
public:
    enum Command : int32_t {
        kFont = 2000,
        kAddress = 2003,
        kScrollArea = 2005,
        kRefresh = 2307,
        kSet = 2309,
        kFill = 2310,
        kMove = 2311,
        kDataPointer = 32833,
    };

    MemoryWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent = nullptr);
    ~MemoryWindow() override;

    MemoryView& view() { return m_view; }
    MemoryPane* pane() const { return m_pane; }
    // Reads the visible units again and repaints.
    void refresh();
    // The top, the area or the window size changed.
    void topChanged();
    // The commands, as their menu items run them.
    void runCommand(int32_t id);
    // Double click on a unit (opens the Set dialog with its value) or on an address (the
    // Address dialog); beeps while the target runs.
    void editUnit(uint32_t address);
    void editAddress();

    void onUpdate(int32_t code) override;
    void updateCommands() override;
    bool targetStopped() const;

protected:
    void saveViewSettings(const std::string& key) override;

private:
    void applyFont(const QFont& font);
    void chooseFont();
    void fieldDialog(const QString& title, const std::vector<QString>& labels,
                     const std::vector<QString>& initial,
                     std::function<bool(const std::vector<std::string>&)> check);

    MemoryView m_view;
    MemoryPane* m_pane = nullptr;
    QFont m_font;
};

}  // namespace korvo::windows
