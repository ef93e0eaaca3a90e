// The MCU information file ("NAME.DAT"): one text file per Q90 member that describes its ROM and
// RAM geometry, register limits, extra registers and its whole instruction table. The engine's
// loader and q90ice both read it with parseMcuData, so they can never disagree about a member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <korvoeng/errors.h>  // the codes the reader produces: LOAD_ERR_DAT_...

namespace korvo::mcudata {

// Capacities of the record; exceeding one fails the load with LOAD_ERR_DAT_CONTENTS.
inline constexpr std::size_t kMaxRegisters = 32;
inline constexpr std::size_t kMaxInstructions = 170;
inline constexpr std::size_t kMaxRanges = 20;
inline constexpr std::size_t kMaxRamRows = 64;
inline constexpr std::size_t kMaxMnemonic = 7;
// Lines are read in pieces of at most this many characters (a longer line continues as the
// next line, exactly as a 255-byte line buffer reads it).
inline constexpr std::size_t kMaxLine = 254;
inline constexpr uint16_t kNoSecondWord = 0xFFFF;

struct OperandMapEntry {
    uint16_t first = 0;  // first operand value
    uint16_t last = 0;   // last operand value
    uint16_t code = 0;   // code of the first operand value
};

struct RegisterEntry {
    std::string name;       // as written in the file (upper case by convention)
    uint16_t maximum = 0;   // highest value the register takes
    uint8_t attribute = 0;  // bit 0: listed; exactly 1: read-only; exactly 2: unreadable
    uint8_t number = 0;     // file value + 16, 8 bits (so F7 gives 7)
};

struct InstructionEntry {
    std::array<char, kMaxMnemonic + 1> mnemonic{};  // NUL-terminated
    uint16_t type = 0;          // encoding type 0-10
    uint16_t operandClass = 0;  // operand class 0-6
    uint16_t opcode = 0;        // first word with all operand bits 0
    uint16_t secondWord = kNoSecondWord;

    std::string_view name() const { return std::string_view(mnemonic.data()); }
};

struct OpcodeRange {
    uint16_t low = 0;  // 0 ends the table
    uint16_t high = 0;
    uint16_t index = 0;  // instruction-table index
};

struct RamRow {
    uint16_t first = 0;  // Z:X:Y of the row's first nibble
    uint16_t last = 0;   // Z:X:Y of its last nibble
};

// Word groups decoded through a fixed instruction-table index.
enum Group : std::size_t { kGroup0A0 = 0, kGroup0B0, kGroup0C0, kGroup100, kGroup180, kGroupCount };

// The parsed file, field for field, plus the items derived from it. All numbers are 16-bit and
// wrap as the file's hex numbers do.
struct McuData {
    uint16_t romLast = 0;
    uint16_t zMax = 0;
    uint16_t xMax = 0;
    uint16_t yMax = 0;
    uint16_t operandMapCount = 0;  // 0, 1 or 2 valid entries in operandMap
    std::array<OperandMapEntry, 2> operandMap{};
    uint16_t reserved1 = 0;
    uint16_t ramZMax = 0;
    uint16_t ramXMax = 0;
    uint16_t ramYMax = 0;
    std::array<uint16_t, kGroupCount> groupIndex{};
    uint16_t reserved2 = 0;
    uint16_t traceKind = 0;
    std::vector<RegisterEntry> registers;        // at most kMaxRegisters
    std::vector<InstructionEntry> instructions;  // at most kMaxInstructions
    std::vector<OpcodeRange> ranges;             // at most kMaxRanges
    bool hasZ = false;                           // the table has the mnemonic "LZ"
    std::vector<RamRow> ramRows;                 // at most kMaxRamRows, Z-major order
    uint16_t highestRamAddress = 0;
    uint16_t highestRomPage = 0;
    uint16_t ramNibbleCount = 0;

    // True when the nibble address lies in one of the RAM rows.
    bool isRamAddress(uint32_t address) const;
    // The first instruction-table entry with this mnemonic (compared ignoring case), or -1.
    int findMnemonic(std::string_view mnemonic) const;
};

// Outcome of a load: code 0 on success, else LOAD_ERR_DAT_VERSION, LOAD_ERR_DAT_NOT_FOUND or LOAD_ERR_DAT_CONTENTS with the
// 1-based line number (0 when none applies) and a short reason for logs and tests.
struct LoadResult {
    int32_t code = 0;
    int line = 0;
    std::string reason;

    bool ok() const { return code == 0; }
};

// Parses the text of an MCU information file into out. On failure, out holds what was parsed
// before the failing line (the derived items are only set on success).
LoadResult parseMcuData(std::string_view text, McuData& out);

// Reads the named file and parses it; a file that cannot be read gives LOAD_ERR_DAT_NOT_FOUND. No search
// is made: the caller decides where the file is.
LoadResult readMcuDataFile(const std::string& path, McuData& out);

}  // namespace korvo::mcudata
