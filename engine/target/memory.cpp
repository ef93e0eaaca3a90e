// Target memory exports: ROM and RAM reads, writes, fills and copies, the
// hex-text read-back, the code download, the validators, the MCU constant
// table and the file-pattern slots.
#include <korvoeng/memory.h>

#include <korvoeng/mcuinfo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "protocol/downloadcmds.h"
#include "protocol/memorycmds.h"
#include "protocol/statusmap.h"
#include "services/engineservices.h"
#include "core/errorcell.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

namespace proto = protocol;

// Records the error code and yields 0, so each validation can fail and return in a single
// expression.
int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

// Takes int64_t so that a 32-bit address plus a length, as in move and putRom, can be checked
// without overflow. Both bounds are inclusive.
bool romAddress(int64_t a) {
    return a >= 0 && a <= static_cast<int64_t>(romLast());
}
bool ramAddress(int64_t a) {
    return a >= 0 && a <= static_cast<int64_t>(ramLast());
}

// The upper bound for a word checked in putRom and IN1_Fill_Rom.
uint32_t largestWord() {
    return kLargestRomWord;
}
// RAM units are nibbles, so 0 to 15 are the only values accepted for writes and fills.
constexpr uint32_t kLargestNibble = 15;

// Asks ramMapped about each address in turn and stops at the first unmapped one. A count of 0
// returns true.
bool allMapped(uint32_t first, uint32_t count) {
    for (uint32_t a = first; a < first + count; ++a) {
        if (!ramMapped(a)) return false;
    }
    return true;
}

}  // namespace

// ---- RAM read -------------------------------------------------------------

int32_t getRam(int32_t address, int32_t count, uint8_t* nibbles) {
    // The address is checked before the pointer and the count, so a bad address reports
    // IN_ERR_ADDRESS even when the buffer is null.
    if (!ramAddress(address)) return fail(IN_ERR_ADDRESS);
    if (nibbles == nullptr || count < 0 || count > IN_MAX_RAM_READ) return fail(IN_ERR_PARAMETER);
    // A count of 0 succeeds without touching the buffer or the target.
    if (count == 0) return 1;
    auto& c = targetState().codec();
    const auto first = static_cast<uint32_t>(address);
    const auto n = static_cast<uint32_t>(count);
    std::span<uint8_t> out(nibbles, n);
    // When every address is mapped, the whole range is read with a single command.
    if (allMapped(first, n)) return proto::readRam(c, first, out) ? 1 : 0;

    // Unmapped addresses read as 0; each maximal run of mapped addresses is
    // read with its own command into its place.
    std::fill(out.begin(), out.end(), uint8_t{0});
    // A failed run only clears ok, and reading continues with the remaining runs. The result is 0
    // if any run failed.
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        if (!ramMapped(first + i)) {
            ++i;
            continue;
        }
        // For example, with 6 units where offsets 1, 2 and 4 are mapped, offsets 1 to 2 are read
        // in one command and offset 4 in another. Offsets 0, 3 and 5 stay 0.
        uint32_t end = i;
        while (end < n && ramMapped(first + end)) ++end;
        if (!proto::readRam(c, first + i, out.subspan(i, end - i))) ok = false;
        i = end;
    }
    return ok ? 1 : 0;
}

