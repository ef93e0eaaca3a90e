/*
 * Checks the Upload dialog's typed file name before the dialog closes: the name goes through
 * uploadFileName, the file is then opened once to prove it can be created, and the checked name is
 * returned.
 */
#include "dialogs/uploaddialog.h"

#include <cstdio>

#include "dialogs/model/transfer.h"

namespace korvo::dialogs {

UploadDialog::UploadDialog(QWidget* parent, command::Document& document, uint32_t start,
                           uint32_t end, const std::string& file)
    : RangeFileDialog(parent, document, QStringLiteral("Upload"),
                      QStringLiteral("Hex Files (*.hex)"), start, end, file) {}

std::optional<std::string> UploadDialog::write(uint32_t, uint32_t, const QString& typed) {
    std::optional<std::string> name = uploadFileName(typed.toStdString());
    if (!name) return std::nullopt;
    // The file must be creatable (an existing one is overwritten by the upload).
    std::FILE* probe = std::fopen(name->c_str(), "a");
    if (!probe) return std::nullopt;
    std::fclose(probe);
    return name;
}

}  // namespace korvo::dialogs
