#pragma once
// The "Save Disasm" dialog (the range and file of rangefiledialog.h): OK writes the listing
// under the progress box while the dialog is disabled; an empty file name or a file that
// cannot be written beeps and keeps the dialog open.

#include "dialogs/rangefiledialog.h"

namespace korvo::dialogs {

class SaveDisasmDialog : public RangeFileDialog {
    Q_OBJECT
public:
    SaveDisasmDialog(QWidget* parent, command::Document& document, uint32_t start, uint32_t end,
                     const std::string& file);

protected:
    std::optional<std::string> write(uint32_t start, uint32_t end, const QString& typed) override;
};

}  // namespace korvo::dialogs
