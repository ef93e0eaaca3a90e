// Real-time trace: the trace point settings, the record cache filled from the
// emulator's trace memory ("54"), and the bus and disassembly listings.
#include <array>
#include <string>
#include <vector>

#include <korvo/isa/decoder.h>
#include <korvoeng/connection.h>
#include <korvoeng/events.h>
#include <korvoeng/mcuinfo.h>
#include <korvoeng/memory.h>
#include <korvoeng/symbols.h>

#include "protocol/eventcmds.h"
#include "protocol/tracecmds.h"
#include "core/errorcell.h"
#include "symbols/symbolnames.h"
#include "core/engine.h"
#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"
#include "protocol/statusmap.h"
#include "target/eventunit.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

// The event bank that every trace-point setter below sends to, which keeps these settings apart
// from the other users of the event unit.
constexpr auto kTrace = protocol::EventBank::Trace;

// Records per cache block; naturalBlockStart and the block array size both follow from it.
constexpr int32_t kBlockRecords = IN_RTT_BLOCK_RECORDS;
// The most blocks the cache keeps at once; once this many are filled, slot() reuses them in turn.
constexpr std::size_t kBlocks = IN_RTT_CACHE_BLOCKS;
// Words kept of one rebuilt instruction (a two-word instruction needs two; the
// rest only tell where the next instruction starts).
constexpr int kMaxWords = 4;

// Returns 0 so it can end both the int32_t exports and the bool members of the cache, where 0
// becomes false.
int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

// Layout kind of the MCU's trace listing: bit 0 an Int column, bit 1 a Skip column.
int32_t layoutKind() {
    // Read again on every call, so the title, the bus columns and the rebuilt instructions follow
    // the MCU chosen at that moment.
    return traceLayoutKind();
}

// ---- Record cache -----------------------------------------------------------

// The first cycle of the block that holds cycle: multiples of 256 upwards
// from 0, and -255..0, -511..-256, ... below it.
int32_t naturalBlockStart(int32_t cycle) {
    // Example with 256 records a block: cycle 300 gives 256 and cycle 0 gives 0.
    if (cycle >= 0) return cycle / kBlockRecords * kBlockRecords;
    // Example: cycle -1 gives -(0 + 255) = -255, and cycle -256 gives -(256 + 255) = -511, so each
    // negative block ends at its top value, -256 or 0.
    return -((-cycle) / kBlockRecords * kBlockRecords + (kBlockRecords - 1));
}

// A small cache of trace-memory blocks shared by every listing export. A miss reads one whole
// block from the emulator, and a hit reads no memory at all. clearTraceCache empties it.
class TraceCache {
public:
    struct Block {
        int32_t start = 0;
        int32_t count = 0;
        std::array<TraceRecord, kBlockRecords> records{};
    };

    // Reserving the full count means emplace_back never reallocates, so the Block reference that
    // slot() returns and the index worked out from it stay valid.
    TraceCache() { m_blocks.reserve(kBlocks); }

    // Resets the turn counter and the hit index with the blocks, so the next record() reads the
    // emulator again.
    void clear() {
        m_blocks.clear();
        m_next = 0;
        m_hit = 0;
    }

