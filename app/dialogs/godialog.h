#pragma once
// The "Go" dialog: a start address, or a source file and line. OK evaluates the address
// (radix 16, Part of the expression rules) or finds the line's address; failures go to
// the error display and the dialog stays open.

#include <QDialog>

#include <cstdint>

#include "command/document.h"

class QLineEdit;
class QRadioButton;

namespace korvo::dialogs {

class GoDialog : public QDialog {
    Q_OBJECT
public:
    GoDialog(QWidget* parent, command::Document& document);
    uint32_t address() const { return m_address; }
    QLineEdit* addressField() const { return m_addressField; }
    void accept() override;

private:
    command::Document& m_document;
    QRadioButton* m_byAddress;
    QRadioButton* m_byLine;
    QLineEdit* m_addressField;
    QLineEdit* m_fileField;
    QLineEdit* m_lineField;
    uint32_t m_address = 0;
};

}  // namespace korvo::dialogs