namespace {

// ---- Copies -----------------------------------------------------------------

using CopyCommand = bool (*)(proto::FrameCodec&, uint32_t, uint32_t, uint32_t);

// inRange supplies the ROM or RAM bounds, and copy supplies the matching protocol command, so one
// body serves both memories.
int32_t move(int32_t start, int32_t end, int32_t destination, bool (*inRange)(int64_t),
             CopyCommand copy) {
    if (!inRange(start) || !inRange(end) || !inRange(destination)) return fail(IN_ERR_ADDRESS);
    // A reversed range or a copy running past the memory would reach the
    // emulator as a wrapped count or address.
    if (start > end || !inRange(static_cast<int64_t>(destination) + (end - start)))
        return fail(IN_ERR_ADDRESS);
    auto& c = targetState().codec();
    // The range is inclusive; for example, start 0x100 and end 0x1FF give 256 units.
    const auto total = static_cast<uint32_t>(end - start + 1);
    struct Piece {
        uint32_t offset, count;
    };
    std::vector<Piece> pieces;
    // Pieces hold at most IN_MOVE_PIECE units each, and the last one takes whatever remains.
    for (uint32_t offset = 0; offset < total; offset += IN_MOVE_PIECE)
        pieces.push_back({offset, std::min<uint32_t>(IN_MOVE_PIECE, total - offset)});
    // Copying upward into an overlapping destination piece by piece from the
    // bottom would overwrite source units before they are copied: go from the
    // top instead.
    if (destination > start && destination <= end) std::reverse(pieces.begin(), pieces.end());
    // A failed piece stops the move at once, and the pieces already copied stay copied.
    for (const Piece& p : pieces) {
        if (!copy(c, static_cast<uint32_t>(start) + p.offset, p.count,
                  static_cast<uint32_t>(destination) + p.offset))
            return 0;
    }
    return 1;
}

// These wrappers give move the int64_t predicate signature that it takes as a function pointer.
bool romInRange(int64_t a) {
    return romAddress(a);
}
bool ramInRange(int64_t a) {
    return ramAddress(a);
}

// ---- Code download ------------------------------------------------------------

void showProgress(int32_t percent) {
    char text[32];
    std::snprintf(text, sizeof text, "           %d %%", static_cast<int>(percent));
    // The percentage text is passed to the service dialog to be redrawn.
    services().dialog().redraw(text);
}

// A Cancel seen here ends this download only: the request is taken, so that
// the next operation that polls for a cancel does not stop at once.
bool cancelled() {
    return services().consumeCancel();
}

}  // namespace

// Runs in this order: validate every record, check the target is stopped, clear target caches,
// announce, open the record block, send the records, then close the block.
int32_t putCodeData(const KorvoCodeRecord* first, int32_t count) {
    if (count < 0 || (first == nullptr && count > 0)) return fail(IN_ERR_PARAMETER);
    // The records are checked before anything is sent.
    std::vector<const KorvoCodeRecord*> records;
    // Follows next pointers for at most count records. A list that ends in null earlier simply
    // yields fewer records.
    for (const KorvoCodeRecord* r = first; r != nullptr && records.size() < size_t(count);
         r = r->next) {
        // A record with a nonzero length must have data. Length and address are bounded by the
        // protocol's record limits.
        if (r->length > proto::kMaxRecordLength || r->address > proto::kMaxRecordAddress ||
            (r->length > 0 && r->data == nullptr))
            return fail(IN_ERR_PARAMETER);
        records.push_back(r);
    }
    // The stopped check comes after validation, so a bad record reports IN_ERR_PARAMETER even
    // while the target runs.
    if (checkStopped() == 0) return 0;
    clearTargetCaches();
    showProgress(0);

    auto& c = targetState().codec();
    // If the announcement fails, the call returns before any record block is opened.
    if (!proto::announceCodeDownload(c)) return 0;

    proto::openCodeRecords(c);
    bool stopped = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Cancel is polled before each record. A cancel still leads to the block being closed
        // normally below.
        if (cancelled()) {
            stopped = true;
            break;
        }
        const KorvoCodeRecord& r = *records[i];
        // Zero-length records send nothing but still advance the progress.
        if (r.length > 0 && !proto::sendCodeRecord(c, r.address, {r.data, r.length})) {
            // After a failed send the block is aborted, not closed.
            c.blockAbort();
            return 0;
        }
        // Progress moves in tens. For 3 records it shows 0, 30 and 60, and 100 follows after the
        // loop.
        showProgress(static_cast<int32_t>(i * 10 / records.size()) * 10);
    }
    if (!stopped) showProgress(100);
    if (!proto::closeCodeRecords(c)) {
        c.blockAbort();
        return 0;
    }
    // A cancelled download is closed first, and only then reports IN_ERR_STOP.
    if (stopped) return fail(IN_ERR_STOP);
    return 1;
}

namespace {

int32_t checkRange(int32_t value, int32_t low, int32_t high, int32_t code) {
    // Both bounds are inclusive.
    return value >= low && value <= high ? 1 : fail(code);
}

}  // namespace

// ---- The target interface (target.h) --------------------------------------------

