/*
 * Maps the Init dialog's values to and from the settings file and checks the tab width. It also
 * lists the lower-case serial numbers of the present emulators, picks the one to preselect, and
 * converts the font setting between its comma-separated text and its fields. readInitSettings and
 * writeInitSettings use the same ten section and key pairs.
 */
#include "dialogs/model/initsettings.h"

#include <korvo/platform/vusb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace korvo::dialogs {

InitSettings readInitSettings(const platform::ProfileFile& s) {
    InitSettings v;
    // Missing keys give the defaults passed here: tab 8, Resume on, the default font, and empty
    // text or 0 for the rest.
    v.scriptFile = s.getString("INIT", "ScriptFile", "");
    v.serialNo = s.getString("WIRELET", "SERIALNO", "");
    v.interfaceKind = s.getInt("WIRELET", "IF", 0);
    v.port = s.getInt("WIRELET", "PORT", 0);
    v.baudRate = s.getInt("WIRELET", "BAUDRATE", 0);
    v.tab = s.getInt("INIT", "TAB", 8);
    v.font = s.getString("Resume", "Font", kDefaultFontSetting);
    v.resume = s.getInt("OTHER", "Resume", 1) != 0;
    v.autoLoad = s.getInt("OTHER", "AutoLoad", 0) != 0;
    v.hide = s.getInt("OTHER", "HIDE", 0) != 0;
    return v;
}

int32_t checkInitSettings(const InitSettings& v) {
    // Example: tab 8 gives 0, while tab 0 or 33 gives kErrOutOfRange (153).
    return v.tab >= 1 && v.tab <= 32 ? 0 : kErrOutOfRange;
}

bool writeInitSettings(platform::ProfileFile& s, const InitSettings& v) {
    bool ok = s.writeString("INIT", "ScriptFile", v.scriptFile);
    // Each write call comes before "&& ok", so one failed write does not skip the writes after it,
    // and ok ends false if any of them failed.
    ok = s.writeString("WIRELET", "SERIALNO", v.serialNo) && ok;
    ok = s.writeInt("WIRELET", "IF", v.interfaceKind) && ok;
    ok = s.writeInt("WIRELET", "PORT", v.port) && ok;
    ok = s.writeInt("WIRELET", "BAUDRATE", v.baudRate) && ok;
    ok = s.writeInt("INIT", "TAB", v.tab) && ok;
    ok = s.writeInt("OTHER", "HIDE", v.hide ? 1 : 0) && ok;
    ok = s.writeInt("OTHER", "Resume", v.resume ? 1 : 0) && ok;
    ok = s.writeInt("OTHER", "AutoLoad", v.autoLoad ? 1 : 0) && ok;
    ok = s.writeString("Resume", "Font", v.font) && ok;
    return ok;
}

std::vector<std::string> serialNumbers(const std::vector<std::string>& devicePaths) {
    std::vector<std::string> serials;
    for (const std::string& path : devicePaths) {
        std::string serial = platform::vusb::deviceSerial(path);
        // Devices without a serial are left out, so the returned indexes follow the listed
        // serials, not devicePaths.
        if (serial.empty()) continue;
        std::transform(serial.begin(), serial.end(), serial.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        serials.push_back(serial);
    }
    return serials;
}

int preselectedSerial(const std::vector<std::string>& serials, const std::string& configured) {
    if (serials.empty() || configured.empty()) return -1;
    // The configured text is compared unchanged with the lower-case entries; when no entry is
    // equal, the first entry is preselected.
    const auto it = std::find(serials.begin(), serials.end(), configured);
    return it == serials.end() ? 0 : static_cast<int>(it - serials.begin());
}

FontSetting parseFontSetting(const std::string& value) {
    FontSetting f;
    const std::size_t comma = value.find(',');
    // An empty value keeps every default and "Courier" alone sets only the face. sscanf fills
    // height, weight, italic and size in that order and leaves the defaults for any field it
    // cannot read, so "Courier,-12" changes only the height.
    if (value.empty()) return f;
    f.face = value.substr(0, comma);
    if (comma != std::string::npos)
        std::sscanf(value.c_str() + comma + 1, "%d,%d,%d,%d", &f.height, &f.weight, &f.italic,
                    &f.size);
    return f;
}

std::string formatFontSetting(const FontSetting& f) {
    return f.face + "," + std::to_string(f.height) + "," + std::to_string(f.weight) + "," +
           std::to_string(f.italic) + "," + std::to_string(f.size);
}

}  // namespace korvo::dialogs
