/*
 * Builds the memory, register and hex-text read-back commands on top of FrameCodec and checks each
 * reply's shape. Streamed commands go through streamedExchange: code, fields, ")", then
 * replyReceive. The readers then check replyStatus, take the payload between the status and the
 * closing ")" and parse its fixed-width hex. The MCU option words use the codec's buffered calls
 * instead.
 */
#include "protocol/memorycmds.h"

#include "protocol/hexcodec.h"
#include "protocol/statusmap.h"
#include "core/errorcell.h"

namespace korvo::engine::protocol {
namespace {

// The reply payload after "(" and the status, without the closing ")".
std::string_view payload(const FrameCodec& c) {
    // The frame includes "(" and ")". For example, "(0ABC)" has size 6 and yields the payload
    // "ABC" of length 3.
    const auto frame = c.replyFrame();
    if (frame.size() < 3) return {};
    return {reinterpret_cast<const char*>(frame.data()) + 2, frame.size() - 3};
}

// Sets the bad-reply code and returns false, so a reader can fail with one return statement.
bool malformed() {
    setError(kErrMalformedReply);
    return false;
}

}  // namespace

bool streamedExchange(FrameCodec& c, std::string_view code,
                      std::initializer_list<std::string_view> fields) {
    // A failed write leaves LinkState 0: the later pieces are skipped and
    // replyReceive fails at once without waiting for a reply.
    c.commandBegin(code);
    // Each field goes out whole as one write, whatever its length. sendStreamed is the variant
    // that splits long fields.
    for (std::string_view field : fields) c.commandPut(field);
    c.commandPut(")");
    return c.replyReceive() == 1;
}

int32_t sendStreamed(FrameCodec& c, std::string_view code,
                     std::initializer_list<std::string_view> fields) {
    // Unlike streamedExchange, this checks every write and returns 0 at the first failure, without
    // calling replyReceive.
    if (c.commandBegin(code) == 0) return 0;
    for (std::string_view field : fields) {
        while (!field.empty()) {
            // substr caps each piece at four characters, so a 10-character field goes out as 4, 4
            // and 2. An empty field sends nothing.
            const std::string_view piece = field.substr(0, 4);
            if (c.commandPut(piece) == 0) return 0;
            field.remove_prefix(piece.size());
        }
    }
    if (c.commandPut(")") == 0) return 0;
    return c.replyReceive();
}

uint8_t replyStatus(const FrameCodec& c) {
    const auto frame = c.replyFrame();
    // Index 1 is the character right after "(". A frame shorter than two characters gives 0.
    return frame.size() >= 2 ? frame[1] : 0;
}

bool readRom(FrameCodec& c, uint32_t address, std::span<uint16_t> words) {
    const auto count = static_cast<uint32_t>(words.size());
    if (!streamedExchange(c, "30", {hexFormat(address, 4), hexFormat(count, 4)})) return false;
    // The exchange treats "4" as a success status, so this check is the only thing that turns it
    // into a failure.
    if (replyStatus(c) == '4') return false;  // refused; the emulator names no reason
    const std::string_view data = payload(c);
    // Each word is three digits, so two words need exactly 6 payload characters.
    if (data.size() != 3 * words.size()) return malformed();
    // Each 3-character slice is parsed on its own. For example, "1A2" becomes 0x1A2.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = hexParse(data.substr(3 * i, 3));
    return true;
}

bool fillRom(FrameCodec& c, uint32_t address, uint32_t count, uint32_t word) {
    return streamedExchange(c, "31",
                            {hexFormat(address, 4), hexFormat(count, 4), hexFormat(word, 3)});
}

bool copyRom(FrameCodec& c, uint32_t source, uint32_t count, uint32_t destination) {
    return streamedExchange(c, "32",
                            {hexFormat(source, 4), hexFormat(count, 4), hexFormat(destination, 4)});
}

bool readRam(FrameCodec& c, uint32_t address, std::span<uint8_t> nibbles) {
    const auto count = static_cast<uint32_t>(nibbles.size());
    if (!streamedExchange(c, "40", {hexFormat(address, 3), hexFormat(count, 3)})) return false;
    // Only "0" counts here, even though the exchange accepts other success characters.
    if (replyStatus(c) != '0') return false;
    const std::string_view data = payload(c);
    // Each nibble is one character, so the payload length must equal the span size.
    if (data.size() != nibbles.size()) return malformed();
    for (std::size_t i = 0; i < nibbles.size(); ++i)
        nibbles[i] = static_cast<uint8_t>(hexDigitValue(data[i]));
    return true;
}

bool fillRam(FrameCodec& c, uint32_t address, uint32_t count, uint32_t nibble) {
    return streamedExchange(c, "41",
                            {hexFormat(address, 3), hexFormat(count, 3), hexFormat(nibble, 1)});
}

bool copyRam(FrameCodec& c, uint32_t source, uint32_t count, uint32_t destination) {
    return streamedExchange(c, "42",
                            {hexFormat(source, 3), hexFormat(count, 3), hexFormat(destination, 3)});
}

bool readMainRegisters(FrameCodec& c, MainRegisters& out) {
    if (!streamedExchange(c, "26", {})) return false;
    if (replyStatus(c) != '0') return false;
    // PC (4 digits), then CY, A, B, Z, X, Y and SP (one digit each).
    const std::string_view data = payload(c);
    // Four PC digits plus seven one-digit registers make 11 characters.
    if (data.size() != 11) return malformed();
    out.pc = hexParse(data.substr(0, 4));
    out.cy = hexDigitValue(data[4]);
    out.a = hexDigitValue(data[5]);
    out.b = hexDigitValue(data[6]);
    out.z = hexDigitValue(data[7]);
    out.x = hexDigitValue(data[8]);
    out.y = hexDigitValue(data[9]);
    out.sp = hexDigitValue(data[10]);
    return true;
}

bool readRegister(FrameCodec& c, uint32_t number, int digits, uint32_t& value) {
    if (!streamedExchange(c, "26", {hexFormat(number, 2)})) return false;
    if (replyStatus(c) != '0') return false;
    const std::string_view data = payload(c);
    // The reply width must match digits exactly. hexParse then keeps at most four of those digits.
    if (data.size() != static_cast<std::size_t>(digits)) return malformed();
    value = hexParse(data);
    return true;
}

bool writeRegister(FrameCodec& c, uint32_t number, uint32_t value, int digits) {
    // hexFormat truncates value to digits hex digits, dropping any higher bits.
    return streamedExchange(c, "26", {hexFormat(number, 2), hexFormat(value, digits)});
}

bool readHexBlock(FrameCodec& c, uint32_t block, std::span<char, kHexGroup> high,
                  std::span<char, kHexGroup> low) {
    if (!streamedExchange(c, "02", {hexFormat(block, 2), "01"})) return false;
    if (replyStatus(c) != '0') return false;

    // Each block covers 128 word addresses. For example, block 0x10 starts at 0x800.
    const uint32_t first = block * kHexGroup;
    // The second group (first + 0x4000) is left out when the block itself is
    // in the upper half or ends exactly at 0x4000.
    const bool oneGroup = first >= 0x4000 || first + kHexGroup == 0x4000;
    // Block 0x7F starts at 0x3F80 and ends at 0x4000, giving one group. Block 0x80 starts at
    // 0x4000, also one group. Block 0x10 gets a second group at 0x4800.
    const std::size_t groups = oneGroup ? 1 : 2;
    const std::string_view data = payload(c);
    // Each group is 128 characters plus one separator, followed by two check digits. That gives
    // 260 characters for two groups and 131 for one.
    if (data.size() != groups * (kHexGroup + 1) + 2) return malformed();

    uint32_t sum = 0;
    // The sum covers the separators as well as the group characters, but not the check digits.
    for (std::size_t i = 0; i < groups * (kHexGroup + 1); ++i) sum += static_cast<uint8_t>(data[i]);
    const uint32_t check = hexParse(data.substr(groups * (kHexGroup + 1), 2));
    // The check is the two's complement of the sum's low byte. A low byte of 0x30 needs check
    // 0xD0, and a low byte of 0 needs 0, which is why the outer mask is there.
    if (((0x100 - (sum & 0xFF)) & 0xFF) != check) {
        setError(kErrChecksum);
        return false;
    }
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string_view group = data.substr(g * (kHexGroup + 1), kHexGroup);
        const uint32_t groupAddress = first + (g == 0 ? 0 : 0x4000);
        // Group 0 goes to low only when first is below 0x4000. Group 1 is always at or above
        // 0x4000, so it goes to high.
        auto target = groupAddress < 0x4000 ? low : high;
        // Exactly 128 characters are copied, with no terminator added.
        group.copy(target.data(), kHexGroup);
    }
    return true;
}

bool readMcuOptions(FrameCodec& c, std::span<int32_t, kMcuOptionWords> values) {
    // The read sends the bare code "02". Only the six appended values distinguish the write
    // request.
    c.bufCommandBegin("02");
    if (c.bufCommandSend() != 1) return false;
    if (c.bufReplyStatus() != '0') return false;
    // Each word is read from the reply as six hex digits, in span order.
    for (auto& v : values) v = static_cast<int32_t>(c.bufReplyHex(6));
    return true;
}

bool writeMcuOptions(FrameCodec& c, std::span<const int32_t, kMcuOptionWords> values) {
    c.bufCommandBegin("02");
    // The cast makes negative values format as their low 24 bits. For example, -1 becomes
    // "FFFFFF".
    for (int32_t v : values) c.bufAppendHex(static_cast<uint32_t>(v), 6);
    if (c.bufCommandSend() != 1) return false;
    return c.bufReplyStatus() == '0';
}

}  // namespace korvo::engine::protocol
