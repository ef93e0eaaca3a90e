#pragma once
// What the Memory and Dump windows show, without any window toolkit: per memory area (RAM
// nibbles, ROM words) a top address, a scroll area and (Memory window) a radix; the rows of
// the visible part with their texts; scrolling; the checks and the engine calls of the Set,
// Fill, Move, Scroll Area, Address and Data Pointer commands; the "View" settings value.
//
// Reading: the visible units are read from the target as one range (in as few reads as the
// engine's largest read allows), never one read per unit; the copy is kept until the next
// refresh, which the view asks for on the update codes (refreshOn) and when the top, the
// area or the number of visible rows changes.
//
// Errors are shown through the document's error display; a failed read keeps the values
// shown before. Threading: the user-interface thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/document.h"

namespace korvo::windows {

// Memory area and radix command ids, which are also their codes in the "View" values.
enum MemoryArea : int32_t { kAreaRam = 32831, kAreaRom = 32832 };
enum MemoryRadix : int32_t { kRadixBin = 2303, kRadixDec = 2304, kRadixHex = 2305 };
// The data length code of the Dump window's "View" value (nibble or word units).
inline constexpr int32_t kDumpDataLength = 2300;

inline constexpr int32_t kErrScrollAreaAddress =
    400;                                           // "Addres value is out range for scroll area."
inline constexpr int32_t kErrMemoryAddress = 2400;  // "Address value is out of range."
inline constexpr int32_t kErrMemoryData = 2401;     // "Data value is out of range."
inline constexpr int32_t kErrStartRange = 2402;    // "Start Address value is out of range."
inline constexpr int32_t kErrNoMemory = 1406;      // no memory at that area

// Largest unit the dialogs accept: RAM nibbles 0 to F, ROM words 0 to 3FF (the engine
// refuses ROM words it cannot hold with its own error).
inline constexpr uint32_t kLargestRamData = 0xF;
inline constexpr uint32_t kLargestRomData = 0x3FF;

class MemoryView {
public:
    enum class Kind { Dump, Memory };

    struct AreaState {
        uint32_t top = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        int32_t radix = kRadixHex;  // Memory window only
    };

    // One visible row.
    struct Row {
        uint32_t address = 0;            // of the row's first unit
        std::string addressText;         // "%03X" RAM, "%04X" ROM
        std::vector<std::string> cells;  // Dump: sixteen cells ("" outside the scroll area)
        std::string symbol;              // Memory window
        std::string value;               // Memory window
    };

    MemoryView(command::Document& document, Kind kind);

    Kind kind() const { return m_kind; }
    int unitsPerRow() const { return m_kind == Kind::Dump ? 16 : 1; }

    // Reads the MCU's limits again (a new MCU): scroll areas that end beyond the new last
    // address are cut and their tops go back to the start.
    void readLimits();
    uint32_t lastAddress(int32_t area) const { return area == kAreaRom ? m_romLast : m_ramLast; }

    int32_t area() const { return m_area; }
    // Switches the shown area; each area keeps its own top, scroll area and radix.
    void setArea(int32_t area);
    const AreaState& state(int32_t area) const { return area == kAreaRom ? m_rom : m_ram; }
    const AreaState& current() const { return state(m_area); }
    int32_t radix() const { return current().radix; }
    void setRadix(int32_t radix);

    // Rows: row 0 holds the scroll area's start (the Dump window's rows start at multiples
    // of 16).
    int rowCount() const;
    int topRow() const;
    void setVisibleRows(int rows);
    int visibleRows() const { return m_visibleRows; }
    // Sets the top row, kept so that the top lies inside the scroll area and the last
    // row not after its end. True when the top changed.
    bool setTopRow(int row);
    bool lineUp() { return setTopRow(topRow() - 1); }
    bool lineDown() { return setTopRow(topRow() + 1); }
    bool pageUp() { return setTopRow(topRow() - m_visibleRows); }
    bool pageDown() { return setTopRow(topRow() + m_visibleRows); }
    bool home() { return setTopRow(0); }
    bool end() { return setTopRow(rowCount()); }
    // The address of a row index (0 = the scroll area's first row).
    uint32_t rowAddress(int row) const;

    // Reads the visible units; false (error shown) when a read failed, the old values stay.
    bool refresh();
    // Whether an update code makes the window read again.
    static bool refreshOn(int32_t code);
    // The rows now visible, from the last refresh.
    std::vector<Row> rows() const;
    std::string header() const;  // Dump: the column titles; Memory: "Address Symbol DATA"
    // The unit at address from the last refresh; nullopt when not read.
    std::optional<uint32_t> unit(uint32_t address) const;
    // The value text of a unit in the current area's format.
    std::string valueText(uint32_t value) const;

    // Dialogs. Each evaluates its fields (radix 16), checks them, shows the first error
    // and returns false with nothing changed; true once done.
    bool evalAddress(std::string_view text, uint32_t& out) const;  // 0..last, else 2400
    bool evalData(std::string_view text, uint32_t& out) const;     // one unit, else 2401
    bool set(std::string_view address, std::string_view data);
    bool fill(std::string_view start, std::string_view end, std::string_view data);
    bool move(std::string_view start, std::string_view end, std::string_view destination);
    bool setScrollArea(std::string_view start, std::string_view end);
    bool showAddress(std::string_view address);  // 400 outside the scroll area
    // Makes address the top (its row the top row); 400 outside the scroll area.
    bool showAddressValue(uint32_t address);
    // Memory window: the RAM address in Z, X and Y becomes the top of the RAM view.
    bool showDataPointer();
    // Double click on a unit: reads it (a RAM address that the MCU lacks: 1406) for the
    // Set dialog; nullopt when it failed (error shown).
    std::optional<uint32_t> readUnit(uint32_t address);

    // The "View" value of the settings file and back. apply() corrects scroll areas whose
    // end differs from the MCU's last address (end replaced, top 0); false when the value
    // does not parse (nothing changed).
    std::string viewSetting() const;
    bool applyViewSetting(std::string_view value);

private:
    AreaState& mutableState() { return m_area == kAreaRom ? m_rom : m_ram; }
    uint32_t rowBase(uint32_t address) const;
    bool evalIn(std::string_view text, int32_t context, uint32_t& out) const;
    bool mapped(uint32_t address) const;
    std::string addressText(uint32_t address) const;
    std::string symbolOf(uint32_t address) const;

    command::Document& m_doc;
    Kind m_kind;
    int32_t m_area = kAreaRam;
    AreaState m_ram;
    AreaState m_rom;
    uint32_t m_ramLast = 0;
    uint32_t m_romLast = 0;
    int m_visibleRows = 1;
    int m_layout[6] = {90, 1, 3, 0, 0, 0};  // kept as read: column layout numbers

    // The units of the last refresh: m_cacheArea's units from m_cacheFirst on.
    int32_t m_cacheArea = 0;
    uint32_t m_cacheFirst = 0;
    std::vector<uint16_t> m_cache;
};

}  // namespace korvo::windows
