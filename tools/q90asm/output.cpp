/*
 * Turns an assembled Program into Intel HEX text in one of three layouts and into the debugger's
 * symbol file text, and writes text to disk. Both walk Program::rom, where negative entries mark
 * unassembled words, and group runs of consecutive assembled words. forEachPiece cuts runs into
 * HEX records of at most kRecordBytes words, while symbolText treats each whole run as one
 * function and uses Program::lines for its source-line blocks.
 */
#include "output.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace korvo::q90asm {

namespace {

// Most words per record; each word gives one byte, so this is also the most data bytes.
constexpr std::size_t kRecordBytes = 16;

// Uppercase and zero-padded to at least digits: hex(0x1A, 4) is "001A"; longer values are not cut.
std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Builds a data record ":LLAAAA00DD..CC". The checksum is the two's complement of the sum of
// length, address bytes and data: one byte 0x12 at 0x0100 sums to 0x01+0x01+0x00+0x12 = 0x14,
// giving 0xEC.
void record(std::string& out, uint32_t address, const std::vector<uint8_t>& data) {
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF);
    out += ':' + hex(static_cast<uint32_t>(data.size()), 2) + hex(address, 4) + "00";
    for (uint8_t b : data) {
        out += hex(b, 2);
        sum += b;
    }
    // The & 0xFF makes a sum of 0 give "00" instead of 0x100.
    out += hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}

// Runs of consecutive assembled words, cut into pieces of at most kRecordBytes words.
template <typename Fn>
void forEachPiece(const Program& program, Fn fn) {
    // A run longer than kRecordBytes goes on in the next piece: 40 words from 0x10 give pieces at
    // 0x10 (16 words), 0x20 (16) and 0x30 (8).
    const std::size_t n = program.rom.size();
    std::size_t a = 0;
    while (a < n) {
        if (program.rom[a] < 0) {
            ++a;
            continue;
        }
        std::size_t end = a;
        while (end < n && program.rom[end] >= 0 && end - a < kRecordBytes) ++end;
        std::vector<uint16_t> words;
        for (std::size_t i = a; i < end; ++i) words.push_back(static_cast<uint16_t>(program.rom[i]));
        fn(static_cast<uint32_t>(a), words);
        a = end;
    }
}

// Applies f to each word and keeps the low 8 bits of the result.
std::vector<uint8_t> mapped(const std::vector<uint16_t>& words, uint16_t (*f)(uint16_t)) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) out.push_back(static_cast<uint8_t>(f(w)));
    return out;
}

// A word 0x1A5 gives lowByte 0xA5 and highByte 1 (bit 8); lowChunk 0x05 (bits 0-4) and highChunk
// 0xD (bits 5-8).
uint16_t lowByte(uint16_t w) { return w & 0xFF; }
uint16_t highByte(uint16_t w) { return (w >> 8) & 1; }
uint16_t lowChunk(uint16_t w) { return w & 0x1F; }
uint16_t highChunk(uint16_t w) { return (w >> 5) & 0xF; }

}  // namespace

// high is used only by Halves. Byte writes each piece's low-byte record followed by its high-byte
// record at 0x1000 plus the address.
std::string hexText(const Program& program, Layout layout, bool high) {
    std::string out;
    if (layout == Layout::Chunk) {
        // All lower chunks first, then the upper ones (the loader takes them in any order).
        forEachPiece(program, [&](uint32_t a, const std::vector<uint16_t>& w) {
            record(out, a, mapped(w, lowChunk));
        });
        forEachPiece(program, [&](uint32_t a, const std::vector<uint16_t>& w) {
            record(out, 0x4000 + a, mapped(w, highChunk));
        });
    } else {
        forEachPiece(program, [&](uint32_t a, const std::vector<uint16_t>& w) {
            if (layout == Layout::Byte) {
                record(out, a, mapped(w, lowByte));
                record(out, 0x1000 + a, mapped(w, highByte));
            } else {
                record(out, a, mapped(w, high ? highByte : lowByte));
            }
        });
    }
    // The end-of-file record closes every layout.
    out += ":00000001FF\r\n";
    return out;
}

