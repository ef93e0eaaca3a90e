#pragma once
// A dialog of labelled text fields with OK and Cancel, whose OK asks a check (a window
// model's function, which shows its own error) and stays open while the check refuses:
// the memory windows' "Set", "Fill", "Move", "Scroll Area" and "Disp Address", the
// Register window's "Set Register" and the Watch window's "Set".

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;

namespace korvo::dialogs {

class FieldDialog : public QDialog {
    Q_OBJECT
public:
    // The check gets the fields' texts; true closes the dialog with OK.
    using Check = std::function<bool(const std::vector<std::string>& texts)>;

    FieldDialog(QWidget* parent, const QString& title, const std::vector<QString>& labels,
                const std::vector<QString>& initial, Check check);

    QLineEdit* field(std::size_t index) const { return m_fields.at(index); }
    std::vector<std::string> texts() const;

    void accept() override;

private:
    std::vector<QLineEdit*> m_fields;
    Check m_check;
};

}  // namespace korvo::dialogs