int32_t checkStopped() {
    const auto state = runState();
    // If runState yields no state, this returns 0 and sets no error code here.
    if (!state) return 0;
    // Only KORVO_RUNNING fails; every other state counts as stopped.
    return *state == KORVO_RUNNING ? fail(IN_ERR_RUNNING) : 1;
}

int32_t getRom(int32_t address, int32_t count, uint16_t* words) {
    if (!romAddress(address)) return fail(IN_ERR_ADDRESS);
    if (words == nullptr || count < 0 || count > IN_MAX_ROM_READ) return fail(IN_ERR_PARAMETER);
    if (count == 0) return 1;
    // The whole count, at most IN_MAX_ROM_READ, is read with a single command.
    return protocol::readRom(targetState().codec(), static_cast<uint32_t>(address),
                             {words, static_cast<std::size_t>(count)})
               ? 1
               : 0;
}

int32_t putRom(int32_t address, int32_t count, const uint16_t* words) {
    if (!romAddress(address)) return fail(IN_ERR_ADDRESS);
    if (words == nullptr || count < 0) return fail(IN_ERR_PARAMETER);
    if (count == 0) return 1;
    // Past the ROM the 4-digit address would wrap onto address 0.
    if (!romAddress(static_cast<int64_t>(address) + count - 1)) return fail(IN_ERR_ADDRESS);
    // Every word is checked before the first write, so a bad word leaves ROM unchanged.
    for (int32_t i = 0; i < count; ++i) {
        if (words[i] > largestWord()) return fail(IN_ERR_DATA);
    }
    auto& c = targetState().codec();
    for (int32_t i = 0; i < count; ++i) {
        // Each word is written as a one-unit fill. A failed write stops the loop, and the earlier
        // words stay written.
        if (!protocol::fillRom(c, static_cast<uint32_t>(address + i), 1, words[i])) return 0;
    }
    return 1;
}

int32_t putLabel(int32_t address) {
    // Only checks the address and sends nothing.
    return romAddress(address) ? 1 : fail(IN_ERR_ADDRESS);
}

int32_t storeHex(int32_t block, char* high, char* low) {
    // block ranges from 0 to 0xFF. high and low must each hold IN_HEX_GROUP characters.
    if (block < 0 || block > 0xFF || high == nullptr || low == nullptr)
        return fail(IN_ERR_PARAMETER);
    return protocol::readHexBlock(targetState().codec(), static_cast<uint32_t>(block),
                                  std::span<char, IN_HEX_GROUP>(high, IN_HEX_GROUP),
                                  std::span<char, IN_HEX_GROUP>(low, IN_HEX_GROUP))
               ? 1
               : 0;
}

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

KORVO_API int32_t IN1_Get_Rom(int32_t address, int32_t count, uint16_t* words) {
    return guarded([&] { return getRom(address, count, words); });
}

KORVO_API int32_t IN1_Get_Ram(int32_t address, int32_t count, uint8_t* nibbles) {
    return guarded([&] { return getRam(address, count, nibbles); });
}

KORVO_API int32_t IN1_Get_Ram_NC(int32_t address, int32_t count, uint8_t* nibbles) {
    // Reads exactly as IN1_Get_Ram does.
    return guarded([&] { return getRam(address, count, nibbles); });
}

KORVO_API int32_t IN1_Put_Rom(int32_t address, int32_t count, const uint16_t* words) {
    return guarded([&] { return putRom(address, count, words); });
}

KORVO_API int32_t IN1_Put_Ram(int32_t address, int32_t count, const uint8_t* nibbles) {
    return guarded([&]() -> int32_t {
        if (!ramAddress(address)) return fail(IN_ERR_ADDRESS);
        if (nibbles == nullptr || count < 0) return fail(IN_ERR_PARAMETER);
        if (count == 0) return 1;
        // Unlike getRam, which reads unmapped addresses as 0, any unmapped address in the range
        // fails the write.
        if (!allMapped(static_cast<uint32_t>(address), static_cast<uint32_t>(count)))
            return fail(IN_ERR_NO_MEMORY);
        // Every nibble is checked before any is written, so bad data leaves RAM unchanged.
        for (int32_t i = 0; i < count; ++i) {
            if (nibbles[i] > kLargestNibble) return fail(IN_ERR_DATA);
        }
        auto& c = targetState().codec();
        for (int32_t i = 0; i < count; ++i) {
            if (!protocol::fillRam(c, static_cast<uint32_t>(address + i), 1, nibbles[i])) return 0;
        }
        return 1;
    });
}

