#pragma once
// The "Save Disasm" dialog: "Memory Save Area:" start and end (radix-16 expressions, shown
// as "%05x") and "Save Filename:" with "Refer...". OK writes the listing under the progress
// box while the dialog is disabled; a bad expression (error display), a bad range or a file
// that cannot be written (beep) keep the dialog open.

#include <QDialog>

#include <cstdint>
#include <string>

#include "command/document.h"

class QLineEdit;

namespace korvo::dialogs {

class SaveDisasmDialog : public QDialog {
    Q_OBJECT
public:
    SaveDisasmDialog(QWidget* parent, command::Document& document, uint32_t start, uint32_t end,
                     const std::string& file);
    uint32_t start() const { return m_start; }
    uint32_t end() const { return m_end; }
    const std::string& fileName() const { return m_file; }
    QLineEdit* startField() const { return m_startField; }
    QLineEdit* endField() const { return m_endField; }
    QLineEdit* fileField() const { return m_fileField; }
    void accept() override;

private:
    command::Document& m_document;
    QLineEdit* m_startField;
    QLineEdit* m_endField;
    QLineEdit* m_fileField;
    uint32_t m_start;
    uint32_t m_end;
    std::string m_file;
};

}  // namespace korvo::dialogs