// Builds the text in order: a header, #FUNC lines, #SOURCE blocks, #SECTION INFO, then #LABEL,
// #EQU and #SYMBOL lists taken from the symbol table in its own order.
std::string symbolText(const Assembler& assembler, std::string_view objectName) {
    const Program& program = assembler.program();
    const auto& symbols = assembler.symbols().symbols();
    std::string out = "#TORQSQ90\n";

    // Functions: runs of consecutive assembled words.
    struct Function {
        uint32_t start, end;  // end exclusive
        std::string name;
    };
    std::vector<Function> functions;
    // The index of the run each assembled word belongs to, -1 for unassembled words.
    std::vector<int> functionOf(program.rom.size(), -1);
    for (std::size_t a = 0; a < program.rom.size();) {
        if (program.rom[a] < 0) {
            ++a;
            continue;
        }
        std::size_t end = a;
        while (end < program.rom.size() && program.rom[end] >= 0) {
            functionOf[end] = static_cast<int>(functions.size());
            ++end;
        }
        // A run is named after the first kind 0 symbol whose value equals its start, else "code_"
        // and the start in hex, such as "code_0040".
        std::string name = "code_" + hex(static_cast<uint32_t>(a), 4);
        for (const Symbol& s : symbols)
            if (s.kind == 0 && s.value == static_cast<int32_t>(a)) {
                name = s.name;
                break;
            }
        functions.push_back(Function{static_cast<uint32_t>(a), static_cast<uint32_t>(end), name});
        a = end;
    }
    // Functions are numbered from 1 in hex: "#FUNC 0001 main 0000 0000-0010".
    for (std::size_t i = 0; i < functions.size(); ++i)
        out += "#FUNC " + hex(static_cast<uint32_t>(i + 1), 4) + " " + functions[i].name + " 0000 " +
               hex(functions[i].start, 4) + "-" + hex(functions[i].end, 4) + "\n";

    // Line blocks: consecutive source lines of one file whose words follow each other within
    // one function (so no two blocks of a function overlap and every block is sorted).
    const LineAddress* previous = nullptr;
    for (const LineAddress& la : program.lines) {
        // emit records only lines whose words it wrote, so the first address always belongs to a
        // run and function is at least 0.
        const int function = functionOf[la.address];
        // A new #SOURCE block starts when the file changes, the line number doesn't grow, the
        // words don't directly follow the previous line's, or the run differs, for example after a
        // .ORG jump.
        const bool continues = previous != nullptr && previous->file == la.file &&
                               previous->line < la.line &&
                               previous->address + static_cast<uint32_t>(previous->count) == la.address &&
                               functionOf[previous->address] == function;
        if (!continues)
            out += "#SOURCE " + hex(static_cast<uint32_t>(function + 1), 4) + " " +
                   program.files[la.file] + "\n";
        out += std::to_string(la.line) + " " + hex(la.address, 4) + "\n";
        previous = &la;
    }

    const std::string mainFile = program.files.empty() ? std::string("-") : program.files.front();
    // The section spans the whole ROM from 0 to rom.size() and names the first registered file.
    out += "#SECTION INFO\n0001 CODE " + std::string(objectName) + " ABS ROM 0000 " +
           hex(static_cast<uint32_t>(program.rom.size()), 4) + " " + mainFile + "\n";

    out += "#LABEL\n";
    for (const Symbol& s : symbols)
        if (s.kind == 0) out += s.name + " " + hex(static_cast<uint32_t>(s.value), 4) + "\n";
    out += "#EQU\n";
    for (const Symbol& s : symbols)
        if (s.kind == 1) out += s.name + " " + hex(static_cast<uint32_t>(s.value), 4) + "\n";
    out += "#SYMBOL\n";
    // Kinds 8 and 10 are marked "*" and "**", kind 9 is written with its bit number, and other
    // kinds are left out.
    for (const Symbol& s : symbols) {
        if (s.kind == 8) out += s.name + " * " + hex(static_cast<uint32_t>(s.value), 4) + "\n";
        else if (s.kind == 10) out += s.name + " ** " + hex(static_cast<uint32_t>(s.value), 4) + "\n";
        else if (s.kind == 9)
            out += s.name + " " + std::to_string(s.bit) + " " + hex(static_cast<uint32_t>(s.value), 4) + "\n";
    }
    return out;
}

// Truncates any existing file; binary mode keeps the texts' line ends unchanged, and a failed open
// or write gives "can't write" with the path.
bool writeFile(const std::string& path, std::string_view text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        error = "can't write " + path;
        return false;
    }
    return true;
}

}  // namespace korvo::q90asm
