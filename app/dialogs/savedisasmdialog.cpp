/*
 * Save Disasm's part of the range dialog: write() turns the typed name into a disassembly listing
 * of the accepted range and returns the name for the base class to keep.
 */
#include "dialogs/savedisasmdialog.h"

#include "windows/model/disasmlisting.h"

namespace korvo::dialogs {

SaveDisasmDialog::SaveDisasmDialog(QWidget* parent, command::Document& document, uint32_t start,
                                   uint32_t end, const std::string& file)
    : RangeFileDialog(parent, document, QStringLiteral("Save Disasm"),
                      QStringLiteral("Text Files (*.txt);;Asm Files (*.asm);;All Files (*)"), start,
                      end, file) {}

std::optional<std::string> SaveDisasmDialog::write(uint32_t start, uint32_t end,
                                                   const QString& typed) {
    const std::string file = typed.trimmed().toStdString();
    if (file.empty()) return std::nullopt;
    // The dialog stays disabled while the listing is written. Any result except CannotWrite keeps
    // the trimmed name.
    setEnabled(false);
    const windows::ListingResult result = windows::writeDisasmListing(file, start, end);
    setEnabled(true);
    if (result == windows::ListingResult::CannotWrite) return std::nullopt;
    return file;
}

}  // namespace korvo::dialogs