    // The record of cycle, read from the emulator when no block holds it.
    bool record(int32_t cycle, TraceRecord& out) {
        auto info = infoBlock();
        // With no trace data the Info bounds mean nothing, so this is checked before the range.
        if (info[KORVO_INFO_TRACE_DATA] == 0) return fail(IN_ERR_NO_TRACE);
        const int32_t first = info[KORVO_INFO_TRACE_FIRST];
        const int32_t last = info[KORVO_INFO_TRACE_LAST];
        // rebuild() depends on this exact code to tell the end of the trace area apart from a
        // failed read.
        if (cycle < first || cycle > last) return fail(IN_ERR_CYCLE_RANGE);
        // A listing reads on through one block: try the block of the last hit first.
        if (m_hit < m_blocks.size() && holds(m_blocks[m_hit], cycle)) {
            const Block& b = m_blocks[m_hit];
            out = b.records[static_cast<std::size_t>(cycle - b.start)];
            return true;
        }
        // A linear scan over at most kBlocks blocks; a hit becomes the new first guess.
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            const Block& b = m_blocks[i];
            if (holds(b, cycle)) {
                m_hit = i;
                out = b.records[static_cast<std::size_t>(cycle - b.start)];
                return true;
            }
        }
        // The block is clipped to the area. Example: first = -100, last = 50, cycle = -50 gives a
        // natural start of -255, raised to -100, and a count of min(256, 151) = 151.
        int32_t start = naturalBlockStart(cycle);
        if (start < first) start = first;
        const int32_t count = std::min(kBlockRecords, last - start + 1);
        // The read goes into a local array first, so a failed read leaves every cached block and
        // the hit index as they were.
        std::array<TraceRecord, kBlockRecords> records{};
        if (!protocol::readTraceRecords(targetState().codec(), start,
                                        std::span(records).first(static_cast<std::size_t>(count))))
            return false;
        Block& b = slot();
        // b is either the block just added or one already in m_blocks, so the pointer difference
        // is its index.
        m_hit = static_cast<std::size_t>(&b - m_blocks.data());
        b.start = start;
        b.count = count;
        b.records = records;
        // cycle - start is always inside count: start is at most cycle, and the clipped block
        // reaches cycle because cycle is at most last.
        out = b.records[static_cast<std::size_t>(cycle - start)];
        return true;
    }

private:
    // A half-open range, so a block with count 0 holds nothing.
    static bool holds(const Block& b, int32_t cycle) {
        return b.start <= cycle && cycle < b.start + b.count;
    }

    // A free block first; when all are in use, the next in turn.
    Block& slot() {
        // Blocks are added only until kBlocks exist; after that the oldest one in turn is
        // overwritten, whatever its use.
        if (m_blocks.size() < kBlocks) return m_blocks.emplace_back();
        Block& b = m_blocks[m_next];
        m_next = (m_next + 1) % kBlocks;
        return b;
    }

    std::vector<Block> m_blocks;
    std::size_t m_next = 0;
    std::size_t m_hit = 0;  // the block of the last hit
};

// ---- Listings ------------------------------------------------------------

// The label at address (kind 0), looked up in the scope of the object that
// holds it, into label; the caller's object scope is restored afterwards.
// scope is scratch space; both strings keep their room from line to line.
void labelAt(int32_t address, std::string& label, std::string& scope) {
    // When the caller had no object scope, the address's scope set below is left in place.
    auto& table = symbols::symbolTable();
    const char* now = table.nowObj();
    scope.assign(now != nullptr ? now : "");
    table.setAddrScope(address);
    const char* name = table.valToSym(0, address);
    label.assign(name != nullptr ? name : "");
    if (!scope.empty()) table.setObjScope(scope);
}

// Appends v in upper-case hex, at least digits wide with leading zeros.
void appendHex(std::string& s, uint32_t v, int digits) {
    // The digits are built lowest first into tmp, whose 8 places hold any 32-bit value. Example:
    // 0x2A with digits 4 appends "002A". A value wider than digits is never cut.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char tmp[8];
    int n = 0;
    do {
        tmp[n++] = kDigits[v & 0xFu];
        v >>= 4;
    } while (v != 0);
    if (digits > n) s.append(static_cast<std::size_t>(digits - n), '0');
    while (n > 0) s += tmp[--n];
}

// Appends v in decimal, at least digits wide with leading zeros.
void appendDecimal(std::string& s, uint32_t v, int digits) {
    // Ten places hold the widest 32-bit decimal. Example: 12 with digits 4 appends "0012".
    char tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (digits > n) s.append(static_cast<std::size_t>(digits - n), '0');
    while (n > 0) s += tmp[--n];
}

// Only pads with spaces. Text already past column is left as it is, so later columns move right.
void padTo(std::string& s, std::size_t column) {
    if (s.size() < column) s.append(column - s.size(), ' ');
}

