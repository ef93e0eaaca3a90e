#pragma once
// What the Watch window shows, without any window toolkit: the list of watch points
// (memory watches of one or two nibbles in a radix, bit watches by bit symbol or by address
// and bit number), their resolving and reading, the column texts, the commands' rules and
// the "WatchWindow" settings section.
//
// Reading: the visible points that must be read again are read together, one read per
// contiguous run of their nibbles (never one per nibble or per point when points share a
// run). Errors of the commands are shown through the document's error display. While the
// target runs nothing is read and the values of the last stop stay, unless sampling is
// switched on: then the window samples the visible points every sampling period, with the
// same reads as after a stop.
//
// Threading: the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command/document.h"

namespace korvo::windows {

inline constexpr std::size_t kMaxWatchPoints = 200;
inline constexpr int32_t kErrWatchLimit = 600;  // "... Max number is (%d)."
inline constexpr int32_t kErrWatchData = 602;   // "Data value is out of range."
inline constexpr const char* kWatchSection = "WatchWindow";
inline constexpr const char* kNotActive = "--<not active>--";

// Size codes of a memory watch (4Bit, 8Bit, and the ones only the settings file gives).
enum WatchSize : int32_t {
    kSize4Bit = 262,
    kSizeHalfWord = 266,
    kSize8Bit = 267,
    kSizeDoubleWord = 268,
    kSizeLongWord = 269,
};
enum WatchRadix : int32_t { kWatchHex = 0, kWatchDec = 1, kWatchBin = 2 };

struct WatchPoint {
    enum class Kind { Memory, Bit };
    Kind kind = Kind::Memory;
    std::string expression;  // memory watch; bit watch by address: the address text
    std::string bitText;     // bit watch by address
    std::string symbol;      // bit watch by symbol
    bool bySymbol = false;
    int32_t size = kSize4Bit;
    int32_t radix = kWatchHex;

    uint32_t address = 0;
    int32_t bit = 0;
    bool valid = false;
    uint32_t value = 0;
    std::string valueText;
    bool read = false;

    int nibbles() const { return size == kSize4Bit ? 1 : 2; }
};

class WatchList {
public:
    // Columns of the table.
    enum Column { kAddressColumn, kExprColumn, kSizeColumn, kRadixColumn, kDataColumn };

    explicit WatchList(command::Document& document);

    // --- points ---------------------------------------------------------------------------
    std::size_t size() const { return m_points.size(); }
    // Rows: every point and one empty row at the end.
    int rowCount() const { return static_cast<int>(m_points.size()) + 1; }
    const WatchPoint* point(int row) const;
    int selected() const { return m_selected; }
    void select(int row);

    // Inserts at the selected row (600 with 200 when full, shown); the point is resolved.
    bool addMemory(std::string_view expression, int32_t size, int32_t radix);
    bool addBitSymbol(std::string_view symbol);
    bool addBitAddress(std::string_view address, std::string_view bit);
    // Deletes the selected point; false (beep) on the empty row.
    bool removeSelected();
    void removeAll();
    // Radix of the selected memory watch with a valid address; false (beep) otherwise.
    bool setRadix(int32_t radix);
    // The double click in the Rdx column: Hex, Dec, Bin, Hex.
    bool cycleRadix(int row);
    // Set dialog of the selected point: the radix its entry is read in (10 for a memory
    // watch shown in Dec, else 16).
    uint32_t setRadixOf(int row) const;
    // The Set dialog's OK: evaluates text, checks the range (602) and writes; false when
    // the dialog stays open (error shown) or the write failed.
    bool setValue(int row, std::string_view text);

    // Which commands fit the selected row (the others beep).
    bool selectedIsPoint() const { return point(m_selected) != nullptr; }
    bool selectedValid() const;
    bool selectedRadixable() const;

    // --- reading --------------------------------------------------------------------------
    void resolve(WatchPoint& p) const;
    // Reads the points of rows first..first+count-1 whose value-read flag is clear.
    void readRows(int first, int count);
    // The reaction to an update code (1002-1006, 1009, 1010); true when the window must
    // be repainted (and read).
    bool onUpdate(int32_t code);
    // Sampling while the target runs: off at creation (and not kept in the settings); the
    // period is "sampling" in milliseconds.
    bool samplingOn = false;
    // One sample of rows first..first+count-1 while the target runs: their valid points are
    // read again, one read per run of their nibbles. True when a value text changed (the
    // window repaints); nothing is read while sampling is off.
    bool sample(int first, int count);

    // --- texts ----------------------------------------------------------------------------
    bool bitWatchSupported() const { return m_bitWatch; }
    bool eightBitAllowed() const { return m_eightBit; }
    std::string columnTitle(Column column) const;
    // Width in characters (the Address column: RAM address digits + 4, at least 10).
    int columnWidth(Column column) const;
    std::string cellText(int row, Column column) const;
    static std::string formatValue(const WatchPoint& p);

    // --- settings -------------------------------------------------------------------------
    bool showAddress = true;
    bool showSize = true;
    int32_t sampling = 100;
    int32_t expSize = 16;
    uint32_t colours[6] = {0, 0xFF00, 0, 0xFF, 0, 0xFFFFFF};

    // A point as its "wp%03d" value and back (false for a value that ends the reading).
    static std::string pointSetting(const WatchPoint& p);
    static bool parsePointSetting(std::string_view value, WatchPoint& p);
    // Reads the section (points resolved) / erases and writes it again.
    void load();
    void save() const;
    // The "Resume" view value: the first five colours.
    std::string coloursSetting() const;
    void applyColoursSetting(std::string_view value);

private:
    bool insert(WatchPoint p);
    bool validAddress(uint32_t address) const;

    command::Document& m_doc;
    std::vector<WatchPoint> m_points;
    int m_selected = 0;
    bool m_bitWatch = true;
    bool m_eightBit = true;
};

}  // namespace korvo::windows
