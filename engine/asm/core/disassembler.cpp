/*
 * Turns one or two instruction words into three fixed-size texts (address, object code and
 * instruction) and lays them out as a listing line. TextBuilder appends into caller-owned char
 * buffers, cutting at capacity and always ending with a NUL. disassemble decodes the words against
 * the MCU data and formats the operand by decode group or by instruction type. Given a NameSource,
 * it also appends a symbolic name; its return value is the number of words consumed. listingLine
 * places these texts, plus any label, at fixed columns.
 */
#include "korvo/asmcore/disassembler.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <korvo/isa/decoder.h>

namespace korvo::asmcore {

namespace {

// Appends to a fixed buffer, always NUL-terminated, cutting what does not fit.
class TextBuilder {
public:
    // Writing the NUL at once means an empty builder already holds a valid string; size must be at
    // least 1.
    TextBuilder(char* buffer, std::size_t size) : m_buf(buffer), m_size(size) { m_buf[0] = '\0'; }

    void append(std::string_view s) {
        // room is the space left before the final NUL; text beyond it is dropped silently.
        const std::size_t room = m_size - 1 - m_len;
        const std::size_t n = std::min(room, s.size());
        std::memcpy(m_buf + m_len, s.data(), n);
        m_len += n;
        m_buf[m_len] = '\0';
    }
    // v in upper-case hex, at least digits wide with leading zeros.
    void appendHex(uint32_t v, int digits) {
        // Digits are produced least significant first, at most eight of them, then reversed.
        // Example: v 0x1A with digits 3 gives "A1" in tmp and "01A" as output.
        char tmp[8];
        int n = 0;
        do {
            tmp[n++] = kHexDigits[v & 0xFu];
            v >>= 4;
        } while (v != 0 && n < 8);
        char out[8];
        int len = 0;
        // Padding is written first, and padding plus digits together are capped at eight
        // characters.
        for (int pad = digits - n; pad > 0 && len < 8; --pad) out[len++] = '0';
        while (n > 0 && len < 8) out[len++] = tmp[--n];
        append(std::string_view(out, static_cast<std::size_t>(len)));
    }
    // s left-justified in a field of width, then one blank.
    void appendField(std::string_view s, std::size_t width) {
        append(s);
        // A string already as wide as the field gets no padding, only the trailing blank.
        if (s.size() < width) appendBlanks(width - s.size());
        append(" ");
    }
    // Blanks up to column, or a cut at column when the text is longer already.
    void padTo(std::size_t column) {
        // Unlike append, this also shortens: m_len becomes column even when the text was longer.
        // Example: a 12-character text padded to 9 keeps its first nine characters.
        column = std::min(column, m_size - 1);
        if (m_len < column) std::memset(m_buf + m_len, ' ', column - m_len);
        m_len = column;
        m_buf[m_len] = '\0';
    }

private:
    static constexpr char kHexDigits[] = "0123456789ABCDEF";

    void appendBlanks(std::size_t n) {
        n = std::min(n, m_size - 1 - m_len);
        std::memset(m_buf + m_len, ' ', n);
        m_len += n;
        m_buf[m_len] = '\0';
    }