// One instruction rebuilt from its fetch cycles.
struct Rebuilt {
    // Filled by TraceUnit::rebuild and read by dasm and isFetch. Only address, words[0] and count
    // are set from the first record; the flags decide the rest.
    int32_t address = 0;
    std::array<uint16_t, kMaxWords> words{};
    int count = 0;
    int32_t next = 0;         // the cycle after the instruction
    int32_t nextAddress = 0;  // the next instruction's address
    bool stackError = false;  // So active (flag bit 3 clear)
    bool skipMark = false;    // the instruction was skipped (its record says so)
    bool interrupt = false;   // an interrupt line follows
    bool endOfData = false;   // the data ended inside the instruction
    // Set when the cycle after a start record lies outside the trace area.
    bool lookAheadOutside = false;
};

}  // namespace

// Named outside this file only so that the engine object can own it.
class TraceUnit {
public:
    // Shared by bus, rebuild, dasm and isFetch, and also by IN2_Get_rtt_data.
    TraceCache cache;

    // The header columns line up with the column templates in bus(): bit 0 adds Int and bit 1 adds
    // Skip.
    const char* title() {
        switch (layoutKind()) {
            case 1:
                return "Address Data        Int  So  0123";
            case 2:
                return "Address Data  Skip       So  0123";
            case 3:
                return "Address Data  Skip  Int  So  0123";
            default:
                return "Address Data             So  0123";
        }
    }

    // The label and line pointers point into members. They stay valid only until the next bus
    // call, and a dasm call replaces the label.
    bool bus(int32_t cycle, int32_t& address, const char*& label, const char*& line) {
        TraceRecord r;
        if (!cache.record(cycle, r)) return false;
        // The columns after the data, by layout kind: I the Int column, K the
        // Skip column, S the So column, P the four probes.
        const char* columns = "              S   PPPP";
        // Every template is 22 characters wide, so the probe columns end in the same place
        // whatever the layout.
        switch (layoutKind()) {
            case 1:
                columns = "         I    S   PPPP";
                break;
            case 2:
                columns = "   K          S   PPPP";
                break;
            case 3:
                columns = "   K     I    S   PPPP";
                break;
            default:
                break;
        }
        std::string& text = m_busLine;
        text.clear();
        // Only the low 16 bits of the address and the low 12 bits of the data can show, since the
        // casts keep 16 bits and the widths are minimums.
        appendHex(text, static_cast<unsigned short>(r.address), 4);
        text.append(4, ' ');
        appendHex(text, static_cast<unsigned short>(r.data), 3);
        int probe = 0;
        for (const char* c = columns; *c != '\0'; ++c) {
            switch (*c) {
                case 'I':
                    // The Int column shows '1' when the flag is set. The Skip and So columns below
                    // show '0' when theirs is set.
                    text += (r.flags & IN_RTT_FLAG_INT) ? '1' : ' ';
                    break;
                case 'K':
                    text += (r.flags & IN_RTT_FLAG_SKIP) ? '0' : ' ';
                    break;
                case 'S':
                    text += (r.flags & IN_RTT_FLAG_SO) ? '0' : ' ';
                    break;
                case 'P':
                    // The probes are read lowest bit first, so the leftmost P column is probe bit
                    // 0.
                    text += (r.probe >> probe++) & 1 ? '1' : ' ';
                    break;
                default:
                    text += *c;
                    break;
            }
        }
        labelAt(r.address, m_label, m_scope);
        address = r.address;
        label = m_label.c_str();
        line = m_busLine.c_str();
        return true;
    }

