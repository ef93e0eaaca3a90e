#pragma once
// The event dialogs as widgets over their models (dialogs/model/eventdialogs.h): "H/W Break"
// and "Trace Point" (one class, the condition dialog), the address event sub-dialog
// ("Break Point A1" ... "Trace Point A2") and "Measurement Point". An input error puts the
// focus on its field and beeps; a failing engine call goes to the error display; in both
// cases the dialog stays open. Cancel writes nothing, also after the sub-dialogs were used.

#include <QDialog>

#include <array>
#include <cstdint>

#include "command/document.h"
#include "dialogs/model/eventdialogs.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace korvo::dialogs {

class AddressEventDialog : public QDialog {
    Q_OBJECT
public:
    AddressEventDialog(QWidget* parent, command::Document& document, const QString& title,
                       const AddressEvent& event);
    const AddressEvent& event() const { return m_event; }
    QRadioButton* kindButton(AddressKind kind) const;
    QLineEdit* firstField() const { return m_first; }
    QLineEdit* secondField() const { return m_second; }
    QLineEdit* passField() const { return m_pass; }
    void accept() override;

private:
    void showKind();
    AddressKind kind() const;
    command::Document& m_document;
    AddressEvent m_event;
    QButtonGroup* m_kinds;
    QLabel* m_before;
    QLabel* m_between;
    QLabel* m_after;
    QLineEdit* m_first;
    QLineEdit* m_second;
    QLineEdit* m_pass;
};

class ConditionDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the engine's settings; readOk() tells whether that worked (the caller shows
    // the error and does not open the dialog otherwise).
    ConditionDialog(QWidget* parent, command::Document& document, EventSetKind kind);
    bool readOk() const { return m_readOk; }
    ConditionDialogModel& model() { return m_model; }

    QPushButton* addressButton(int32_t slot) const { return slot == kSlotA2 ? m_a2 : m_a1; }
    QListWidget* statusList() const { return m_status; }
    QRadioButton* levelButton(int32_t level) const { return m_level[level == 0 ? 0 : 1]; }
    QLineEdit* triggerPassField() const { return m_triggerPass; }
    QRadioButton* typeButton(CombinationType type) const {
        return m_type[static_cast<std::size_t>(type)];
    }
    // Slot 0 "1st:", 1 "2nd:", 2 "3rd:"; event kSlotA1 .. kSlotNone (the 1st has no None).
    QRadioButton* slotButton(int slot, int32_t event) const;
    QCheckBox* modeBox(int bit) const;               // H/W Break: 0x20, 0x10, 0x08 or 0x04
    QRadioButton* rangeButton(int32_t range) const;  // Trace Point: 0 to 3
    QComboBox* timerList() const { return m_timer; }
    QComboBox* sourceList() const { return m_source; }
    QLineEdit* countField() const { return m_count; }
    QPushButton* setButton() const { return m_set; }
    // Set: the checks, then the writes; closes when everything was written.
    void accept() override;
    // Opens the sub-dialog of A1 or A2 (what the A1/A2 buttons do).
    void editAddress(int32_t slot);

private:
    void showEntry();
    void takeEntry();
    void refreshStatus();
    void updateThird();
    command::Document& m_document;
    ConditionDialogModel m_model;
    bool m_readOk = false;
    QPushButton* m_a1 = nullptr;
    QPushButton* m_a2 = nullptr;
    QListWidget* m_status = nullptr;
    std::array<QRadioButton*, 2> m_level{};
    QLineEdit* m_triggerPass = nullptr;
    std::array<QRadioButton*, 3> m_type{};
    std::array<std::array<QRadioButton*, 4>, 3> m_slots{};
    std::array<QButtonGroup*, 3> m_slotGroups{};
    std::array<QCheckBox*, 4> m_modes{};
    std::array<QRadioButton*, 4> m_ranges{};
    QComboBox* m_timer = nullptr;
    QComboBox* m_source = nullptr;
    QLineEdit* m_count = nullptr;
    QPushButton* m_set = nullptr;
};

class MeasurePointDialog : public QDialog {
    Q_OBJECT
public:
    MeasurePointDialog(QWidget* parent, command::Document& document);
    bool readOk() const { return m_readOk; }
    QComboBox* modeList() const { return m_mode; }
    QComboBox* sourceList() const { return m_source; }
    QLineEdit* startField() const { return m_start; }
    QLineEdit* endField() const { return m_end; }
    void accept() override;

private:
    command::Document& m_document;
    MeasureDialogModel m_model;
    bool m_readOk = false;
    QComboBox* m_mode;
    QComboBox* m_source;
    QLineEdit* m_start;
    QLineEdit* m_end;
};

// The status list's row with its tab-separated fields put under the columns.
QString statusRowText(const std::string& row);

}  // namespace korvo::dialogs
