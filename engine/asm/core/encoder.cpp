/*
 * Checks an assembled line's operands against an instruction entry and packs the result into one
 * or two nine-bit words. encodeInstruction dispatches on the entry's operand class to a check
 * function, which validates operand kinds and ranges and reduces them to one value v. It then
 * dispatches on the entry's type to place v into the opcode and second word. The limits come from
 * the MCU data, and entryWordCount gives the number of words each type produces, or 0 for an
 * unknown type.
 */
#include "korvo/asmcore/encoder.h"

namespace korvo::asmcore {

namespace {

bool isPlainValue(const Operand& op) {
    // Label, symbol and literal operands all count as plain numbers.
    return op.kind == kKindLabel || op.kind == kKindSymbol || op.kind == kKindValue;
}
bool isRam(const Operand& op) {
    // The operand kinds that carry a RAM address.
    return op.kind == kKindRamZxy || op.kind == kKindBit || op.kind == kKindRamXy;
}

// Class 2: a Z value.
int32_t checkZ(const mcudata::McuData& mcu, std::span<const Operand> ops, int32_t& v) {
    if (ops.size() != 1) return ASM_ERR_OPERAND;
    const Operand& op = ops[0];
    // A RAM or bit operand supplies Z from bits 8 to 11 of its value. Example: value 0x312 gives Z
    // 3.
    if (op.kind == kKindRamZxy || op.kind == kKindBit) v = (op.value >> 8) & 0xF;
    else if (isPlainValue(op)) v = op.value;
    else
        return ASM_ERR_OPERAND;
    return v >= 0 && v <= mcu.zMax ? kOk : ASM_ERR_OPERAND_RANGE;
}

// Class 3: a bit number.
int32_t checkBit(std::span<const Operand> ops, int32_t& v) {
    if (ops.size() != 1) return ASM_ERR_OPERAND;
    const Operand& op = ops[0];
    // A bit operand supplies its bit field, while a plain value is itself the bit number; both
    // must fall in 0..3.
    if (op.kind == kKindBit) v = op.bit;
    else if (isPlainValue(op)) v = op.value;
    else
        return ASM_ERR_OPERAND;
    return v >= 0 && v <= 3 ? kOk : ASM_ERR_OPERAND_RANGE;
}

// The first operand-map triple whose range holds v, or nullptr.
const mcudata::OperandMapEntry* mapEntryFor(const mcudata::McuData& mcu, int32_t v) {
    // Scans only the first operandMapCount entries and also stops at the array size, so the count
    // never indexes past the table.
    for (uint16_t t = 0; t < mcu.operandMapCount && t < mcu.operandMap.size(); ++t) {
        const auto& m = mcu.operandMap[t];
        // Ranges are inclusive, and the first matching entry wins when ranges overlap.
        if (v >= m.first && v <= m.last) return &m;
    }
    return nullptr;
}

// Class 4: a nibble, a port of the operand map, or a label's page.
int32_t checkNibble(const mcudata::McuData& mcu, const mcudata::InstructionEntry& entry,
                    std::span<const Operand> ops, int32_t& v) {
    if (ops.size() != 1 || !isPlainValue(ops[0])) return ASM_ERR_OPERAND;
    v = ops[0].value;
    if (ops[0].kind == kKindLabel) {
        // A label gives its page, address >> 7, folded into 0..63. Example: label 0x2080 gives 65,
        // which folds to 1.
        v >>= 7;
        if (v >= 64) v -= 64;
    }
    // Type 3 accepts any value inside an operand-map range; other types need a nibble in 0..15.
    if (entry.type == 3) return mapEntryFor(mcu, v) != nullptr ? kOk : ASM_ERR_OPERAND_RANGE;
    return v >= 0 && v <= 15 ? kOk : ASM_ERR_OPERAND_RANGE;
}

// Class 5: X and Y, as one RAM symbol or two values.
int32_t checkXY(const mcudata::McuData& mcu, std::span<const Operand> ops, int32_t& v) {
    int32_t x = 0;
    int32_t y = 0;
    if (ops.size() == 1 && isRam(ops[0])) {
        // A RAM operand holds X in bits 4..7 and Y in bits 0..3. Example: value 0x25 gives X 2 and
        // Y 5.
        x = (ops[0].value & 0xFF) >> 4;
        y = ops[0].value & 0xF;
    } else if (ops.size() == 1 && isPlainValue(ops[0])) {
        // X:Y as one value X*16 + Y, as the disassembler writes it.
        if (ops[0].value < 0 || ops[0].value > 0xFF) return ASM_ERR_OPERAND_RANGE;
        x = ops[0].value >> 4;
        y = ops[0].value & 0xF;
    } else if (ops.size() == 2 && isPlainValue(ops[0]) && isPlainValue(ops[1])) {
        x = ops[0].value;
        y = ops[1].value;
    } else {
        return ASM_ERR_OPERAND;
    }
    if (x < 0 || x > mcu.xMax || y < 0 || y > mcu.yMax) return ASM_ERR_OPERAND_RANGE;
    // Only the low two bits of X are kept, moved to bits 4..5, plus Y. Example: X 2 and Y 5 give
    // 0x25.
    v = ((x << 4) & 0x30) + y;
    return kOk;
}

// Class 6: a program address.
int32_t checkAddress(const mcudata::McuData& mcu, const mcudata::InstructionEntry& entry,
                     std::span<const Operand> ops, uint32_t address, int32_t& v) {
    // Every operand must be plain, whatever the type.
    for (const Operand& op : ops)
        if (!isPlainValue(op)) return ASM_ERR_OPERAND;
    switch (entry.type) {
        case 5:
        case 6:
        case 7:
        case 8:
            // Types 5 to 8 take either a full address or a page and an offset. Example: page 3
            // with offset 0x10 gives 3 * 128 + 16 = 400.
            if (ops.size() == 1) {
                v = ops[0].value;
                return v >= 0 && v <= mcu.romLast ? kOk : ASM_ERR_ADDRESS;
            }
            if (ops.size() == 2) {
                const int32_t page = ops[0].value;
                const int32_t offset = ops[1].value;
                if (page < 0 || page > mcu.highestRomPage || offset < 0 || offset > 127)
                    return ASM_ERR_ADDRESS;
                v = page * 128 + offset;
                return kOk;
            }
            return ASM_ERR_OPERAND;
        default: break;
    }
    if (ops.size() != 1) return ASM_ERR_OPERAND;
    v = ops[0].value;
    if (entry.type == 4 || entry.type == 9) {
        // The page start is the address with its low seven bits cleared under the 0x3F80 mask.
        // Example: address 0x1A3 gives 0x180, so targets 0x180..0x1FF pass.
        const int32_t pageStart = static_cast<int32_t>(address & 0x3F80u);
        return v >= pageStart && v <= pageStart + 127 ? kOk : ASM_ERR_ADDRESS;
    }
    // Type 10 accepts only 0x100 through 0x17F.
    if (entry.type == 10) return v >= 0x100 && v < 0x180 ? kOk : ASM_ERR_ADDRESS;
    // Other types accept any plain value without a range check.
    return kOk;
}

}  // namespace

int entryWordCount(const mcudata::InstructionEntry& entry) {
    switch (entry.type) {
        // Type 0 has a second word only when the entry defines one.
        case 0: return entry.secondWord != mcudata::kNoSecondWord ? 2 : 1;
        case 1:
        case 3:
        case 9:
        case 10: return 1;
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: return 2;
        default: return 0;
    }
}

int32_t encodeInstruction(const mcudata::McuData& mcu, const mcudata::InstructionEntry& entry,
                          std::span<const Operand> operands, uint32_t address, Encoded& out) {
    out = {};
    int32_t v = 0;
    if (operands.empty()) {
        // An empty operand list is accepted only for type 0 with class 0.
        if (entry.type != 0 || entry.operandClass != 0) return ASM_ERR_OPERAND;
    } else {
        int32_t rc = kOk;
        switch (entry.operandClass) {
            case 0:
                // Class 0 takes no operands, so any operand given is an error.
                return ASM_ERR_OPERAND;
            case 2: rc = checkZ(mcu, operands, v); break;
            case 3: rc = checkBit(operands, v); break;
            case 4: rc = checkNibble(mcu, entry, operands, v); break;
            case 5: rc = checkXY(mcu, operands, v); break;
            case 6: rc = checkAddress(mcu, entry, operands, address, v); break;
            default:
                return LOAD_ERR_DAT_CONTENTS;  // class 1 and anything above 6
        }
        if (rc != kOk) return rc;
    }

    const uint32_t u = static_cast<uint32_t>(v);
    const uint16_t op = entry.opcode;
    const uint16_t second = entry.secondWord;
    auto one = [&](uint32_t w1) {
        // Each emitted word is masked to nine bits, so higher bits of the opcode or of v are
        // dropped.
        out.words[0] = static_cast<uint16_t>(w1 & 0x1FF);
        out.count = 1;
        return kOk;
    };
    auto two = [&](uint32_t w1, uint32_t w2) {
        out.words[0] = static_cast<uint16_t>(w1 & 0x1FF);
        out.words[1] = static_cast<uint16_t>(w2 & 0x1FF);
        out.count = 2;
        return kOk;
    };
    switch (entry.type) {
        case 0: return second != mcudata::kNoSecondWord ? two(op, second) : one(op);
        // Type 1 ORs v straight into the opcode, relying on the range its check function already
        // enforced.
        case 1: return one(op | u);
        case 2: return two(op, second | u);
        case 3: {
            const mcudata::OperandMapEntry* m = mapEntryFor(mcu, v);
            if (m == nullptr) return ASM_ERR_OPERAND_RANGE;
            // v is mapped onto the range's code as op + (v - first + code). Example: first 4, code
            // 8 and v 6 give op + 10.
            return one(op + (u - m->first + m->code));
        }
        // Only the in-page offset is kept, since checkAddress already required the target to lie
        // in the current page.
        case 4: return two(op, second | (u & 0x7F));
        case 5:
        // Bits 4..6 of u stay in place and bits 7..10 move down to bits 0..3. Example: u 0x1A3
        // gives second | 0x23.
        case 6: return two(op, second | (u & 0x70) | ((u >> 7) & 0xF));
        case 7:
        // Address bits 7..11 go into the opcode and bits 0..6 into the second word. Example: u
        // 0x1A3 gives op | 3 and second | 0x23.
        case 8: return two(op | ((u & 0xF80) >> 7), second | (u & 0x7F));
        case 9:
        // Types 9 and 10 are single words carrying the low seven bits of v.
        case 10: return one(op | (u & 0x7F));
        default:
            return LOAD_ERR_DAT_CONTENTS;
    }
}

}  // namespace korvo::asmcore