KORVO_API int32_t IN1_Fill_Rom(int32_t start, int32_t end, int32_t word) {
    return guarded([&]() -> int32_t {
        if (!romAddress(start) || !romAddress(end) || start > end) return fail(IN_ERR_ADDRESS);
        if (word < 0 || static_cast<uint32_t>(word) > largestWord()) return fail(IN_ERR_DATA);
        // The whole inclusive range is filled with one command; for example, start 0 and end 9
        // fill 10 words.
        return protocol::fillRom(targetState().codec(), static_cast<uint32_t>(start),
                                 static_cast<uint32_t>(end - start + 1),
                                 static_cast<uint32_t>(word))
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN1_Fill_Ram(int32_t start, int32_t end, int32_t nibble) {
    return guarded([&]() -> int32_t {
        if (!ramAddress(start) || !ramAddress(end) || start > end) return fail(IN_ERR_ADDRESS);
        const auto count = static_cast<uint32_t>(end - start + 1);
        // Mapping is checked before the nibble value, so an unmapped range reports
        // IN_ERR_NO_MEMORY even when the nibble is also out of range.
        if (!allMapped(static_cast<uint32_t>(start), count)) return fail(IN_ERR_NO_MEMORY);
        if (nibble < 0 || static_cast<uint32_t>(nibble) > kLargestNibble) return fail(IN_ERR_DATA);
        return protocol::fillRam(targetState().codec(), static_cast<uint32_t>(start), count,
                                 static_cast<uint32_t>(nibble))
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN1_Move_Rom(int32_t start, int32_t end, int32_t destination) {
    // The ROM and RAM moves differ only in their range predicate and copy command.
    return guarded([&] { return move(start, end, destination, &romInRange, &protocol::copyRom); });
}

KORVO_API int32_t IN1_Move_Ram(int32_t start, int32_t end, int32_t destination) {
    return guarded([&] { return move(start, end, destination, &ramInRange, &protocol::copyRam); });
}

// The engine keeps no copy of target memory: there is nothing to clear.
KORVO_API int32_t IN1_Clear_Mem_Cache(void) {
    return guarded([&]() -> int32_t {
        clearMemoryCache();
        return 1;
    });
}

KORVO_API int32_t IN1_Put_Label(int32_t address) {
    return guarded([&] { return putLabel(address); });
}

KORVO_API int32_t IN1_Store_Hex(int32_t block, char* high, char* low) {
    return guarded([&] { return storeHex(block, high, low); });
}

KORVO_API int32_t IN2_Put_code_data(const KorvoCodeRecord* first, int32_t count) {
    return guarded([&] { return putCodeData(first, count); });
}

// ---- MCU option words, constants, file patterns -----------------------------

KORVO_API int32_t IN1_Get_mcu(int32_t* values) {
    return guarded([&]() -> int32_t {
        if (values == nullptr) return fail(IN_ERR_PARAMETER);
        const auto state = runState();
        if (!state) return 0;
        // A running target reports IN_ERR_RUNNING_REG here rather than the IN_ERR_RUNNING that
        // checkStopped uses.
        if (*state == KORVO_RUNNING) return fail(IN_ERR_RUNNING_REG);
        // values must hold IN_MCU_OPTION_WORDS entries.
        return protocol::readMcuOptions(
                   targetState().codec(),
                   std::span<int32_t, IN_MCU_OPTION_WORDS>(values, IN_MCU_OPTION_WORDS))
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN1_Put_mcu(const int32_t* values) {
    return guarded([&]() -> int32_t {
        if (values == nullptr) return fail(IN_ERR_PARAMETER);
        const auto state = runState();
        if (!state) return 0;
        if (*state == KORVO_RUNNING) return fail(IN_ERR_RUNNING_REG);
        for (int i = 0; i < IN_MCU_OPTION_WORDS; ++i) {
            // All words are checked against 0 to 16383 before the write command is sent.
            if (values[i] < 0 || values[i] > 16383) return fail(IN_ERR_DATA);
        }
        return protocol::writeMcuOptions(
                   targetState().codec(),
                   std::span<const int32_t, IN_MCU_OPTION_WORDS>(values, IN_MCU_OPTION_WORDS))
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN1_Get_mcu_info(int32_t code) {
    // code → value, as the program asks for them.
    static constexpr std::array<std::pair<int32_t, int32_t>, 9> kConstants = {{
        {262, 3},
        {263, 16383},
        {264, 4},
        {265, 274},
        {267, 2},
        {269, 4},
        {270, 7},
        {271, 255},
        {272, 65535},
    }};
    // A linear search of the fixed table. An unknown code returns 0 and sets no error.
    for (const auto& [key, value] : kConstants) {
        if (key == code) return value;
    }
    return 0;
}

KORVO_API int32_t IN1_Get_Suffix(char* text, int32_t kind) {
    return guarded([&]() -> int32_t {
        if (text == nullptr) return fail(IN_ERR_PARAMETER);
        const std::string_view pattern = targetState().suffix(kind);
        // The copy is cut to IN_SUFFIX_SIZE - 1 characters and always terminated, so text must
        // hold IN_SUFFIX_SIZE bytes.
        const std::size_t n = std::min<std::size_t>(pattern.size(), IN_SUFFIX_SIZE - 1);
        std::memcpy(text, pattern.data(), n);
        text[n] = '\0';
        return 1;
    });
}

KORVO_API int32_t IN1_Set_Suffix(const char* text, int32_t kind) {
    return guarded([&]() -> int32_t {
        if (text == nullptr) return fail(IN_ERR_PARAMETER);
        // strnlen stops at IN_SUFFIX_SIZE, so an input without a terminator is not read past that
        // length.
        targetState().setSuffix(kind, std::string_view(text, strnlen(text, IN_SUFFIX_SIZE)));
        return 1;
    });
}

// ---- Validators ----------------------------------------------------------------

KORVO_API int32_t IN2_check_running(void) {
    return guarded([] { return checkStopped(); });
}

KORVO_API int32_t IN2_check_addressRom(int32_t address) {
    return guarded([&] { return romAddress(address) ? 1 : fail(IN_ERR_CHECK_ADDRESS); });
}

KORVO_API int32_t IN2_check_addressRam(int32_t address) {
    return guarded([&] { return ramAddress(address) ? 1 : fail(IN_ERR_CHECK_ADDRESS); });
}

KORVO_API int32_t IN2_check_pass(int32_t count) {
    // Pass counts from 1 to 255 are accepted, both ends included.
    return guarded([&]() -> int32_t { return checkRange(count, 1, 255, IN_ERR_CHECK_PASS); });
}

KORVO_API int32_t IN2_check_data(int32_t value) {
    return guarded([&]() -> int32_t { return checkRange(value, 0, 16383, IN_ERR_CHECK_DATA); });
}

KORVO_API int32_t IN2_check_mask_data(int32_t value) {
    return guarded([&]() -> int32_t { return checkRange(value, 0, 16383, IN_ERR_CHECK_MASK); });
}

KORVO_API int32_t IN2_check_bit(int32_t bit) {
    return guarded([&]() -> int32_t { return checkRange(bit, 0, 7, IN_ERR_CHECK_BIT); });
}

KORVO_API int32_t IN2_check_compare(int32_t ch) {
    return guarded([&]() -> int32_t {
        // ch is compared as a character code, so '0' to '8' pass and '9' fails. The error names
        // the calling check.
        if (ch >= '0' && ch <= '8') return 1;
        setError(IN_ERR_CHECK_MODE, "IN2_check_compare");
        return 0;
    });
}

KORVO_API int32_t IN2_check_readwrite(int32_t ch) {
    return guarded([&]() -> int32_t {
        // Only the characters '0', '1' and '2' pass.
        if (ch >= '0' && ch <= '2') return 1;
        setError(IN_ERR_CHECK_MODE, "IN2_check_readwrite");
        return 0;
    });
}

}  // extern "C"
