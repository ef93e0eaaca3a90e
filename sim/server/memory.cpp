// Memory and register commands: ROM and RAM read, fill and copy, registers,
// option words, hex read-back and the two program downloads.
#include <algorithm>
#include <vector>

#include "commands.h"
#include "hex.h"

namespace korvo::sim::handlers {

namespace {

// The longest reply the debugger has room for: 1555 bytes with "(", status and ")".
constexpr uint32_t kMaxRomWords = 517;
constexpr uint32_t kMaxRamNibbles = 1552;
constexpr uint32_t kOptionLimit = 16383;
// Program words travel as two 5-bit chunks: word bits 0-4 and bits 5-8.
constexpr uint8_t kLowerChunk = 0x40;
constexpr uint8_t kUpperChunk = 0x80;
constexpr uint32_t kUpperSpace = 0x4000;

using q90::Cpu;
using q90::kRegA, q90::kRegB, q90::kRegCY, q90::kRegE, q90::kRegPC, q90::kRegSP, q90::kRegX,
    q90::kRegY, q90::kRegZ;

int registerDigits(int number) {
    if (number == kRegPC) return 4;
    if (number == kRegE || number >= kFirstExtraRegister) return 2;
    return 1;
}

// The MCU's extra register of a frame's register number, or nullptr.
const mcudata::RegisterEntry* extraRegister(const mcudata::McuData& mcu, int number) {
    for (const mcudata::RegisterEntry& r : mcu.registers)
        if (r.number == number) return &r;
    return nullptr;
}

// The highest value a register takes; a write above it is refused, not cut down.
uint32_t registerLimit(const mcudata::McuData& mcu, int number) {
    switch (number) {
    case kRegPC: return mcu.romLast;
    case kRegCY: return 1;
    case kRegX: return mcu.xMax & 0xFu;
    case kRegY: return mcu.yMax & 0xFu;
    case kRegZ: return mcu.zMax & 0xFu;
    case kRegE: return 0xFF;
    default: break;
    }
    if (const mcudata::RegisterEntry* r = extraRegister(mcu, number)) return r->maximum;
    return 0xF;
}

bool romRange(const Ice& ice, uint32_t address, uint32_t count) {
    return address + count <= uint32_t{ice.mcu().romLast} + 1;
}

// A RAM nibble address is valid when its Z, X and Y parts lie within the MCU's RAM limits.
bool ramRange(const Ice& ice, uint32_t address, uint32_t count) {
    const mcudata::McuData& mcu = ice.mcu();
    for (uint32_t a = address; a < address + count; ++a)
        if (a > 0xFFF || ((a >> 8) & 0xF) > (mcu.ramZMax & 0xFu) ||
            ((a >> 4) & 0xF) > (mcu.ramXMax & 0xFu) || (a & 0xF) > (mcu.ramYMax & 0xFu))
            return false;
    return true;
}

uint8_t checksum(uint32_t sum) { return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF); }

}  // namespace

// "26": read all (PC 4, CY A B Z X Y SP 1 each), read one (number 2 hex),
// write one (number 2 hex + value in the register's digit count).
void registers(CommandContext& ctx) {
    Cpu& m = ctx.ice.cpu();
    const std::string& p = ctx.request.payload;
    if (p.empty()) {
        static constexpr std::array kAll{kRegPC, kRegCY, kRegA, kRegB, kRegZ, kRegX, kRegY, kRegSP};
        for (int n : kAll) {
            uint32_t v = 0;
            m.readRegister(n, v);
            appendHex(ctx.reply.payload, v, registerDigits(n));
        }
        return;
    }
    FieldReader f(p);
    const auto number = f.hex(2);
    if (!number) return ctx.illegal();
    const int n = static_cast<int>(*number);
    const mcudata::RegisterEntry* extra = extraRegister(ctx.ice.mcu(), n);
    if (n > kRegSP && !extra) return ctx.illegal();
    const int digits = registerDigits(n);
    if (f.atEnd()) {
        uint32_t v = 0;
        if ((extra && extra->attribute == 2) || !m.readRegister(n, v)) return ctx.illegal();
        appendHex(ctx.reply.payload, v, digits);
        return;
    }
    // Registers 16 and up are written with the digit count the debugger chose.
    const std::size_t width = n > kRegSP ? f.remaining() : static_cast<std::size_t>(digits);
    if (width == 0 || width > 4 || f.remaining() != width) return ctx.illegal();
    const auto value = f.hex(width);
    if (!value || *value > registerLimit(ctx.ice.mcu(), n) || (extra && extra->attribute == 1) ||
        !m.writeRegister(n, *value))
        return ctx.illegal();
}

// "30": address 4, count 4 → count words, 3 hex each.
void romRead(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto address = f.hex(4), count = f.hex(4);
    if (!address || !count || !f.atEnd()) return ctx.illegal();
    if (*count > kMaxRomWords || !romRange(ctx.ice, *address, *count)) return ctx.illegal();
    for (uint32_t i = 0; i < *count; ++i)
        appendHex(ctx.reply.payload, ctx.ice.cpu().readRom(static_cast<uint16_t>(*address + i)), 3);
}

