#pragma once
// The Register window: the form of register buttons and read-only fields (PC, SP, CY, A, B,
// Z, X, Y and the Data nibble at Z:X:Y, then the MCU's listed registers, two to a row, a
// read-only one with a label instead of a button) laid out in dialog units, painted from
// windows/model/registerview.h with the fields that changed since the stop before the last
// one in red; the buttons open the "Set Register" dialog (CY toggles), and "&Option" holds
// "&Refresh".

#include <QWidget>

#include <array>
#include <vector>

#include "command/document.h"
#include "windows/debugwindow.h"
#include "windows/model/registerview.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace korvo::windows {

class RegisterWindow : public DebugWindow, public command::UpdateListener {
    Q_OBJECT
public:
    static constexpr int32_t kRefresh = 32834;

    RegisterWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent = nullptr);
    ~RegisterWindow() override;

    RegisterView& view() { return m_view; }
    QLineEdit* field(RegisterView::Field field) const { return m_fields[field]; }
    // The button of a register number (0 PC, 1 CY, 2 A, 3 B, 4 Z, 5 X, 6 Y, or an MCU
    // register's number); null for a register without one.
    QPushButton* button(int32_t number) const;
    // The field of the i-th MCU register of the view.
    QLineEdit* mcuField(std::size_t i) const {
        return i < m_mcuFields.size() ? m_mcuFields[i] : nullptr;
    }
    // Reads everything again and shows it.
    void refresh(bool execution);
    // A register button as a press runs it.
    void pressButton(int32_t number);

    void onUpdate(int32_t code) override;

private:
    void showFields();
    RegisterView m_view;
    std::array<QLineEdit*, RegisterView::kFieldCount> m_fields{};
    std::array<QPushButton*, 7> m_buttons{};
    std::vector<QLineEdit*> m_mcuFields;
    std::vector<QPushButton*> m_mcuButtons;  // null for a read-only register
    QLabel* m_spLabel = nullptr;
};

}  // namespace korvo::windows
