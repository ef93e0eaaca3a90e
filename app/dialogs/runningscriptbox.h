#pragma once
// The modeless "Running script" box with its "STOP" button, shown while a typed command
// or a script runs. STOP clears the Script window's busy flag and raises the cancel
// request of the command language and the engine. While the box is shown the main
// window is disabled, so that nothing else reaches the engine meanwhile.

#include <QDialog>

#include <functional>

class QPushButton;

namespace korvo::dialogs {

class RunningScriptBox : public QDialog {
    Q_OBJECT
public:
    // mainWindow is disabled until the box closes; onStop is called by STOP.
    RunningScriptBox(QWidget* mainWindow, std::function<void()> onStop);
    ~RunningScriptBox() override;
    QPushButton* stopButton() const { return m_stop; }

private:
    QWidget* m_mainWindow;
    QPushButton* m_stop;
};

}  // namespace korvo::dialogs