    // Rebuilds the instruction at cycle from its records. A read that leaves
    // the area ends the instruction; any other failed read fails.
    bool rebuild(int32_t cycle, Rebuilt& r) {
        // The first record must be an instruction start for the result to mean anything. Each
        // record is fetched through the cache, so a listing that walks forward reuses the block it
        // just read.
        const int32_t kind = layoutKind();
        TraceRecord rec;
        if (!cache.record(cycle, rec)) return false;
        r.address = rec.address;
        r.words[0] = rec.data;
        r.count = 1;
        r.next = cycle + 1;
        // The fallback next address wraps within 14 bits: 0x3FFF + 1 gives 0.
        r.nextAddress = (rec.address + 1) & 0x3FFF;
        r.stackError = (rec.flags & IN_RTT_FLAG_SO) == 0;
        // The mark shows what the record shows (the bus listing's Skip column): every
        // skipped instruction, one word or two, after a skip or after a skipping return.
        r.skipMark = (rec.flags & IN_RTT_FLAG_SKIP) && (kind & 2);
        // An Int record only counts when the layout has an Int column. It then becomes the
        // interrupt line itself, and the listing goes on two cycles later.
        if ((rec.flags & IN_RTT_FLAG_INT) && (kind & 1)) {
            r.interrupt = true;
            r.next = cycle + 2;
            return true;
        }
        // A start that was not skipped, followed directly by a skipped start, is a one-word
        // instruction. The skipped one's address becomes the next address, and the loop below is
        // not entered.
        if ((rec.flags & IN_RTT_FLAG_START) && !(rec.flags & IN_RTT_FLAG_SKIP)) {
            TraceRecord ahead;
            if (!cache.record(cycle + 1, ahead)) {
                if (lastError() != IN_ERR_CYCLE_RANGE) return false;
                // No early return here: the loop reads cycle + 1 again, finds it out of range and
                // marks the end of data.
                r.lookAheadOutside = true;
            } else if ((ahead.flags & IN_RTT_FLAG_START) && (ahead.flags & IN_RTT_FLAG_SKIP)) {
                r.nextAddress = ahead.address;
                return true;
            }
        }
        // The following cycles up to the next instruction start. An
        // instruction start always ends the instruction: the records of the
        // following instruction never belong to this one.
        for (int32_t i = cycle + 1;; ++i) {
            TraceRecord next;
            if (!cache.record(i, next)) {
                if (lastError() != IN_ERR_CYCLE_RANGE) return false;
                // The sentinel tells the caller that no next cycle exists to list.
                r.next = IN_RTT_END_OF_DATA;
                r.endOfData = true;
                break;
            }
            if ((next.flags & IN_RTT_FLAG_INT) && (kind & 1)) {
                r.interrupt = true;
                // The cycle after the interrupt record, which the listing shows as the second
                // line.
                r.next = i + 1;
                break;
            }
            if (next.flags & IN_RTT_FLAG_START) {
                r.nextAddress = next.address;
                break;
            }
            if (r.count < kMaxWords) r.words[static_cast<std::size_t>(r.count++)] = next.data;
            r.next = i + 1;
        }
        // Only the low nine bits of the first word decide the length. Example: three words
        // gathered for a one-word opcode leave count 1, and the extra cycles only moved r.next on.
        if (!isa::startsTwoWord(static_cast<uint16_t>(r.words[0] & 0x1FF))) r.count = 1;
        return true;
    }

    bool dasm(int32_t cycle, int32_t& next, const char*& line, const char*& second,
              int32_t& count) {
        Rebuilt r;
        if (!rebuild(cycle, r)) return false;
        // The disassembler gets one or two words, never the extra fetch cycles.
        const int words = r.count >= 2 ? 2 : 1;
        asmcore::disassemble(mcuData(), &m_names, static_cast<uint32_t>(r.address) & 0xFFFF,
                             std::span<const uint16_t>(r.words.data(), words), m_text);
        const char* addressText = m_text.address.data();
        const char* objectText = m_text.object.data();
        const char* instructionText = m_text.instruction.data();
        // "MMM SCCCC  " (marker, sign, cycle number), then the columns of the
        // body counted from its own start.
        std::string& text = m_dasmLine;
        text.clear();
        // A skip mark takes precedence over the So mark when a record has both.
        text += r.skipMark ? "Sk " : r.stackError ? "So " : "   ";
        text += ' ';
        text += cycle < 0 ? '-' : ' ';
        // The magnitude is taken in unsigned arithmetic, so the most negative int32_t does not
        // overflow. Example: cycle -12 gives "-0012".
        const uint32_t magnitude =
            cycle < 0 ? 0u - static_cast<uint32_t>(cycle) : static_cast<uint32_t>(cycle);
        appendDecimal(text, magnitude, 4);
        text += "  ";
        // The prefix is always 11 characters, so body is where the address column starts on every
        // line.
        const std::size_t body = text.size();
        text += addressText;
        padTo(text, body + 9);
        text += objectText;
        padTo(text, body + 20);
        labelAt(r.address, m_label, m_scope);
        if (!m_label.empty()) {
            text += m_label;
            text += ':';
        }
        // A label longer than the 12 columns before body + 32 pushes the instruction right rather
        // than being cut.
        padTo(text, body + 32);
        text += ' ';
        text += instructionText;
        next = r.next;
        line = m_dasmLine.c_str();
        // The interrupt text is a second line of the same instruction, and count tells the caller
        // how many lines to show.
        second = r.interrupt ? "   ++++  INTERRUPT " : "";
        count = r.interrupt ? 2 : 1;
        return true;
    }

