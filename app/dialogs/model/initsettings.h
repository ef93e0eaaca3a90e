#pragma once
// The settings the Init dialog edits, without any window toolkit: read from the settings
// file with their defaults, checked, and written back in the dialog's order. Also the
// serial number list of the present emulators.

#include <korvo/platform/settings.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvo::dialogs {

inline constexpr int32_t kErrOutOfRange = 153;  // "Value is out of range."
inline constexpr const char* kDefaultFontSetting = "FixedSys,-14,400,0,11";

struct InitSettings {
    std::string scriptFile;     // "INIT"/"ScriptFile"
    std::string serialNo;       // "WIRELET"/"SERIALNO"
    int32_t interfaceKind = 0;  // "WIRELET"/"IF": 0 USB, 1 serial
    int32_t port = 0;           // "WIRELET"/"PORT"
    int32_t baudRate = 0;       // "WIRELET"/"BAUDRATE"
    int32_t tab = 8;            // "INIT"/"TAB"
    std::string font = kDefaultFontSetting;  // "Resume"/"Font"
    bool resume = true;         // "OTHER"/"Resume"
    bool autoLoad = false;      // "OTHER"/"AutoLoad"
    bool hide = false;          // "OTHER"/"HIDE"
    bool operator==(const InitSettings&) const = default;
};

InitSettings readInitSettings(const platform::ProfileFile& settings);
// 0 when the settings may be written, else the error number (153: tab outside 1 to 32).
int32_t checkInitSettings(const InitSettings& values);
// Writes every key in the dialog's order; false when the file could not be written.
bool writeInitSettings(platform::ProfileFile& settings, const InitSettings& values);

// The serial number texts of the present emulator devices, in enumeration order, lower
// case; and the index to select for the configured serial number (the equal entry, else
// the first; -1 when the list is empty or nothing is configured).
std::vector<std::string> serialNumbers(const std::vector<std::string>& devicePaths);
int preselectedSerial(const std::vector<std::string>& serials, const std::string& configured);

// "Resume"/"Font": face name and point size for the dialog's labels.
struct FontSetting {
    std::string face = "FixedSys";
    int32_t height = -14, weight = 400, italic = 0, size = 11;
};
FontSetting parseFontSetting(const std::string& value);
std::string formatFontSetting(const FontSetting& font);

}  // namespace korvo::dialogs
