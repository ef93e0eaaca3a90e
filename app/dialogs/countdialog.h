#pragma once
// The "Step" and "Over" option dialogs: "Number of times:" from 1 to 65535.

#include <QDialog>

class QSpinBox;

namespace korvo::dialogs {

class CountDialog : public QDialog {
    Q_OBJECT
public:
    CountDialog(QWidget* parent, const QString& title);
    int count() const;
    QSpinBox* countField() const { return m_count; }

private:
    QSpinBox* m_count;
};

}  // namespace korvo::dialogs
