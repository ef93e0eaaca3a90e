// Small operating-system services: tick counter, sleeping, the language
// choice and the running program's location.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace korvo::platform
