/*
 * Sends the MCU debug data to the emulator as "05" items and keeps the clock state. After a reset,
 * a start marker and one line built from the MCU record's registers, Transfer reads the debugger
 * information file and finds the chosen group under "[GROUP]". It then walks the headers in
 * kGroups order, sending each group's data followed by a separator; "[MODE_ENTRY]" closes the
 * transfer with the end marker. DbgReader supplies lines capped at kMaxDbgLine, and Transfer turns
 * an over-long line or an early file end into IN_ERR_DBG_BROKEN. Reading "[SYSTEM_CLK]" fills the
 * ClockTable that cycleNanoseconds later uses.
 */
#include "target/debugdata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include <korvo/isa/instructions.h>
#include <korvo/platform/settings.h>
#include <korvoeng/connection.h>
#include <korvoeng/memory.h>

#include "protocol/debugdatacmds.h"
#include "core/engine.h"
#include "protocol/connection.h"
#include "protocol/execcmds.h"
#include "protocol/hexcodec.h"
#include "protocol/measurecmds.h"
#include "symbols/mcurecord.h"
#include "core/errorcell.h"
#include "core/guarded.h"
#include "target/target.h"

namespace korvo::engine {
namespace {

using protocol::kDebugDataEnd;
using protocol::kDebugDataSeparator;
using protocol::kDebugDataStart;

// One "05" item on the engine's codec; 1/0.
int32_t sendItem(std::string_view item) {
    return protocol::sendDebugData(protocol::codec(), item) ? 1 : 0;
}

// How the data under each header is read: List and Cycle take lines up to a blank line, Value and
// Raw take one line, Clock takes as many lines as the settings give, and ModeEntry takes the last
// four-character value.
enum class GroupKind { List, Cycle, Value, Raw, Clock, ModeEntry };

struct GroupRow {
    std::string_view header;
    GroupKind kind;
};

// The groups of a section, in the order the emulator expects them.
constexpr GroupRow kGroups[] = {
    {"[RRDC]", GroupKind::List},        {"[XRRDC]", GroupKind::Value},
    {"[RSDC]", GroupKind::List},        {"[RMRDC]", GroupKind::Value},
    {"[RPDC]", GroupKind::Value},       {"[POF]", GroupKind::Raw},
    {"[Z_REG]", GroupKind::Raw},        {"[CYCLE]", GroupKind::Cycle},
    {"[SP_SIZE_NO]", GroupKind::Raw},   {"[BRK_DC]", GroupKind::Raw},
    {"[TABP_MSK]", GroupKind::Raw},     {"[WDT_CLR]", GroupKind::Value},
    {"[SYSTEM_CLK]", GroupKind::Clock}, {"[INTE_DC]", GroupKind::Raw},
    {"[INTE]", GroupKind::Raw},         {"[MODE_ENTRY]", GroupKind::ModeEntry},
};

// Copies text, skipping every character found in drop; without("1A,2B", ",") gives "1A2B".
std::string without(std::string_view text, std::string_view drop) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (drop.find(c) == std::string_view::npos) out.push_back(c);
    }
    return out;
}

// A header line matches when its text up to and including its first "]" is the header.
bool isHeader(std::string_view line, std::string_view header) {
    // The line is not cleaned first, so "[CYCLE] ; note" matches "[CYCLE]", but a line with a
    // leading blank does not.
    const std::size_t close = line.find(']');
    return close != std::string_view::npos && line.substr(0, close + 1) == header;
}

// Reads the debugger information file line by line; a line over kMaxDbgLine characters stops
// the reading as broken.
class DbgReader {
public:
    enum class Result { Line, End, TooLong };

    explicit DbgReader(const std::string& path) : m_file(path, std::ios::binary) {}
    bool isOpen() const { return m_file.is_open() && m_file.good(); }