// "31": address 4, count 4, word 3.
void romFill(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto address = f.hex(4), count = f.hex(4), word = f.hex(3);
    if (!address || !count || !word || !f.atEnd()) return ctx.illegal();
    if (*word > 0x1FF || !romRange(ctx.ice, *address, *count)) return ctx.illegal();
    for (uint32_t i = 0; i < *count; ++i)
        ctx.ice.cpu().writeRom(static_cast<uint16_t>(*address + i), static_cast<uint16_t>(*word));
}

// "32": source 4, count 4, destination 4; overlapping ranges copy as if
// through a buffer.
void romCopy(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto src = f.hex(4), count = f.hex(4), dst = f.hex(4);
    if (!src || !count || !dst || !f.atEnd()) return ctx.illegal();
    if (!romRange(ctx.ice, *src, *count) || !romRange(ctx.ice, *dst, *count)) return ctx.illegal();
    Cpu& m = ctx.ice.cpu();
    std::vector<uint16_t> words(*count);
    for (uint32_t i = 0; i < *count; ++i) words[i] = m.readRom(static_cast<uint16_t>(*src + i));
    for (uint32_t i = 0; i < *count; ++i) m.writeRom(static_cast<uint16_t>(*dst + i), words[i]);
}

// "40": address 3, count 3 → count nibbles, 1 hex each.
void ramRead(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto address = f.hex(3), count = f.hex(3);
    if (!address || !count || !f.atEnd()) return ctx.illegal();
    if (*count > kMaxRamNibbles || !ramRange(ctx.ice, *address, *count)) return ctx.illegal();
    for (uint32_t i = 0; i < *count; ++i)
        appendHex(ctx.reply.payload, ctx.ice.cpu().readRam(static_cast<uint16_t>(*address + i)), 1);
}

// "41": address 3, count 3, nibble 1.
void ramFill(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto address = f.hex(3), count = f.hex(3), nibble = f.hex(1);
    if (!address || !count || !nibble || !f.atEnd()) return ctx.illegal();
    if (!ramRange(ctx.ice, *address, *count)) return ctx.illegal();
    for (uint32_t i = 0; i < *count; ++i)
        ctx.ice.cpu().writeRam(static_cast<uint16_t>(*address + i), static_cast<uint8_t>(*nibble));
}

// "42": source 3, count 3, destination 3.
void ramCopy(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto src = f.hex(3), count = f.hex(3), dst = f.hex(3);
    if (!src || !count || !dst || !f.atEnd()) return ctx.illegal();
    if (!ramRange(ctx.ice, *src, *count) || !ramRange(ctx.ice, *dst, *count)) return ctx.illegal();
    Cpu& m = ctx.ice.cpu();
    std::vector<uint8_t> nibbles(*count);
    for (uint32_t i = 0; i < *count; ++i) nibbles[i] = m.readRam(static_cast<uint16_t>(*src + i));
    for (uint32_t i = 0; i < *count; ++i) m.writeRam(static_cast<uint16_t>(*dst + i), nibbles[i]);
}

// "02" streamed: block 2 hex + "01" → the block's 128 words as lower chunks
// (0x40 + bits 0-4), " ", then (unless the block lies at or ends at 0x4000)
// the upper chunks (0x80 + bits 5-8), " ", and 2 check digits over all of it.
// "02" buffered: no payload reads, six 6-digit values write the option words.
void optionsOrReadBack(CommandContext& ctx) {
    const std::string& p = ctx.request.payload;
    if (ctx.exchange == Exchange::Streamed) {
        FieldReader f(p);
        const auto block = f.hex(2);
        if (!block || !f.literal('0') || !f.literal('1')) return ctx.illegal();
        const uint32_t base = *block * 128;
        const uint32_t romEnd = uint32_t{ctx.ice.mcu().romLast} + 1;
        Cpu& m = ctx.ice.cpu();
        auto group = [&](bool upper, uint32_t firstWord) {
            for (uint32_t a = firstWord; a < firstWord + 128; ++a) {
                const uint16_t w = a < romEnd ? m.readRom(static_cast<uint16_t>(a)) : 0;
                ctx.reply.payload.push_back(static_cast<char>(
                    upper ? kUpperChunk + ((w >> 5) & 0xF) : kLowerChunk + (w & 0x1F)));
            }
            ctx.reply.payload.push_back(' ');
        };
        if (base >= kUpperSpace) {
            group(true, base - kUpperSpace);
        } else {
            group(false, base);
            if (base + 128 != kUpperSpace) group(true, base);
        }
        uint32_t sum = 0;
        for (char c : ctx.reply.payload) sum += static_cast<uint8_t>(c);
        appendHex(ctx.reply.payload, checksum(sum), 2);
        return;
    }
    auto& options = ctx.ice.options;
    if (p.empty()) {
        for (uint32_t v : options) appendHex(ctx.reply.payload, v, 6);
        return;
    }
    FieldReader f(p);
    std::array<uint32_t, 6> values{};
    for (auto& v : values) {
        const auto x = f.hex(6);
        if (!x) return ctx.garbled();
        v = *x;
    }
    if (!f.atEnd()) return ctx.garbled();
    for (uint32_t v : values)
        if (v > kOptionLimit) return ctx.illegal();
    options = values;
}

