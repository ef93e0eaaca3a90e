// Memory display and change: dump, dumpnibble, set, setnibble, fill, fillnibble, move,
// movenibble; and the continuation state these commands keep between lines.
#include <korvoeng/errors.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "command/document.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/session.h"

namespace korvo::command {

using detail::askLine;
using detail::evalInContext;

// Only the dump, dumpnibble and disassemble continuations restart after a reset or a load; the set
// addresses are kept.
void MemoryCommandState::onUpdate(int32_t code, CommandSession&) {
    if (code == kUpdateReset || code == kUpdateLoadEnded) {
        nextDump = 0;
        nextDumpNibble = 0;
        nextDisassemble.reset();
    }
}

namespace {

// One dump row covers 16 consecutive addresses.
constexpr uint32_t kRowWords = 16;
// A dump without an end shows 128 addresses, which is eight rows when the start is row-aligned.
constexpr uint32_t kDefaultSpan = 128;

// What differs between the program-memory and the data-memory forms of a command.
struct MemorySpace {
    // True for program memory in words, false for data memory in nibbles.
    bool rom;
    uint32_t last() const { return rom ? detail::romLast() : detail::ramLast(); }
    uint32_t valueMax() const { return rom ? detail::romWordMax() : detail::nibbleMax(); }
    bool evalAddress(CommandSession& s, const char* text, uint32_t& out) const {
        return rom ? s.evalProgramAddress(text, out) : s.evalDataAddress(text, out);
    }
    // Reads count units from address into values (words masked later by the caller).
    bool read(CommandSession& s, uint32_t address, uint32_t count, uint16_t* values) const {
        // Program words are read straight into the caller's buffer, whatever the count.
        if (rom) return s.doc().GetRom(int32_t(address), int32_t(count), values) == 1;
        std::array<uint8_t, kRowWords> nibbles{};
        // Data memory is read through a 16-nibble buffer, so at most one row is read per call.
        if (count > nibbles.size()) return CommandSession::fail(IN_ERR_PARAMETER);
        if (s.doc().GetRam(int32_t(address), int32_t(count), nibbles.data()) != 1) return false;
        for (uint32_t i = 0; i < count; ++i) values[i] = nibbles[i];
        return true;
    }
    // Writes one unit through the document (which broadcasts 1009 when broadcasting is on).
    bool write(CommandSession& s, uint32_t address, uint32_t value) const {
        if (rom) {
            // Narrowed without a check here; the callers compare the value with valueMax first.
            const uint16_t word = static_cast<uint16_t>(value);
            return s.doc().PutRom(int32_t(address), 1, &word) == 1;
        }
        const uint8_t nibble = static_cast<uint8_t>(value);
        return s.doc().PutRam(int32_t(address), 1, &nibble) == 1;
    }
};

constexpr MemorySpace kRom{true};
constexpr MemorySpace kRam{false};

// ---- dump / dumpnibble ---------------------------------------------------------------

// Whether any address of the row that lies in [start, end] exists.
bool rowMapped(uint32_t row, uint32_t start, uint32_t end) {
    // Checks only the part of the row inside the range, so a row whose mapped addresses all lie
    // outside the range counts as unmapped.
    for (uint32_t a = std::max(row, start); a <= std::min(row + kRowWords - 1, end); ++a)
        if (detail::ramMapped(a)) return true;
    return false;
}

// Shows program words or data nibbles from start to end in rows of 16, and stores in next where a
// dump without arguments continues. Two arguments give the range, one gives a start with 128
// addresses, and none continues from next.
bool dumpMemory(CommandSession& session, const MemorySpace& space, uint32_t& next) {
    const std::size_t count = session.argCount();
    if (count > 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    const uint32_t last = space.last();

    uint32_t start = 0;
    uint32_t end = 0;
    if (count == 3) {
        if (!space.evalAddress(session, session.arg(1), start)) return false;
        if (!space.evalAddress(session, session.arg(2), end)) return false;
        // Only the end is compared with the last address, since the start can be no greater than
        // the end.
        if (end > last) return CommandSession::fail(LOAD_ERR_ADDRESS);
        if (start > end) return CommandSession::fail(CMD_ERR_START_AFTER_END);
    } else {
        if (count == 2) {
            if (!space.evalAddress(session, session.arg(1), start)) return false;
            if (start > last) {
                // Program memory clips a typed start; data memory refuses it.
                if (!space.rom) return CommandSession::fail(LOAD_ERR_ADDRESS);
                start = last;
            }
        } else {
            // A continuation past the last address wraps to 0.
            start = next > last ? 0 : next;
        }
        // For example, start 0x1F0 gives end 0x26F, which is then clipped to the last address.
        end = start + (kDefaultSpan - 1);
        if (end > last) end = last;
    }

    // Data memory that does not exist is not shown as zeros: its rows are left out and
    // the command ends with the error fillnibble reports for it (nothing is shown when
    // none of the range exists).
    bool unmapped = false;
    if (!space.rom) {
        bool anyMapped = false;
        // Scans every address once to learn whether any and whether all of them are mapped.
        for (uint32_t a = start; a <= end; ++a) {
            if (detail::ramMapped(a)) {
                anyMapped = true;
            } else {
                unmapped = true;
            }
        }
        if (!anyMapped) return CommandSession::fail(IN_ERR_NO_MEMORY);
    }

    if (space.rom) {
        session.print(
            "ADDRESS:  +0  +1  +2  +3  +4  +5  +6  +7    +8  +9  +A  +B  +C  +D  +E  +F "
            "\n");
    } else {
        session.print("  %s\n",
                      "  ZXY:  +0  +1  +2  +3  +4  +5  +6  +7    +8  +9  +A  +B  +C  +D  +E  +F");
    }

    // Rows start on multiples of 16: start 0x123 gives first row 0x120.
    const uint32_t firstRow = start & ~(kRowWords - 1);
    const uint32_t lastRow = end & ~(kRowWords - 1);
    for (uint32_t row = firstRow;; row += kRowWords) {
        // Rows with nothing mapped in range are skipped; the end test comes before continue
        // because the loop has no condition of its own.
        if (!space.rom && !rowMapped(row, start, end)) {
            if (row >= lastRow) break;
            continue;
        }
        std::array<uint16_t, kRowWords> values{};
        // The last row of memory may hold fewer than 16 addresses, so only existing addresses are
        // read.
        const uint32_t readCount = std::min<uint32_t>(kRowWords, last - row + 1);
        if (!space.read(session, row, readCount, values.data())) return false;
        if (space.rom) {
            session.print("   %04hX:  ", static_cast<unsigned short>(row));
        } else {
            session.print("    %03hX: ", static_cast<unsigned short>(row));
        }
        for (uint32_t column = 0; column < kRowWords; ++column) {
            if (column == 8) session.print("  ");
            const uint32_t address = row + column;
            // Addresses outside the range or unmapped are printed as blanks to keep the columns
            // aligned.
            if (address < start || address > end || (!space.rom && !detail::ramMapped(address))) {
                session.print("    ");
            } else if (space.rom) {
                // Program words are shown as 9 bits, in three hex digits.
                session.print("%03hX ", static_cast<unsigned short>(values[column] & 0x1FF));
            } else {
                session.print("  %01hX ", static_cast<unsigned short>(values[column] & 0xF));
            }
        }
        session.print("\n");
        if (row >= lastRow) break;
        // When output is broken off, next points at the following row so a later dump resumes
        // there, and no unmapped error is reported.
        if (session.PollOutputBreak()) {
            session.print("\n");
            next = row + kRowWords;
            return true;
        }
    }
    // A finished dump continues after its end.
    next = end + 1;
    // The mapped rows are printed before the missing memory is reported as the error.
    return unmapped ? CommandSession::fail(IN_ERR_NO_MEMORY) : true;
}

// ---- set / setnibble -------------------------------------------------------------------

bool setInteractive(CommandSession& session, const MemorySpace& space, uint32_t& next) {
    // Without an address argument, the question starts where the last set of this form stopped.
    uint32_t address = next;
    if (session.argCount() == 2 && !space.evalAddress(session, session.arg(1), address))
        return false;
    const uint32_t first = address;
    const uint32_t last = space.last();
    const int digits = space.rom ? 4 : 3;
    session.print(space.rom ? "ADDRESS : OLD -> NEW\n" : "ZXY : OLD -> NEW\n");
    for (;;) {
        // The question ends once the address passes the last one, except for the address it
        // started at.
        if (address > last && address != first) return true;
        uint16_t old = 0;
        if (!space.read(session, address, 1, &old)) return false;
        if (space.rom) {
            session.print("%04X    : %03lX -> ", address, static_cast<unsigned long>(old));
        } else {
            session.print("%0*lX :  %01lX  -> ", digits, static_cast<unsigned long>(address),
                          static_cast<unsigned long>(old));
        }
        const auto answer = askLine(session);
        // next keeps the address being asked, so a plain set asks that address again.
        if (!answer || *answer == ".") {
            // A cancelled question ends the command like "." does.
            if (!answer) session.print("\n");
            next = address;
            return true;
        }
        if (*answer == "-") {
            // Stepping back stops at address 0.
            if (address > 0) --address;
            continue;
        }
        if (answer->empty()) {
            // An empty answer keeps the value and moves on.
            ++address;
            continue;
        }
        uint32_t value = 0;
        const int32_t context = space.rom ? EXP_CONTEXT_SYMBOL : EXP_CONTEXT_RAM;
        if (!evalInContext(session, answer->c_str(), context, value)) {
            // A bad expression or value is reported, and the same address is asked again without
            // ending the command.
            detail::showCurrentError(session);
            continue;
        }
        if (value > space.valueMax()) {
            detail::showError(session, IN_ERR_DATA);
            continue;
        }
        if (!space.write(session, address, value)) return false;
        ++address;
    }
}

// All values are evaluated before anything is written, so an expression error writes nothing.
bool setList(CommandSession& session, const MemorySpace& space) {
    const std::size_t count = session.argCount();
    uint32_t address = 0;
    if (!space.evalAddress(session, session.arg(1), address)) return false;
    std::vector<uint32_t> values;
    for (std::size_t i = 2; i < count; ++i) {
        uint32_t value = 0;
        if (!session.evalValue(session.arg(i), value)) return false;
        values.push_back(value);
    }

    Document& doc = session.doc();
    const bool broadcasting = doc.broadcastOn();
    // Per-write broadcasting is turned off so the views receive one memory update for the whole
    // list instead of one per value.
    doc.SetBroadcast(0);
    bool ok = true;
    std::size_t written = 0;
    for (const uint32_t value : values) {
        if (value > space.valueMax()) {
            ok = CommandSession::fail(IN_ERR_DATA);
            break;
        }
        if (!space.write(session, address, value)) {
            ok = false;
            break;
        }
        ++written;
        ++address;
    }
    // The earlier broadcasting setting is restored whether or not the writes succeeded.
    doc.SetBroadcast(broadcasting ? 1 : 0);
    // Values written before a failure stay written: the views must see them too.
    if (written > 0) {
        ErrorKeeper keep;
        doc.Broadcast(kUpdateMemory);
    }
    return ok;
}

bool setMemory(CommandSession& session, const MemorySpace& space, uint32_t& next) {
    const std::size_t count = session.argCount();
    // One or two arguments start the question; three to 18 are an address and up to 16 values.
    if (count <= 2) return setInteractive(session, space, next);
    if (count > 18) return CommandSession::fail(CMD_ERR_SYNTAX);
    return setList(session, space);
}

// ---- fill / move -----------------------------------------------------------------------

bool fillMemory(CommandSession& session, const MemorySpace& space) {
    if (session.argCount() != 4) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t value = 0;
    if (!space.evalAddress(session, session.arg(1), start)) return false;
    if (!space.evalAddress(session, session.arg(2), end)) return false;
    if (!session.evalValue(session.arg(3), value)) return false;
    // The checks run in a fixed order (range order, then end within memory, then value width), so
    // the first one that fails sets the error.
    if (start > end) return CommandSession::fail(CMD_ERR_START_AFTER_END);
    if (end > space.last()) return CommandSession::fail(LOAD_ERR_ADDRESS);
    if (value > space.valueMax()) return CommandSession::fail(IN_ERR_DATA);
    Document& doc = session.doc();
    // The document fills the whole range in one call.
    const int32_t result = space.rom ? doc.FillRom(int32_t(start), int32_t(end), int32_t(value))
                                     : doc.FillRam(int32_t(start), int32_t(end), int32_t(value));
    return result == 1;
}

bool moveMemory(CommandSession& session, const MemorySpace& space) {
    if (session.argCount() != 4) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t destination = 0;
    if (!space.evalAddress(session, session.arg(1), start)) return false;
    if (!space.evalAddress(session, session.arg(2), end)) return false;
    if (!space.evalAddress(session, session.arg(3), destination)) return false;
    // For example, start 0x10, end 0x1F and a destination of last minus 10 fail, since the copy
    // would end 5 past the last address.
    if (start > end) return CommandSession::fail(CMD_ERR_START_AFTER_END);
    // 64-bit so a huge destination cannot wrap below the limit.
    if (uint64_t{destination} + (end - start) > space.last())
        return CommandSession::fail(IN_ERR_ADDRESS);
    Document& doc = session.doc();
    const int32_t result = space.rom
                               ? doc.MoveRom(int32_t(start), int32_t(end), int32_t(destination))
                               : doc.MoveRam(int32_t(start), int32_t(end), int32_t(destination));
    return result == 1;
}

}  // namespace

// Each handler pairs a memory space with its own continuation field, so dump and dumpnibble keep
// separate positions.
bool cmdDump(CommandSession& session) {
    return dumpMemory(session, kRom, session.memoryState().nextDump);
}
bool cmdDumpNibble(CommandSession& session) {
    return dumpMemory(session, kRam, session.memoryState().nextDumpNibble);
}
bool cmdSet(CommandSession& session) {
    return setMemory(session, kRom, session.memoryState().nextSet);
}
bool cmdSetNibble(CommandSession& session) {
    return setMemory(session, kRam, session.memoryState().nextSetNibble);
}
bool cmdFill(CommandSession& session) {
    return fillMemory(session, kRom);
}
bool cmdFillNibble(CommandSession& session) {
    return fillMemory(session, kRam);
}
bool cmdMove(CommandSession& session) {
    return moveMemory(session, kRom);
}
bool cmdMoveNibble(CommandSession& session) {
    return moveMemory(session, kRam);
}

}  // namespace korvo::command