    // A record that is not an instruction start reports itself as one word, with start 0 and the
    // next address its own address + 1, wrapped within 14 bits.
    bool isFetch(int32_t cycle, int32_t& address, int32_t& next, int32_t& words, int32_t& start) {
        TraceRecord rec;
        if (!cache.record(cycle, rec)) return false;
        address = rec.address;
        next = (rec.address + 1) & 0x3FFF;
        words = 1;
        start = 0;
        if (!(rec.flags & IN_RTT_FLAG_START)) return true;
        Rebuilt r;
        if (!rebuild(cycle, r)) return false;
        // When the look-ahead left the area, the one-word defaults above are kept and start stays
        // 0.
        if (r.lookAheadOutside) return true;
        next = r.nextAddress;
        // If the data ended inside the instruction, its second word was not seen, so one word is
        // reported.
        words = r.endOfData ? 1 : (r.count >= 2 ? 2 : 1);
        start = 1;
        return true;
    }

private:
    std::string m_busLine;
    SymbolNames m_names;
    asmcore::DisasmText m_text;
    std::string m_label;
    std::string m_scope;
    std::string m_dasmLine;
};

// The engine takes ownership, and the deleter below frees it. Both live here because TraceUnit is
// complete only in this file.
TraceUnit* newTraceUnit() {
    return new TraceUnit;
}

void Engine::TraceUnitDelete::operator()(TraceUnit* unit) const noexcept {
    delete unit;
}

namespace {

// Each engine has its own trace unit, so the cache and the line buffers belong to the current
// engine.
TraceUnit& traceUnit() {
    return currentEngine().trace();
}

// ---- Trace point setters ----------------------------------------------------

bool romAddress(int32_t a) {
    // Negative addresses and any address past the MCU's last ROM address are rejected.
    return a >= 0 && static_cast<uint32_t>(a) <= romLast();
}

// The trace point held by the event unit. The getters below answer from it without an exchange, so
// they work while the target runs.
TracePoint& tp() {
    return eventUnit().tracePoint;
}

auto& codec() {
    return targetState().codec();
}

}  // namespace

// Only the cached blocks go; the trace point settings and the Info words stay.
void clearTraceCache() {
    traceUnit().cache.clear();
}

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

KORVO_API int32_t IN2_Set_tp_Addr(int32_t event, int32_t form, int32_t first, int32_t last,
                                  int32_t pass) {
    return guarded([&]() -> int32_t {
        // checkStopped has already set the error, either the running code or the poll's.
        if (checkStopped() == 0) return 0;
        if (!romAddress(first) || !romAddress(last)) return fail(IN_ERR_CHECK_ADDRESS);
        AddressEvent& e = tp().address(event);
        // Any form other than single is stored as a range, so the getter never reports an unknown
        // form.
        e = AddressEvent{form == IN_FORM_SINGLE ? IN_FORM_SINGLE : IN_FORM_RANGE, first, last,
                         events::storedPass(pass)};
        return protocol::sendAddressEvent(codec(), kTrace, event, e) ? 1 : 0;
    });
}

