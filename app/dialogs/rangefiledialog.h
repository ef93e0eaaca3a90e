#pragma once
// The part that the dialogs writing a ROM range to a file share (Save Disasm, Upload):
// "Memory Save Area:" with a start and an end field (radix-16 expressions, shown as five
// lowercase hexadecimal digits), "Save Filename:" with "Refer..." (a save file dialog), OK
// and Cancel. OK evaluates both fields (a bad one goes to the error display and keeps the
// dialog open, unless the error is fatal, which closes it), beeps and stays open for a range
// beyond the last ROM address or one that ends before it starts, and hands a good range to
// the dialog's own write(); the start, end and file name are kept when that succeeds.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "command/document.h"

class QLineEdit;

namespace korvo::dialogs {

class RangeFileDialog : public QDialog {
    Q_OBJECT
public:
    uint32_t start() const { return m_start; }
    uint32_t end() const { return m_end; }
    const std::string& fileName() const { return m_file; }
    QLineEdit* startField() const { return m_startField; }
    QLineEdit* endField() const { return m_endField; }
    QLineEdit* fileField() const { return m_fileField; }
    void accept() override;

protected:
    // title: the dialog's and its file dialog's; filter: the file dialog's (Qt's form).
    RangeFileDialog(QWidget* parent, command::Document& document, const QString& title,
                    const QString& filter, uint32_t start, uint32_t end, const std::string& file);
    // The rest of OK for a good range: the file name to keep, or nullopt to beep and stay.
    virtual std::optional<std::string> write(uint32_t start, uint32_t end,
                                             const QString& typed) = 0;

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
