// Connection start: the handshake ("00") that identifies the emulator and fills Conf, the
// firmware information file that names the monitor firmware of an emulator, the version check
// against that file, the monitor firmware download ("04") and the LAN settings ("0D").
//
// Files: the firmware information file is "<program base name>.fwi", else "korvo.fwi", in the
// program's data directories (korvo::platform::dataDirectories()); the monitor file it names is
// relative to the directory where the .fwi file was found.
//
// Errors go to the engine's error cell; results are 1/0. One instance, on the engine's thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <korvoeng/connection.h>

#include "linkport.h"

namespace korvo::engine::protocol {

inline constexpr std::size_t kMaxFirmwareLine = 255;
inline constexpr uint32_t kDefaultSettleMs = 10000;

// One line of the firmware information file: "model, group-2 digit, hardware code, file".
struct FirmwareLine {
    uint32_t model = 0;
    uint32_t group2 = 0;
    uint32_t hardware = 0;
    std::string file;
};

// Blanks and tabs are ignored anywhere; fields 1-3 are hex numbers (a line end, ";" or 0xFF in
// them, no digit, a non-hex character or more than 8 digits reject the line); field 4 runs to the
// line end, ";" or 0xFF and must not be empty.
KORVO_ENGINE_INTERNAL std::optional<FirmwareLine> parseFirmwareLine(std::string_view line);

// Emulator kinds reported in the handshake (Conf word 18).
inline constexpr int32_t kKindDownloadable = 'A';

class KORVO_ENGINE_INTERNAL Connection {
public:
    // "00": fills Conf and Info word 0; for kind "A" also looks up the monitor firmware file.
    // 0 on a failed exchange, a malformed reply (1421) or a failed lookup (1456, 1502).
    int32_t handshake();
    // The monitor file of the connected emulator (kind "A"); 1456 without a .fwi file,
    // 1502 when no line matches.
    int32_t lookupFirmware();
    // 1 when the emulator's firmware equals the monitor file's; else 0 with 1470 (none or
    // older), 1461 (newer), 1456 (monitor file missing or unreadable) or no new code for an
    // emulator whose firmware the engine does not manage.
    int32_t versionCheck();
    // "04": the monitor file, opened by the caller, in block records. The caller has checked
    // that the target is stopped (as for the LAN settings below).
    int32_t downloadMonitorFile(int32_t file, std::string_view name, In2MonitorProgress progress);

    // "0D" buffered: read or write the LAN settings.
    int32_t getLanConfig(uint32_t& first, uint16_t& second, uint32_t& third);
    int32_t putLanConfig(uint32_t first, uint16_t second, uint32_t third);

    void setEnvironment(const int32_t* words);
    int32_t environment(std::size_t index) const { return index < m_env.size() ? m_env[index] : 0; }

    // Conf word 18: the emulator kind character.
    int32_t kind() const;
    const std::string& monitorPath() const { return m_monitorPath; }
    // "%x.%02x.%02x" of Conf words 19-21, built by the version check ("" before).
    const std::string& firmwareVersionText() const { return m_versionText; }
    void buildVersionText();

    // The pause between the last byte of a monitor download and reading its reply (the
    // emulator writes its flash meanwhile). Tests shorten it.
    void setDownloadSettleMs(uint32_t ms) { m_settleMs = ms; }

private:
    std::array<int32_t, IN1_ENV_WORDS> m_env{};
    std::string m_monitorPath;
    std::string m_versionText;
    uint32_t m_settleMs = kDefaultSettleMs;
};

KORVO_ENGINE_INTERNAL Connection& connection();

}  // namespace korvo::engine::protocol