KORVO_API int32_t IN2_Get_tp_Addr(int32_t event, int32_t* form, int32_t* first, int32_t* last,
                                  int32_t* pass) {
    return guarded([&]() -> int32_t {
        if (form == nullptr || first == nullptr || last == nullptr || pass == nullptr)
            return fail(IN_ERR_PARAMETER);
        const AddressEvent& e = tp().address(event);
        *form = e.form;
        *first = e.first;
        *last = e.last;
        *pass = e.pass;
        return 1;
    });
}

KORVO_API int32_t IN2_Set_tp_Trg(int32_t level, int32_t pass) {
    return guarded([&]() -> int32_t {
        if (checkStopped() == 0) return 0;
        // Any nonzero level is stored as 1.
        tp().trigger = TriggerEvent{level != 0 ? 1 : 0, events::storedPass(pass)};
        return protocol::sendTriggerEvent(codec(), kTrace, tp().trigger) ? 1 : 0;
    });
}

KORVO_API int32_t IN2_Get_tp_Trg(int32_t* level, int32_t* pass) {
    return guarded([&]() -> int32_t {
        if (level == nullptr || pass == nullptr) return fail(IN_ERR_PARAMETER);
        *level = tp().trigger.level;
        *pass = tp().trigger.pass;
        return 1;
    });
}

KORVO_API int32_t IN2_Set_tp_Combination(int32_t value) {
    return guarded([&]() -> int32_t {
        if (checkStopped() == 0) return 0;
        tp().combination = value;
        return protocol::sendCombination(codec(), kTrace, value) ? 1 : 0;
    });
}

KORVO_API int32_t IN2_Get_tp_Combination(int32_t* value) {
    return guarded([&]() -> int32_t {
        if (value == nullptr) return fail(IN_ERR_PARAMETER);
        *value = tp().combination;
        return 1;
    });
}

