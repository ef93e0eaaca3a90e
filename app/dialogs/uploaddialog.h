#pragma once
// The "Upload" dialog: "Memory Save Area:" start and end (radix-16 expressions, shown as
// "%05lx") and "Save Filename:". OK keeps the dialog open (with a beep, or the error
// display for a bad expression) until the range and the file name are good and the file
// can be created.

#include <QDialog>

#include <cstdint>
#include <string>

#include "command/document.h"

class QLineEdit;

namespace korvo::dialogs {

class UploadDialog : public QDialog {
    Q_OBJECT
public:
    UploadDialog(QWidget* parent, command::Document& document, uint32_t start, uint32_t end,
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