    // End is returned only when no character can be read at all; a bare "\n" gives Line with empty
    // text, which ends a list group.
    Result next(std::string& line) {
        line.clear();
        int c = m_file.get();
        if (c == std::char_traits<char>::eof()) return Result::End;
        for (; c != std::char_traits<char>::eof() && c != '\n'; c = m_file.get()) {
            // The size is checked before each push, so the 257th character stops the read; a
            // 255-character line followed by "\r" still passes because the final check runs after
            // the "\r" is dropped.
            if (line.size() > kMaxDbgLine) return Result::TooLong;
            line.push_back(static_cast<char>(c));
        }
        // Drops the "\r" of CRLF files, so header and group comparisons see the same text as with
        // LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line.size() > kMaxDbgLine ? Result::TooLong : Result::Line;
    }

private:
    std::ifstream m_file;
};

// One transfer: the file, the error path, and the items sent.
class Transfer {
public:
    // The path, group and clock table are held by reference and must outlive the transfer; send
    // passes DebugData's own members.
    Transfer(const std::string& path, const std::string& group, ClockTable& clocks)
        : m_path(path), m_group(group), m_reader(path), m_clocks(clocks) {}

    int32_t run();

private:
    enum class Read { Line, End, Failed };

    // The next line; Failed after a line that is too long (the error is set).
    Read nextLine(std::string& line) {
        switch (m_reader.next(line)) {
            case DbgReader::Result::Line:
                return Read::Line;
            case DbgReader::Result::End:
                return Read::End;
            case DbgReader::Result::TooLong:
                break;
        }
        broken();
        return Read::Failed;
    }
    // Returns 0 so that callers can write "return broken();" to set the error and fail in one
    // step.
    int32_t broken() {
        setError(IN_ERR_DBG_BROKEN, m_path);
        return 0;
    }
    bool findHeader(std::string_view header);
    bool findSection();
    int32_t sendList(bool cycle);
    int32_t sendValue(bool raw);
    int32_t sendClock();
    int32_t sendModeEntry();

    const std::string& m_path;
    const std::string& m_group;
    DbgReader m_reader;
    ClockTable& m_clocks;
};

// Searches forward only, so the headers must appear in the order of kGroups; a header found
// earlier in the file is never revisited. Reaching the end of the file counts as a broken file.
bool Transfer::findHeader(std::string_view header) {
    std::string line;
    for (;;) {
        const Read r = nextLine(line);
        if (r == Read::Failed) return false;
        if (r == Read::End) {
            broken();
            return false;
        }
        if (isHeader(line, header)) return true;
    }
}

// The group line is compared whole and uncleaned against m_group, so blanks or a comment on that
// line prevent a match.
bool Transfer::findSection() {
    if (!findHeader("[GROUP]")) return false;
    std::string line;
    for (;;) {
        const Read r = nextLine(line);
        if (r == Read::Failed) return false;
        if (r == Read::End) {
            broken();
            return false;
        }
        if (line == m_group) return true;
    }
}

// Cycle lines lose every "H" and comma ("12H,34H" becomes "1234"), and list lines become ":" plus
// their fields ("1A,2B" becomes ":1A2B"). Items accumulate in chunk, which is sent and restarted
// each time it grows past kChunkThreshold (2000) characters.
int32_t Transfer::sendList(bool cycle) {
    std::string chunk;
    bool sentAny = false;
    std::string line;
    for (;;) {
        const Read r = nextLine(line);
        if (r == Read::Failed) return 0;
        // Emptiness is tested before cleaning, so a line holding only blanks or a comment does not
        // end the group.
        if (r == Read::End || line.empty()) break;
        const std::string cleaned = cleanDbgLine(line);
        std::string item;
        if (cycle) {
            if (!cycleFieldsFit(cleaned)) return broken();
            item = without(cleaned, "H,");
            if (item.size() > kMaxCycleItem) return broken();
        } else {
            if (!commaFieldsFit(cleaned)) return broken();
            item = ":" + without(cleaned, ",");
            if (item.size() > kMaxListItem) return broken();
        }
        chunk += item;
        if (chunk.size() > kChunkThreshold) {
            if (sendItem(chunk) == 0) return 0;
            chunk.clear();
            sentAny = true;
        }
    }
    // Sends the remainder, and also sends one empty item when the group had no lines, so every
    // group produces at least one item before its separator.
    if (!chunk.empty() || !sentAny) {
        if (sendItem(chunk) == 0) return 0;
    }
    return 1;
}

