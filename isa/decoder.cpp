/*
 * Decodes instruction words against a loaded MCU table and derives the operand the disassembler
 * shows. decodeWord tries the fixed word groups first, then the opcode ranges, then a scan of each
 * entry's opcode; every candidate index passes through checked, which rejects bad indices and
 * failed second-word tests. operandOf expects the Decoded that decodeWord returned for the same
 * word and second word, plus the first word's address.
 */
#include "korvo/isa/decoder.h"

namespace korvo::mcudata {

uint16_t secondWordMask(uint16_t type) {
    switch (type) {
        case 0: return 0x2B;
        case 2: return 0xB0;
        case 4:
        case 5: return 0x180;
        case 6:
        case 8: return 0x100;
        default: return 0;
    }
}

namespace {

// An entry without a second word, or of a type with no mask, always matches; otherwise a missing
// second word fails. Example: type 2 with second word 0x1B5 gives 0x1B5 & 0xB0 = 0xB0.
bool secondWordMatches(const InstructionEntry& entry, std::optional<uint16_t> second) {
    if (entry.secondWord == kNoSecondWord) return true;
    const uint16_t mask = secondWordMask(entry.type);
    if (mask == 0) return true;
    return second && (*second & mask) == entry.secondWord;
}

Decoded checked(const McuData& mcu, std::size_t index, DecodeVia via, uint8_t group,
                std::optional<uint16_t> second) {
    // An index past the table or an entry with an empty mnemonic gives the default Decoded, which
    // is Unknown.
    if (index >= mcu.instructions.size() || mcu.instructions[index].name().empty()) return {};
    if (!secondWordMatches(mcu.instructions[index], second)) return {};
    return Decoded{static_cast<int>(index), via, group};
}

}  // namespace

Decoded decodeWord(const McuData& mcu, uint16_t word, std::optional<uint16_t> second) {
    // Thresholds are tested from the highest down, so each word lands in exactly one group, e.g.
    // 0x1A3 goes to kGroup180; words below 0x0A0 keep kGroupCount and fall through to the tables.
    uint8_t group = kGroupCount;
    if (word >= 0x180) group = kGroup180;
    else if (word >= 0x100) group = kGroup100;
    else if (word >= 0x0C0) group = kGroup0C0;
    else if (word >= 0x0B0) group = kGroup0B0;
    else if (word >= 0x0A0) group = kGroup0A0;
    if (group != kGroupCount)
        return checked(mcu, mcu.groupIndex[group], DecodeVia::Group, group, second);

    for (const OpcodeRange& range : mcu.ranges) {
        // A low of 0 ends the range table, so no range can start at word 0; the first matching
        // range wins.
        if (range.low == 0) break;
        if (range.low <= word && word <= range.high)
            return checked(mcu, range.index, DecodeVia::Table, 0, second);
    }
    for (std::size_t i = 0; i < mcu.instructions.size(); ++i) {
        // An empty mnemonic ends the scan, and the first entry with an equal opcode wins.
        if (mcu.instructions[i].name().empty()) break;
        if (mcu.instructions[i].opcode == word) return checked(mcu, i, DecodeVia::Table, 0, second);
    }
    return {};
}

Operand operandOf(const McuData& mcu, const Decoded& decoded, uint16_t address, uint16_t word,
                  std::optional<uint16_t> second) {
    using Kind = Operand::Kind;
    if (!decoded.known()) return {};
    if (decoded.via == DecodeVia::Group) {
        switch (decoded.group) {
            case kGroup0A0:
            case kGroup0B0: return {Kind::Value, word & 0xFu};
            case kGroup0C0: return {Kind::Value, word & 0x3Fu};
            case kGroup100: return {Kind::Value, 0x100u + (word & 0x7Fu)};
            // kGroup180 keeps the address's bits 7-13: address 0x245 with word 0x1A3 gives 0x200 +
            // 0x23 = 0x223.
            default: return {Kind::Value, (address & 0x3F80u) + (word & 0x7Fu)};
        }
    }
    const InstructionEntry& entry = mcu.instructions[static_cast<std::size_t>(decoded.index)];
    const uint32_t w2 = second.value_or(0);
    const bool inRom = address <= mcu.romLast;
    switch (entry.type) {
        case 1:
            switch (entry.operandClass) {
                case 1: return {Kind::Value, word & 1u};
                case 2: return {Kind::Value, uint32_t{word} & mcu.zMax};
                case 3: return {Kind::Value, static_cast<uint32_t>(word - entry.opcode) & 0xFFFFu};
                // Low nibble minus 12, wrapped to 16 bits: 0xE gives 2, 0x3 gives 0xFFF7.
                case 5: return {Kind::Value, static_cast<uint32_t>((word & 0xF) - 12) & 0xFFFFu};
                default: return {Kind::Value, uint32_t{word} & mcu.yMax};
            }
        case 2:
            if (second && inRom && entry.secondWord <= w2 && w2 <= uint32_t{entry.secondWord} + mcu.yMax)
                return {Kind::Value, w2 & mcu.yMax};
            return {Kind::Invalid, 0};
        case 3:
            // The bound uses both the count and the array size, so a count above 2 cannot read
            // past operandMap.
            for (uint16_t t = 0; t < mcu.operandMapCount && t < mcu.operandMap.size(); ++t) {
                const OperandMapEntry& m = mcu.operandMap[t];
                const uint32_t low = word & 0xF;
                if (m.first <= low && low <= m.last)
                    return {Kind::Value,
                            static_cast<uint32_t>(word - entry.opcode - m.code + m.first) & 0xFFFFu};
            }
            return {Kind::Invalid, 0};
        // The page comes from the address, and a missing second word counts as 0.
        case 4: return {Kind::Value, ((uint32_t{address} >> 7) << 7) + (w2 & 0x7Fu)};
        case 5:
        case 6: {
            const uint32_t page = w2 & 0xF;
            // The page is the second word's low nibble: w2 0x153 gives page 3, and 3 * 128 + 0x50
            // = 0x1D0.
            if (second && inRom && page <= mcu.highestRomPage) return {Kind::Value, page * 128 + (w2 & 0x70u)};
            return {Kind::Invalid, 0};
        }
        case 7:
        case 8: {
            const uint32_t page = word & 0xF;
            if (second && inRom && page <= mcu.highestRomPage) return {Kind::Value, page * 128 + (w2 & 0x7Fu)};
            return {Kind::Invalid, 0};
        }
        default: return {};
    }
}

}  // namespace korvo::mcudata
