#pragma once
// The rules of the download, upload and export dialogs, without any window toolkit: which
// file extensions each download command accepts and the load mode each gives, the checks
// of the Upload dialog, and the command line that an export's save dialog leads to.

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

// A ROM range of Upload and Save Disasm: start and end within the ROM, start not after end.
bool romRangeValid(uint32_t start, uint32_t end, uint32_t romLast);

// The File menu's exports. Their save dialogs offer two file types each, in this order:
// Coverage an lcov tracefile ".info" and Cobertura XML ".xml"; Trace a VCD ".vcd" and CSV
// ".csv".
enum class ExportKind { Coverage, Trace };

// The extension of file type `type` (0 or 1; another index counts as 0), with its ".".
const char* exportExtension(ExportKind kind, int type);

// The command line that writes the export to the file chosen with file type `type`, the
// same command korvo-cli and the Script window run: a name whose last component has no
// extension gets the type's. The format follows the name as the commands decide it (".xml"
// Cobertura, ".csv" CSV, in any case; anything else lcov or VCD). nullopt for a name that a
// command line cannot carry (a double quote, a line feed, or a backslash before the closing
// quote).
std::optional<std::string> exportCommandLine(ExportKind kind, const std::string& path, int type);

}  // namespace korvo::dialogs
