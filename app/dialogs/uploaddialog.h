#pragma once
// The "Upload" dialog (the range and file of rangefiledialog.h): OK keeps the dialog open
// with a beep until the file name is good (".hex" added to a name without an extension,
// another extension refused) and the file can be created; the upload itself runs after the
// dialog closed.

#include "dialogs/rangefiledialog.h"

namespace korvo::dialogs {

class UploadDialog : public RangeFileDialog {
    Q_OBJECT
public:
    UploadDialog(QWidget* parent, command::Document& document, uint32_t start, uint32_t end,
                 const std::string& file);

protected:
    std::optional<std::string> write(uint32_t start, uint32_t end, const QString& typed) override;
};

}  // namespace korvo::dialogs
