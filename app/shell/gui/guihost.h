#pragma once
// The windowed program's host: message boxes, input boxes and the progress dialog as Qt
// dialogs, and the message pump that the engine and the command language call between
// units of long work, so that the windows repaint and a Cancel or STOP button is heard.
//
// While the pump runs, the program is inside an engine call or a command: the main frame
// asks pumping() and keeps its own commands (and its status timer) out of the engine.
//
// Threading: the user-interface thread only.

#include <korvo/platform/host.h>

#include <QPointer>
#include <QProgressDialog>

#include <functional>

class QWidget;

namespace korvo::gui {

class GuiHost : public platform::Host {
public:
    // parent: the window that owns the dialogs (nullptr: the active window).
    void setParent(QWidget* parent) { m_parent = parent; }

    platform::Answer messageBox(std::string_view caption, std::string_view text,
                                platform::Buttons buttons, platform::Icon icon) override;
    std::optional<std::string> inputBox(std::string_view title, std::string_view prompt,
                                        std::size_t maxLength) override;
    void progressOpen(std::string_view title, std::string_view text,
                      std::function<void()> onCancel) override;
    void progressText(std::string_view text) override;
    void progressClose() override;
    bool dispatchOne() override;
    void beep() override;
    platform::WindowId activeWindow() override;

    // True while dispatchOne runs (the program is inside long work).
    bool pumping() const { return m_pumping > 0; }
    // The progress dialog while one is open (tests press its Cancel).
    QProgressDialog* progressDialog() const { return m_progress; }

private:
    QWidget* owner() const;
    QPointer<QWidget> m_parent;
    QPointer<QProgressDialog> m_progress;
    std::function<void()> m_onCancel;
    int m_pumping = 0;
    int m_dispatchedInRow = 0;
};

// The percentage of a progress text "NN %" (leading blanks allowed); -1 for other texts.
int progressPercent(std::string_view text);

}  // namespace korvo::gui