KORVO_API int32_t IN2_Set_tp_Mode(int32_t timer, int32_t range) {
    return guarded([&]() -> int32_t {
        if (checkStopped() == 0) return 0;
        tp().timer = timer;
        tp().range = range;
        // The range stored here is what IN2_Get_rp_mode translates.
        return protocol::sendTraceMode(codec(), static_cast<uint32_t>(timer),
                                       static_cast<uint32_t>(range))
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN2_Get_tp_Mode(int32_t* timer, int32_t* range) {
    return guarded([&]() -> int32_t {
        if (timer == nullptr || range == nullptr) return fail(IN_ERR_PARAMETER);
        *timer = tp().timer;
        *range = tp().range;
        return 1;
    });
}

KORVO_API int32_t IN2_Set_tp_CountSource(int32_t source, int32_t count) {
    return guarded([&]() -> int32_t {
        if (checkStopped() == 0) return 0;
        tp().countSource = CountSource{source, count};
        return protocol::sendCountSource(codec(), kTrace, tp().countSource) ? 1 : 0;
    });
}

KORVO_API int32_t IN2_Get_tp_CountSource(int32_t* source, int32_t* count) {
    return guarded([&]() -> int32_t {
        if (source == nullptr || count == nullptr) return fail(IN_ERR_PARAMETER);
        *source = tp().countSource.source;
        *count = tp().countSource.count;
        return 1;
    });
}

KORVO_API int32_t IN2_Get_rp_mode(int32_t* code) {
    return guarded([&]() -> int32_t {
        if (code == nullptr) return fail(IN_ERR_PARAMETER);
        // Reads the range that IN2_Set_tp_Mode stored. A value outside the four known ranges fails
        // with the illegal-mode code.
        switch (tp().range) {
            case IN_TP_RANGE_BREAK:
                *code = IN_RP_BREAK;
                return 1;
            case IN_TP_RANGE_BEFORE:
                *code = IN_RP_BEFORE;
                return 1;
            case IN_TP_RANGE_ABOUT:
                *code = IN_RP_ABOUT;
                return 1;
            case IN_TP_RANGE_AFTER:
                *code = IN_RP_AFTER;
                return 1;
            default:
                setError(IN_ERR_ILLEGAL_MODE, "IN2_Get_rp_mode");
                return 0;
        }
    });
}

KORVO_API int32_t IN2_Set_rp_mode(int32_t code) {
    return guarded([&]() -> int32_t {
        if (checkStopped() == 0) return 0;
        // The trigger position inside the 16 384 cycles of the trace memory.
        uint32_t position = 0;
        switch (code) {
            case IN_RP_BEFORE:
                position = 0x0001;
                break;
            case IN_RP_AFTER:
                position = 0x3FFF;
                break;
            case IN_RP_ABOUT:
                position = 0x1FFF;
                break;
            // A break sends the break flag with position 0. The other modes send their position
            // with the flag clear.
            case IN_RP_BREAK:
                break;
            default:
                setError(IN_ERR_ILLEGAL_MODE, "IN2_Set_rp_mode");
                return 0;
        }
        return protocol::sendTriggerPosition(codec(), code == IN_RP_BREAK, position) ? 1 : 0;
    });
}

KORVO_API int32_t IN2_Check_rtt_pass(int32_t* flag) {
    return guarded([&]() -> int32_t {
        if (flag == nullptr) return fail(IN_ERR_PARAMETER);
        *flag = Info[KORVO_INFO_TRACE_POINT_PASSED] != 0 ? 1 : 0;
        return 1;
    });
}

KORVO_API int32_t IN2_Check_rtt_end(int32_t* flag) {
    return guarded([&]() -> int32_t {
        if (flag == nullptr) return fail(IN_ERR_PARAMETER);
        *flag = Info[KORVO_INFO_TRACE_DATA] != 0 ? 1 : 0;
        return 1;
    });
}

KORVO_API int32_t IN2_Get_rtt_area(int32_t* first, int32_t* last) {
    return guarded([&]() -> int32_t {
        if (first == nullptr || last == nullptr) return fail(IN_ERR_PARAMETER);
        if (Info[KORVO_INFO_TRACE_DATA] == 0) return fail(IN_ERR_NO_TRACE);
        *first = Info[KORVO_INFO_TRACE_FIRST];
        *last = Info[KORVO_INFO_TRACE_LAST];
        return 1;
    });
}

KORVO_API int32_t IN2_Get_rtt_data(int32_t cycle, TraceRecord* record) {
    // A null record fails before guarded is entered, so the error is set directly.
    if (record == nullptr) return fail(IN_ERR_PARAMETER);
    return guarded([&] { return traceUnit().cache.record(cycle, *record) ? 1 : 0; });
}

KORVO_API int32_t IN2_Get_rtt_title(const char** text) {
    return guarded([&]() -> int32_t {
        if (text == nullptr) return fail(IN_ERR_PARAMETER);
        *text = traceUnit().title();
        return 1;
    });
}

KORVO_API int32_t IN2_Get_rtt_bus(int32_t cycle, int32_t* address, const char** label,
                                  const char** line) {
    // The returned strings stay valid only until the next bus call on this engine.
    if (address == nullptr || label == nullptr || line == nullptr) return fail(IN_ERR_PARAMETER);
    return guarded([&] { return traceUnit().bus(cycle, *address, *label, *line) ? 1 : 0; });
}

KORVO_API int32_t IN2_Get_rtt_dasm(int32_t cycle, int32_t* next, const char** line,
                                   const char** second, int32_t* count) {
    if (next == nullptr || line == nullptr || second == nullptr || count == nullptr)
        return fail(IN_ERR_PARAMETER);
    // When count is 2, second holds the interrupt line and next points past it.
    return guarded([&] { return traceUnit().dasm(cycle, *next, *line, *second, *count) ? 1 : 0; });
}

KORVO_API int32_t IN2_Check_rtt_isfetch(int32_t cycle, int32_t* address, int32_t* next,
                                        int32_t* words, int32_t* start) {
    if (address == nullptr || next == nullptr || words == nullptr || start == nullptr)
        return fail(IN_ERR_PARAMETER);
    return guarded(
        [&] { return traceUnit().isFetch(cycle, *address, *next, *words, *start) ? 1 : 0; });
}

KORVO_API int32_t IN2_Clear_rtt_cache(void) {
    return guarded([&]() -> int32_t {
        // The next listing reads the emulator's trace memory again.
        clearTraceCache();
        return 1;
    });
}

}  // extern "C"