// Uses exactly the next line; a raw value is sent as cleaned, with no field check and no removal
// of commas.
int32_t Transfer::sendValue(bool raw) {
    std::string line;
    const Read r = nextLine(line);
    if (r == Read::Failed) return 0;
    if (r == Read::End) return broken();
    const std::string cleaned = cleanDbgLine(line);
    if (raw) return sendItem(cleaned);
    if (!commaFieldsFit(cleaned)) return broken();
    const std::string item = without(cleaned, ",");
    if (item.empty()) return broken();
    return sendItem(item);
}

// With CCK_CNT at 0 a single clock line is read and chosen. Otherwise CCK_POS must lie in [0,
// count) and count must not exceed the table. For example, count 3 and position 1 read three lines
// and send the second.
int32_t Transfer::sendClock() {
    const auto settings = korvo::platform::settings();
    int32_t count = settings.getInt("INIT", "CCK_CNT", 0);
    int32_t selected = settings.getInt("INIT", "CCK_POS", -1);
    if (count == 0) {
        count = 1;
        selected = 0;
    } else if (selected < 0 || count > static_cast<int32_t>(IN_CLOCK_TABLE_SIZE) ||
               count < selected + 1) {
        setError(IN_ERR_ILLEGAL_MODE, "IN2_SetMcuDbgDat");
        return 0;
    }
    std::string chosen;
    std::string line;
    for (int32_t i = 0; i < count; ++i) {
        const Read r = nextLine(line);
        if (r == Read::Failed) return 0;
        if (r == Read::End) return broken();
        const std::string cleaned = cleanDbgLine(line);
        if (!commaFieldsFit(cleaned)) return broken();
        const std::string item = without(cleaned, ",");
        // The CCK operand, then the instruction word in three hex digits.
        if (item.size() < 4) return broken();
        m_clocks.words[static_cast<std::size_t>(i)] =
            protocol::hexParse(std::string_view(item).substr(1, 3));
        if (i == selected) chosen = item;
    }
    // Count and selection are stored only after every line has been read, but the words of the
    // lines already read stay overwritten when a later line fails.
    m_clocks.count = count;
    m_clocks.selected = selected;
    return sendItem(chosen);
}

// After cleaning, the value must have exactly four characters. Its second character is not sent:
// "1x23" sends "1", the separator, "23" and the end marker.
int32_t Transfer::sendModeEntry() {
    std::string line;
    const Read r = nextLine(line);
    if (r == Read::Failed) return 0;
    if (r == Read::End) return broken();
    const std::string value = cleanDbgLine(line);
    if (value.size() != 4) return broken();
    const std::string_view v(value);
    return sendItem(v.substr(0, 1)) && sendItem(kDebugDataSeparator) &&
           sendItem(v.substr(2, 2)) && sendItem(kDebugDataEnd);
}

// Any header or group that cannot be found fails the whole transfer, and items already sent stay
// sent.
int32_t Transfer::run() {
    if (!m_reader.isOpen()) {
        setError(IN_ERR_NO_FILE, m_path);
        return 0;
    }
    if (!findSection()) return 0;
    for (const GroupRow& row : kGroups) {
        if (!findHeader(row.header)) return 0;
        int32_t ok = 0;
        switch (row.kind) {
            case GroupKind::List:
                ok = sendList(false);
                break;
            case GroupKind::Cycle:
                ok = sendList(true);
                break;
            case GroupKind::Value:
                ok = sendValue(false);
                break;
            case GroupKind::Raw:
                ok = sendValue(true);
                break;
            case GroupKind::Clock:
                ok = sendClock();
                break;
            case GroupKind::ModeEntry:
                // Returns at once because this group is last and ends with the end marker instead
                // of a separator.
                return sendModeEntry();
        }
        if (ok == 0 || sendItem(kDebugDataSeparator) == 0) return 0;
    }
    return 1;
}

}  // namespace

