#pragma once
// The MCU selection dialog (titled "Init"): the MCUs of the emulator's debugger
// information file and the clock list of the selected MCU's group. OK without a selected
// MCU shows 156 and stays open.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;

namespace korvo::dialogs {

class McuDialog : public QDialog {
    Q_OBJECT
public:
    // clocksOf gives the clock list of an MCU (nullopt: its group has none).
    McuDialog(QWidget* parent, const std::vector<std::string>& mcus, int preselected,
              std::function<std::optional<std::vector<std::string>>(const std::string&)> clocksOf,
              int clockPreselected, std::function<void(int32_t)> showError);

    int mcuIndex() const;
    int clockIndex() const;
    QListWidget* mcuList() const { return m_mcus; }
    QComboBox* clockList() const { return m_clocks; }
    void accept() override;

private:
    void fillClocks(int clockSelection);
    std::function<std::optional<std::vector<std::string>>(const std::string&)> m_clocksOf;
    std::function<void(int32_t)> m_showError;
    QListWidget* m_mcus;
    QLabel* m_clockLabel;
    QComboBox* m_clocks;
};

}  // namespace korvo::dialogs
