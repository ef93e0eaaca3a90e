// The MCU debug data transfer ("05") and the clock state, as the engine's own code sees them.
// One instance, reached through debugData(); the exported IN2_ functions forward to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <korvoeng/debugdata.h>

#include "protocol/linkport.h"

namespace korvo::engine {

inline constexpr std::size_t kMaxDbgLine = 255;   // characters before the line end
inline constexpr std::size_t kMaxFieldChars = 3;  // a value between commas, or ended by "H"
inline constexpr std::size_t kMaxListItem = 31;   // ":" + a transformed list line
inline constexpr std::size_t kMaxCycleItem = 67;  // a transformed "[CYCLE]" line
inline constexpr std::size_t kChunkThreshold = 2000;

// The clock-change instruction words of the chosen MCU group, from "[SYSTEM_CLK]".
struct ClockTable {
    int32_t count = 0;
    int32_t selected = 0;
    std::array<uint16_t, IN_CLOCK_TABLE_SIZE> words{};
};

// A data line as it is used: line end, blanks and tabs removed, and everything from the
// first ";" on.
KORVO_ENGINE_INTERNAL std::string cleanDbgLine(std::string_view raw);
// True when every comma-separated value of the cleaned line has at most kMaxFieldChars
// characters.
KORVO_ENGINE_INTERNAL bool commaFieldsFit(std::string_view cleaned);
// True when every value ended by "H" has at most kMaxFieldChars characters (commas excluded).
KORVO_ENGINE_INTERNAL bool cycleFieldsFit(std::string_view cleaned);

class KORVO_ENGINE_INTERNAL DebugData {
public:
    void setFile(std::string_view path, std::string_view group);
    const std::string& path() const { return m_path; }
    const std::string& group() const { return m_group; }

    int32_t send();
    int32_t search(char* out);

    const ClockTable& clocks() const { return m_clocks; }
    int32_t putClock(int32_t sel);
    int32_t clock() const { return m_clock; }
    // One instruction cycle at the chosen system clock (the reset clock when none is chosen).
    uint32_t cycleNanoseconds() const;

private:
    std::string m_path;
    std::string m_group;
    ClockTable m_clocks;
    int32_t m_clock = 0;
};

KORVO_ENGINE_INTERNAL DebugData& debugData();

}  // namespace korvo::engine