    char* m_buf;
    std::size_t m_size;
    std::size_t m_len = 0;
};

const char* operandName(NameSource& names, std::string_view mnemonic, int32_t value) {
    const isa::MnemonicInfo* row = isa::findMnemonicInfo(mnemonic);
    // The mnemonic's ISA row decides how the operand is named; a mnemonic without a row falls back
    // to a plain value name.
    switch (row != nullptr ? row->name : isa::OperandName::Value) {
        case isa::OperandName::ZRegister:
            // A Z-register operand prefers a RAM name and falls back to a value name.
            if (const char* n = names.ramName(8, value)) return n;
            return names.valueName(1, value);
        case isa::OperandName::XYRegister: return names.ramName(10, value);
        case isa::OperandName::Label: return names.valueName(0, value);
        case isa::OperandName::LabelInPage:
            // Scans the 128 addresses from value upward and returns the first one that has a label
            // name, or nullptr when none does.
            for (int32_t i = 0; i < 128; ++i)
                if (const char* n = names.valueName(0, value + i)) return n;
            return nullptr;
        case isa::OperandName::Value: break;
    }
    return names.valueName(1, value);
}

}  // namespace

int disassemble(const mcudata::McuData& mcu, NameSource* names, uint32_t address,
                std::span<const uint16_t> words, DisasmText& out) {
    TextBuilder addressText(out.address.data(), out.address.size());
    TextBuilder objectText(out.object.data(), out.object.size());
    TextBuilder text(out.instruction.data(), out.instruction.size());
    // The address text is written first, so it is present even when the words cannot be decoded.
    addressText.appendHex(address & 0xFFFF, 4);
    if (words.empty()) {
        text.append("???");
        return 1;
    }
    // Only the low nine bits of each word are significant.
    const uint16_t w = words[0] & 0x1FF;
    const int count = isa::wordCount(w);
    if (address + static_cast<uint32_t>(count) > uint32_t{mcu.romLast} + 1 ||
        words.size() < static_cast<std::size_t>(count)) {
        objectText.appendHex(w, 3);
        text.append("???");
        return 1;
    }
    std::optional<uint16_t> second;
    if (count == 2) second = static_cast<uint16_t>(words[1] & 0x1FF);
    for (int i = 0; i < count; ++i)
        objectText.appendHex(words[static_cast<std::size_t>(i)] & 0x1FFu, 3);

    const mcudata::Decoded decoded = mcudata::decodeWord(mcu, w, second);
    // An unknown opcode still consumes its full word count, and all of its words already appear in
    // the object text.
    if (!decoded.known()) {
        text.append("???     ");
        return count;
    }
    const mcudata::InstructionEntry& entry = mcu.instructions[static_cast<std::size_t>(decoded.index)];
    // The mnemonic takes seven columns plus a blank before the operand.
    text.appendField(entry.name(), 7);

    const auto operand = mcudata::operandOf(mcu, decoded, static_cast<uint16_t>(address), w, second);
    using Kind = mcudata::Operand::Kind;
    if (operand.kind == Kind::Invalid) {
        text.append("?\?=");  // "?" "?=" (not a trigraph)
        return count;
    }
    if (operand.kind == Kind::None) return count;
    const uint32_t v = operand.value;
    // For one-word instructions w2 is 0, so the formats that read second-word bits see none.
    const uint32_t w2 = second.value_or(0);
    // "VVVV(PP/LL)": the target, then its page and the low part in two digits each.
    auto target = [&text](uint32_t value, uint32_t page, uint32_t low) {
        text.appendHex(value, 4);
        text.append("(");
        text.appendHex(page, 2);
        text.append("/");
        text.appendHex(low, 2);
        text.append(")");
    };
    // Group-decoded words take their format from the group, not the entry's type; the default
    // derives the page from the target as v >> 7.
    if (decoded.via == mcudata::DecodeVia::Group) {
        switch (decoded.group) {
            case mcudata::kGroup0A0:
            case mcudata::kGroup0B0: text.appendHex(v, 1); break;
            case mcudata::kGroup0C0: text.appendHex(v, 2); break;
            case mcudata::kGroup100: target(v, 2, w & 0x7Fu); break;
            default: target(v, v >> 7, w & 0x7Fu); break;
        }
    } else {
        switch (entry.type) {
            case 1:
            case 2: text.appendHex(v, 1); break;
            case 3: text.appendHex(v, 2); break;
            // Type 4 prints the current address's page. Example: address 0x1A3 gives page 3, with
            // the low part taken from the second word.
            case 4: target(v, (address & 0xFFFF) >> 7, w2 & 0x7Fu); break;
            case 5:
            case 6: target(v, w2 & 0xFu, w2 & 0x70u); break;
            case 7:
            case 8: target(v, w & 0xFu, w2 & 0x7Fu); break;
            // Types without a formatted operand return before any name lookup.
            default: return count;
        }
    }
    // Name lookup is skipped for type 0 entries and when no NameSource is given.
    if (names != nullptr && entry.type != 0) {
        if (const char* name = operandName(*names, entry.name(), static_cast<int32_t>(v))) {
            text.append("  ");
            text.append(name);
        }
    }
    return count;
}

void listingLine(const DisasmText& text, const char* label, std::array<char, kListingLineSize>& out) {
    TextBuilder line(out.data(), out.size());
    line.append(text.address.data());
    // Columns are fixed: object code at 9, label at 24 and instruction at 34. Each padTo both
    // fills and cuts, so an overlong field never shifts the later columns.
    line.padTo(9);
    line.append(text.object.data());
    line.padTo(24);
    // The label and its colon are written only for a non-empty label.
    if (label != nullptr && *label != '\0') {
        line.append(label);
        line.append(":");
    }
    line.padTo(34);
    line.append(text.instruction.data());
    line.append("\n");
}

}  // namespace korvo::asmcore
