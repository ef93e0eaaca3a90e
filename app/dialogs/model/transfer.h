#pragma once
// The rules of the download and upload dialogs, without any window toolkit: which file
// extensions each download command accepts and the load mode each gives, and the checks
// of the Upload dialog.

#include <cstdint>
#include <optional>
#include <string>

namespace korvo::dialogs {

enum class DownloadKind { LoadModule, MemoryImage, Symbol };

// The load mode of LOAD_File for path (extension compared without regard to case):
// Load Module "hex" 4; Memory Image "hex" 6, "hel" 11, "heu" 12; Symbol "sym" 5.
// nullopt when the command does not accept the file.
std::optional<int32_t> downloadMode(DownloadKind kind, const std::string& path);

// The Upload dialog's file name: trailing white space removed, ".hex" appended when the
// last component has no "."; nullopt (the dialog beeps) when empty or when the extension
// is another than ".hex".
std::optional<std::string> uploadFileName(const std::string& typed);

// The Upload range: start and end within the ROM and start not after end.
bool uploadRangeValid(uint32_t start, uint32_t end, uint32_t romLast);

}  // namespace korvo::dialogs
