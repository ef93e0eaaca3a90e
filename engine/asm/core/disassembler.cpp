#include "korvo/asmcore/disassembler.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include <korvo/mcudata/decoder.h>

namespace korvo::asmcore {

namespace {

// Appends to a fixed buffer, always NUL-terminated, cutting what does not fit.
class TextBuilder {
public:
    TextBuilder(char* buffer, std::size_t size) : m_buf(buffer), m_size(size) { m_buf[0] = '\0'; }

    void append(std::string_view s) {
        const std::size_t room = m_size - 1 - m_len;
        const std::size_t n = std::min(room, s.size());
        std::memcpy(m_buf + m_len, s.data(), n);
        m_len += n;
        m_buf[m_len] = '\0';
    }
    __attribute__((format(printf, 2, 3))) void format(const char* fmt, ...) {
        char tmp[64];
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(tmp, sizeof tmp, fmt, args);
        va_end(args);
        if (n > 0)
            append(std::string_view(tmp, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof tmp - 1)));
    }
    // Blanks up to column, or a cut at column when the text is longer already.
    void padTo(std::size_t column) {
        column = std::min(column, m_size - 1);
        if (m_len < column) std::memset(m_buf + m_len, ' ', column - m_len);
        m_len = column;
        m_buf[m_len] = '\0';
    }

private:
    char* m_buf;
    std::size_t m_size;
    std::size_t m_len = 0;
};

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

const char* operandName(NameSource& names, std::string_view mnemonic, int32_t value) {
    if (sameName(mnemonic, "LZ")) {
        if (const char* n = names.ramName(8, value)) return n;
        return names.valueName(1, value);
    }
    if (sameName(mnemonic, "LXY")) return names.ramName(10, value);
    if (sameName(mnemonic, "B") || sameName(mnemonic, "BM") || sameName(mnemonic, "BL") ||
        sameName(mnemonic, "BML"))
        return names.valueName(0, value);
    if (sameName(mnemonic, "BLA") || sameName(mnemonic, "BMLA")) {
        for (int32_t i = 0; i < 128; ++i)
            if (const char* n = names.valueName(0, value + i)) return n;
        return nullptr;
    }
    return names.valueName(1, value);
}

}  // namespace

int disassemble(const mcudata::McuData& mcu, NameSource* names, uint32_t address,
                std::span<const uint16_t> words, DisasmText& out) {
    TextBuilder addressText(out.address.data(), out.address.size());
    TextBuilder objectText(out.object.data(), out.object.size());
    TextBuilder text(out.instruction.data(), out.instruction.size());
    addressText.format("%04X", static_cast<unsigned>(address & 0xFFFF));
    if (words.empty()) {
        text.append("???");
        return 1;
    }
    const uint16_t w = words[0] & 0x1FF;
    const int count = mcudata::wordCount(w);
    if (address + static_cast<uint32_t>(count) > uint32_t{mcu.romLast} + 1 ||
        words.size() < static_cast<std::size_t>(count)) {
        objectText.format("%03X", static_cast<unsigned>(w));
        text.append("???");
        return 1;
    }
    std::optional<uint16_t> second;
    if (count == 2) second = static_cast<uint16_t>(words[1] & 0x1FF);
    for (int i = 0; i < count; ++i) objectText.format("%03X", static_cast<unsigned>(words[static_cast<std::size_t>(i)] & 0x1FF));

    const mcudata::Decoded decoded = mcudata::decodeWord(mcu, w, second);
    if (!decoded.known()) {
        text.append("???     ");
        return count;
    }
    const mcudata::InstructionEntry& entry = mcu.instructions[static_cast<std::size_t>(decoded.index)];
    text.format("%-7s ", entry.mnemonic.data());

    const auto operand = mcudata::operandOf(mcu, decoded, static_cast<uint16_t>(address), w, second);
    using Kind = mcudata::Operand::Kind;
    if (operand.kind == Kind::Invalid) {
        text.append("?\?=");  // "?" "?=" (not a trigraph)
        return count;
    }
    if (operand.kind == Kind::None) return count;
    const uint32_t v = operand.value;
    const uint32_t w2 = second.value_or(0);
    if (decoded.via == mcudata::DecodeVia::Group) {
        switch (decoded.group) {
            case mcudata::kGroup0A0:
            case mcudata::kGroup0B0: text.format("%01X", v); break;
            case mcudata::kGroup0C0: text.format("%02X", v); break;
            case mcudata::kGroup100: text.format("%04X(02/%02X)", v, w & 0x7Fu); break;
            default: text.format("%04X(%02X/%02X)", v, v >> 7, w & 0x7Fu); break;
        }
    } else {
        switch (entry.type) {
            case 1: text.format("%X", v); break;
            case 2: text.format("%01X", v); break;
            case 3: text.format("%02X", v); break;
            case 4: text.format("%04X(%02X/%02X)", v, (address & 0xFFFF) >> 7, w2 & 0x7Fu); break;
            case 5:
            case 6: text.format("%04X(%02X/%02X)", v, w2 & 0xFu, w2 & 0x70u); break;
            case 7:
            case 8: text.format("%04X(%02X/%02X)", v, w & 0xFu, w2 & 0x7Fu); break;
            default: return count;
        }
    }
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
    line.padTo(9);
    line.append(text.object.data());
    line.padTo(24);
    if (label != nullptr && *label != '\0') {
        line.append(label);
        line.append(":");
    }
    line.padTo(34);
    line.append(text.instruction.data());
    line.append("\n");
}

}  // namespace korvo::asmcore