// Example: "  1A, 2B ; note" becomes "1A,2B".
std::string cleanDbgLine(std::string_view raw) {
    const std::size_t comment = raw.find(';');
    if (comment != std::string_view::npos) raw = raw.substr(0, comment);
    return without(raw, " \t\r\n");
}

// The count restarts at each comma; "1A,234" fits, while "1234" fails at its fourth character.
bool commaFieldsFit(std::string_view cleaned) {
    std::size_t run = 0;
    for (char c : cleaned) {
        run = (c == ',') ? 0 : run + 1;
        if (run > kMaxFieldChars) return false;
    }
    return true;
}

// Commas are skipped, and the count is checked and restarted at each "H"; "12H,345H" fits, while
// "1234H" fails.
bool cycleFieldsFit(std::string_view cleaned) {
    std::size_t run = 0;
    for (char c : cleaned) {
        if (c == ',') continue;
        if (c == 'H') {
            if (run > kMaxFieldChars) return false;
            run = 0;
        } else {
            ++run;
        }
    }
    return true;
}

// The path is cut to IN_DBG_PATH_MAX characters and its backslashes become slashes; the group is
// cut to IN_DBG_GROUP_MAX characters.
void DebugData::setFile(std::string_view path, std::string_view group) {
    m_path = std::string(path.substr(0, IN_DBG_PATH_MAX));
    for (char& c : m_path) {
        if (c == '\\') c = '/';
    }
    m_group = std::string(group.substr(0, IN_DBG_GROUP_MAX));
}

int32_t DebugData::send() {
    const McuDatRecord& record = mcuRecord();
    protocol::FrameCodec& codec = protocol::codec();
    // A second reset is sent only when the first one fails.
    if (!protocol::sendReset(codec) && !protocol::sendReset(codec)) return 0;
    if (sendItem(kDebugDataStart) == 0) return 0;
    std::string mcuLine;
    for (const McuDatRegister& e : record.registers) {
        if (e.name == nullptr) break;
        // Each register gives ":" followed by its number and maximum as two hex digits each, then
        // its attribute in hex; number 5, maximum 0x1F and attribute 2 give ":051F2".
        char item[32];
        std::snprintf(item, sizeof item, ":%02X%02X%X", static_cast<unsigned>(e.number),
                      static_cast<unsigned>(e.maximum), static_cast<unsigned>(e.attribute));
        mcuLine += item;
    }
    if (sendItem(mcuLine) == 0 || sendItem(kDebugDataSeparator) == 0) return 0;
    Transfer transfer(m_path, m_group, m_clocks);
    return transfer.run();
}