// "03": program download. The payload is a run of chunk characters (0x40 +
// lower chunk, 0x80 + upper chunk), each for the next word address, with
// markers " :AAAA" that set the address (an address of 0x4000 and above
// holds upper chunks of the word 0x4000 lower), then " " and two check
// digits: the two's complement of the sum of everything before them (the
// blank included or not; both loaders' forms are accepted). Nothing is
// written unless the whole frame is sound.
void hexDownload(CommandContext& ctx) {
    const std::string& p = ctx.request.payload;
    if (ctx.request.oversized) return ctx.illegal();
    struct Chunk {
        uint32_t word;
        bool upper;
        uint8_t value;
    };
    std::vector<Chunk> chunks;
    std::optional<uint32_t> address;
    uint32_t sum = 0;
    std::size_t i = 0;
    bool closed = false;
    while (i < p.size()) {
        const auto c = static_cast<uint8_t>(p[i]);
        if (c == ' ' && i + 1 < p.size() && p[i + 1] == ':') {
            const auto a = i + 6 <= p.size() ? parseHex(std::string_view(p).substr(i + 2, 4)) : std::nullopt;
            if (!a) return ctx.illegal();
            for (std::size_t k = i; k < i + 6; ++k) sum += static_cast<uint8_t>(p[k]);
            address = *a;
            i += 6;
            continue;
        }
        if (c == ' ') {
            // The closing blank and the two check digits end the payload.
            const auto check = i + 3 == p.size() ? parseHex(std::string_view(p).substr(i + 1, 2)) : std::nullopt;
            if (!check) return ctx.illegal();
            if (*check != checksum(sum) && *check != checksum(sum + ' ')) return ctx.checksumError();
            closed = true;
            break;
        }
        const bool lower = c >= kLowerChunk && c < kLowerChunk + 0x20;
        const bool upper = c >= kUpperChunk && c < kUpperChunk + 0x20;
        if ((!lower && !upper) || !address) return ctx.illegal();
        if (lower && *address >= kUpperSpace) return ctx.illegal();
        const uint32_t word = *address >= kUpperSpace ? *address - kUpperSpace : *address;
        if (word > ctx.ice.mcu().romLast) return ctx.illegal();
        chunks.push_back(Chunk{word, upper, static_cast<uint8_t>(c & 0x1F)});
        sum += c;
        ++*address;
        ++i;
    }
    if (!closed) return ctx.illegal();
    Cpu& m = ctx.ice.cpu();
    for (const auto& ch : chunks) {
        const auto a = static_cast<uint16_t>(ch.word);
        const uint16_t w = m.readRom(a);
        // The upper chunk's bit 4 carries nothing: a word has 9 bits.
        m.writeRom(a, ch.upper ? static_cast<uint16_t>((w & 0x1F) | (ch.value & 0xF) << 5)
                               : static_cast<uint16_t>((w & 0x1E0) | ch.value));
    }
}

// "0B" (buffered): "(0B)" announces a code download; "(0B" + records + ".)"
// carries it. A record's byte at address A below 0x4000 is the low byte
// (bits 0-7) of word A; at 0x4000 + A its bit 0 is bit 8 of word A.
void codeDownload(CommandContext& ctx) {
    const Request& r = ctx.request;
    if (!r.block) {
        if (!r.payload.empty()) return ctx.garbled();
        ctx.ice.codeDownloadAnnounced = true;
        return;
    }
    if (r.oversized) return ctx.illegal();
    // A broken block is reported as a checksum error: asking for the request
    // again would only repeat the announcement.
    if (r.blockCheckError || r.blockFormatError) return ctx.checksumError();
    const uint32_t romEnd = uint32_t{ctx.ice.mcu().romLast} + 1;
    for (const auto& rec : r.records) {
        const uint64_t last = uint64_t{rec.address} + rec.data.size();
        if (rec.data.empty()) continue;
        const bool lowRange = last <= kUpperSpace && last <= romEnd;
        const bool highRange = rec.address >= kUpperSpace && last <= kUpperSpace + romEnd;
        if (!lowRange && !highRange) return ctx.illegal();
    }
    Cpu& m = ctx.ice.cpu();
    for (const auto& rec : r.records) {
        for (std::size_t i = 0; i < rec.data.size(); ++i) {
            const uint32_t a = rec.address + static_cast<uint32_t>(i);
            const uint8_t b = rec.data[i];
            if (a < kUpperSpace) {
                const auto word = static_cast<uint16_t>(a);
                m.writeRom(word, static_cast<uint16_t>((m.readRom(word) & 0x100) | b));
            } else {
                const auto word = static_cast<uint16_t>(a - kUpperSpace);
                m.writeRom(word, static_cast<uint16_t>((m.readRom(word) & 0xFF) | (b & 1) << 8));
            }
        }
    }
    ctx.ice.codeDownloadAnnounced = false;
}

}  // namespace korvo::sim::handlers
