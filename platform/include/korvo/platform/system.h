// Small operating-system services: tick counter, sleeping, the language
// choice and the running program's location.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::platform {

// Milliseconds from an arbitrary start, monotonic, wrapping like a 32-bit tick count.
uint32_t tickCount();
void sleepMs(uint32_t milliseconds);

// True when LC_ALL, LC_MESSAGES or LANG (the first one set and non-empty)
// starts with "ja".
bool japaneseLanguage();
// "jpn" for Japanese, else "eng": the three-letter language the catalogues use.
std::string languageAbbreviation();

// Full path of the running executable, and its directory (no trailing "/").
std::string executablePath();
std::string executableDirectory();

// The directories that hold the shipped data files (MCU information files,
// debugger information files, the firmware information file and monitor
// firmware), in search order: only $KORVO_DATA_DIR when it is set and not
// empty; otherwise the program's own directory, then <program dir>/../share/korvo
// (an installation, and the build tree, where the build copies data/ to
// build/share/korvo).
std::vector<std::string> dataDirectories();
// The first data directory holding `fileName`, joined with it; empty when none does.
std::string findDataFile(std::string_view fileName);
// The MCU information file NAME.DAT as the emulator and the assembler look for it: in the
// current directory, then in $Q90DAT, then in the data directories. The first that exists (a
// normalised path), or empty when none does or the name holds a '/'.
std::string findMcuFile(std::string_view mcuName);

}  // namespace korvo::platform