// Reads the file in pieces that end at a newline or after IN_SEARCH_PIECE characters. Each piece
// overwrites out, which must hold IN_SEARCH_PIECE + 1 characters, so out is left with the last
// piece.
int32_t DebugData::search(char* out) {
    std::ifstream file(m_path, std::ios::binary);
    if (!file) {
        setError(IN_ERR_NO_FILE, m_path);
        return 0;
    }
    char piece[IN_SEARCH_PIECE + 1];
    for (;;) {
        std::size_t n = 0;
        int c = 0;
        while (n < IN_SEARCH_PIECE && (c = file.get()) != std::char_traits<char>::eof()) {
            piece[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        if (n == 0) break;
        piece[n] = '\0';
        if (out != nullptr) std::memcpy(out, piece, n + 1);
    }
    return 0;
}

int32_t DebugData::putClock(int32_t sel) {
    if (checkStopped() == 0) return 0;
    if (sel != 0 && sel != 1) {
        setError(IN_ERR_ILLEGAL_MODE, "IN2_Put_clock");
        return 0;
    }
    // The selection is stored before the command is sent, so it changes even when the send fails.
    m_clock = sel;
    return protocol::sendMeasureClock(protocol::codec(), sel != 0) ? 1 : 0;
}

DebugData& debugData() {
    return currentEngine().debugData();
}

int32_t putClock(int32_t selection) {
    return debugData().putClock(selection);
}

uint32_t DebugData::cycleNanoseconds() const {
    uint32_t divider = 0;
    // The selected word is used only when its index lies within both count and the table; before
    // any transfer count is 0, so the reset divider applies.
    if (m_clocks.selected >= 0 && m_clocks.selected < m_clocks.count &&
        m_clocks.selected < static_cast<int32_t>(m_clocks.words.size()))
        divider = isa::clockDividerOfWord(m_clocks.words[static_cast<std::size_t>(m_clocks.selected)]);
    return isa::cycleNanoseconds(divider != 0 ? divider : isa::kResetClockDivider);
}

int32_t clockSelection() {
    return debugData().clock();
}

}  // namespace korvo::engine

extern "C" {

KORVO_API void IN2_SetDbgFileName(const char* path, const char* group) {
    korvo::engine::guarded([&] {
        // Null pointers become empty strings, which setFile stores as an empty path or group.
        korvo::engine::debugData().setFile(path != nullptr ? path : "",
                                           group != nullptr ? group : "");
        return 1;
    });
}

KORVO_API int32_t IN2_SetMcuDbgDat(void) {
    using namespace korvo::engine;
    // Besides the default result 0, this passes a handler that records IN_ERR_DBG_BROKEN with the
    // current file path.
    return guarded<int32_t>(0, [] { setError(IN_ERR_DBG_BROKEN, debugData().path()); },
                            [] { return debugData().send(); });
}

KORVO_API int32_t IN2_SearchMcuDat(char* out) {
    return korvo::engine::guarded([&] { return korvo::engine::debugData().search(out); });
}

KORVO_API int32_t IN2_Put_clock(int32_t sel) {
    return korvo::engine::guarded([&] { return korvo::engine::debugData().putClock(sel); });
}

KORVO_API int32_t IN2_Get_clock(int32_t* out) {
    return korvo::engine::guarded([&] {
        if (out != nullptr) *out = korvo::engine::debugData().clock();
        return 1;
    });
}

KORVO_API int32_t IN2_Get_CycleTime(int32_t* nanoseconds) {
    // This export is not wrapped in guarded; a null pointer is reported as kErrInternal.
    if (nanoseconds == nullptr) {
        korvo::engine::setError(korvo::engine::kErrInternal);
        return 0;
    }
    *nanoseconds = static_cast<int32_t>(korvo::engine::debugData().cycleNanoseconds());
    return 1;
}

KORVO_API int32_t IN2_ChangeClock(int32_t first, int32_t second) {
    using namespace korvo::engine;
    return guarded([&]() -> int32_t {
        // The arguments are character codes, so 48 ('0') passes and the number 0 fails.
        const auto isBit = [](int32_t c) { return c == '0' || c == '1'; };
        if (!isBit(first) || !isBit(second)) {
            setError(IN_ERR_ILLEGAL_MODE, "IN2_ChangeClock");
            return 0;
        }
        return protocol::changeClock(protocol::codec(), static_cast<char>(first),
                                     static_cast<char>(second))
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN2_GetClock(int32_t* first, int32_t* second) {
    using namespace korvo::engine;
    return guarded([&]() -> int32_t {
        char a = 0;
        char b = 0;
        if (!protocol::readClock(protocol::codec(), a, b)) return 0;
        // The cast goes through unsigned char so that bytes above 0x7F come out as 128 to 255
        // instead of negative values.
        if (first != nullptr) *first = static_cast<unsigned char>(a);
        if (second != nullptr) *second = static_cast<unsigned char>(b);
        return 1;
    });
}

}  // extern "C"
