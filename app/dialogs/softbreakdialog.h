#pragma once
// The "S/W Break Point" dialog: add a breakpoint at an address or a file line, and list,
// delete, enable and disable the set ones through the document (which broadcasts 1013).

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "command/document.h"

class QLineEdit;
class QListWidget;

namespace korvo::dialogs {

// One list line: a blank (enabled) or "*" (disabled), a blank, the address with the ROM's
// digit count, and, when the address has a source line, "   [%5d]  " and the file name.
std::string breakpointLine(int32_t address, bool enabled, int digits, int32_t line,
                           const char* file);

class SoftBreakDialog : public QDialog {
    Q_OBJECT
public:
    SoftBreakDialog(QWidget* parent, command::Document& document);
    QListWidget* list() const { return m_list; }
    QLineEdit* addressField() const { return m_address; }
    void add();
    void refresh();

private:
    int32_t selectedAddress() const;
    void run(int32_t (command::Document::*operation)(int32_t));
    command::Document& m_document;
    QLineEdit* m_address;
    QLineEdit* m_file;
    QLineEdit* m_line;
    QListWidget* m_list;
    std::vector<int32_t> m_addresses;
};

}  // namespace korvo::dialogs
