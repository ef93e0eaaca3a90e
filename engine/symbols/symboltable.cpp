/*
 * Implements the engine's symbol table: it loads a symbol file into SymbolData, answers name and
 * value lookups, accepts new definitions, reads line tables lazily from the file, tracks the
 * current object and section scope, and resolves source file names through a search path. Lookups
 * by value walk only the bucket picked by the value's low byte, while lookups by name must walk
 * all 256 buckets. Line queries reopen the loaded file and compare its size and time with those
 * stamped at load before reading a block. The source cursor, current object and current section
 * point into m_data, so invalidate must run before m_data is replaced.
 */
#include "symbols/symboltable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include <korvoeng/services.h>
#include <korvoeng/symbols.h>

#include <korvo/isa/instructions.h>
#include <korvo/platform/text.h>

#include "core/engine.h"
#include "symbols/symbolfile.h"
#include "core/errorcell.h"

namespace korvo::symbols {

using engine::setError;

namespace {

// Further load error codes; each failing method passes one of these to setError and then returns 0
// or the code.
constexpr int32_t kErrSourceFile = LOAD_ERR_SOURCE_FILE;
constexpr int32_t kErrBadName = LOAD_ERR_BAD_NAME;
constexpr int32_t kErrNoLine = LOAD_ERR_NO_LINE;
constexpr int32_t kErrPathMemory = LOAD_ERR_PATH_MEMORY;
constexpr int32_t kErrNoSourceLine = LOAD_ERR_NO_SOURCE_LINE;
constexpr int32_t kErrNoSymbol = LOAD_ERR_NO_SYMBOL;

// setSearchPath rejects longer path text; isExistingFile treats longer candidates as missing.
constexpr std::size_t kMaxSearchPath = 1023;
constexpr std::size_t kMaxTriedPath = 4095;

// Kinds compare as plain ints so valToSym and ramSymbol can use the same numbers callers pass (0,
// 1, 8, 9, 10).
int kindNumber(SymKind k) { return static_cast<int>(k); }

bool isKind(const SymbolEntry& e, std::initializer_list<int> kinds) {
    return std::find(kinds.begin(), kinds.end(), kindNumber(e.kind)) != kinds.end();
}

// Empty or over-long paths and status errors count as missing; any existing entry that is not a
// directory counts as a file.
bool isExistingFile(const std::string& path) {
    if (path.empty() || path.size() > kMaxTriedPath) {
        return false;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// Backslashes become '/' so fullPath can cut the last component at '/' or ':'.
std::string withSlashes(std::string_view name) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

SymbolTable::SymbolTable() = default;

// ---- Loading ---------------------------------------------------------------

int32_t SymbolTable::load(std::string_view name, int32_t* failPosition,
                          const LoadProgress& progress) {
    // The cursors point into the old tables, so they are cleared before those tables are handed
    // over to the new load.
    invalidate();
    const std::string path(name);
    // Built in a separate object (queries during the load see empty tables)
    // that reuses the memory of the old tables.
    SymbolData fresh = std::exchange(m_data, SymbolData());
    const LoadOutcome outcome = loadSymbolData(path, fresh, progress);
    if (outcome.code != 0) {
        // A failed load keeps the cleared object so its memory is reused next time; queries then
        // see empty tables.
        fresh.clear();
        m_data = std::move(fresh);
        setError(outcome.code, path);
        if (failPosition != nullptr) {
            *failPosition = static_cast<int32_t>(outcome.position);
        }
        // Failure returns 0 after setError; failPosition, when given, gets the byte offset the
        // loader reached.
        return 0;
    }
    m_data = std::move(fresh);
    return 1;
}

void SymbolTable::invalidate() {
    m_data.clear();
    m_sourceCursor = nullptr;
    m_object = nullptr;
    m_section = nullptr;
}

// ---- Names and values ------------------------------------------------------

const SymbolEntry* SymbolTable::findByName(std::string_view name, SymKind wanted,
                                           std::initializer_list<SymKind> fallback) const {
    // An entry of the wanted kind is returned at once; otherwise the first entry, in bucket order,
    // whose kind is in fallback. A name defined only as Symbol, asked for as Label (kind 0),
    // returns that Symbol.
    const SymbolEntry* second = nullptr;
    for (const auto& bucket : m_data.buckets) {
        for (const SymbolEntry* e = bucket.first; e != nullptr; e = e->next) {
            if (name != e->name) {
                continue;
            }
            if (e->kind == wanted) {
                return e;
            }
            if (second == nullptr &&
                std::find(fallback.begin(), fallback.end(), e->kind) != fallback.end()) {
                second = e;
            }
        }
    }
    return second;
}

// On a miss value stays untouched, the error names the missing symbol and 0 comes back.
int32_t SymbolTable::symToVal(int32_t kind, std::string_view name, int32_t& value) {
    const SymbolEntry* e = nullptr;
    switch (kind) {
        case 0: e = findByName(name, SymKind::Label, {SymKind::Symbol}); break;
        case 1: e = findByName(name, SymKind::Symbol, {SymKind::Label}); break;
        case 8: e = findByName(name, SymKind::RamZxy, {SymKind::Bit}); break;
        case 9: e = findByName(name, SymKind::Bit, {SymKind::RamZxy}); break;
        case 10: e = findByName(name, SymKind::RamXy, {SymKind::RamZxy, SymKind::Bit}); break;
        default: e = findByName(name, SymKind::RamZxy, {}); break;  // only the fallback kind
    }
    if (e == nullptr) {
        setError(kErrNoSymbol, name);
        return 0;
    }
    value = e->value;
    return 1;
}

// Only the bucket of value's low byte is searched: value 0x1234 walks bucket 0x34. A wanted kind
// ends the search; otherwise the first fallback match in chain order wins.
const char* SymbolTable::valToSym(int32_t kind, int32_t value) const {
    const SymbolEntry* first = nullptr;
    const SymbolEntry* second = nullptr;
    const auto match = [&](std::initializer_list<int> wanted, std::initializer_list<int> fallback) {
        for (const SymbolEntry* e = m_data.buckets[static_cast<uint32_t>(value) & 0xFF].first;
             e != nullptr; e = e->next) {
            if (e->value != value) continue;
            if (isKind(*e, wanted)) {
                first = e;
                return;
            }
            if (second == nullptr && isKind(*e, fallback)) second = e;
        }
    };
    switch (kind) {
        case 0: match({0}, {1}); break;
        case 1: match({1}, {0}); break;
        case 8: match({8}, {9}); break;
        case 10: match({10}, {8, 9}); break;
        // Any other kind looks only for Bit entries.
        default: match({9}, {}); break;
    }
    const SymbolEntry* e = first != nullptr ? first : second;
    return e == nullptr ? nullptr : e->name;
}

// Only Label entries count; the first in chain order with that exact address wins.
const char* SymbolTable::addrToLab(int32_t address) const {
    for (const SymbolEntry* e = m_data.buckets[static_cast<uint32_t>(address) & 0xFF].first;
         e != nullptr; e = e->next) {
        if (e->kind == SymKind::Label && e->value == address) return e->name;
    }
    return nullptr;
}

// Names are not bucket keys, so every bucket is scanned.
const SymbolEntry* SymbolTable::findBit(std::string_view name) const {
    for (const auto& bucket : m_data.buckets) {
        for (const SymbolEntry* e = bucket.first; e != nullptr; e = e->next) {
            if (e->kind == SymKind::Bit && name == e->name) return e;
        }
    }
    return nullptr;
}

// Both the value and the bit number must match.
const char* SymbolTable::valToBit(int32_t bit, int32_t value) const {
    for (const SymbolEntry* e = m_data.buckets[static_cast<uint32_t>(value) & 0xFF].first;
         e != nullptr; e = e->next) {
        if (e->kind == SymKind::Bit && e->value == value && e->bit == bit) return e->name;
    }
    return nullptr;
}

// RamZxy and Bit entries rank equally; the first in chain order wins.
const char* SymbolTable::valToBitSym(int32_t value) const {
    for (const SymbolEntry* e = m_data.buckets[static_cast<uint32_t>(value) & 0xFF].first;
         e != nullptr; e = e->next) {
        if ((e->kind == SymKind::RamZxy || e->kind == SymKind::Bit) && e->value == value) {
            return e->name;
        }
    }
    return nullptr;
}

const char* SymbolTable::valToBitForm(int32_t form, int32_t operand) const {
    // Walks all buckets, because the parts compared below are not the bucket key.
    const auto overAll = [this](SymKind kind, auto&& accept) -> const char* {
        for (const auto& bucket : m_data.buckets) {
            for (const SymbolEntry* e = bucket.first; e != nullptr; e = e->next) {
                if (e->kind == kind && accept(*e)) return e->name;
            }
        }
        return nullptr;
    };
    switch (form) {
        case 8: {
            // The Z part of a Z:X:Y address.
            const auto zPart = [operand](const SymbolEntry& e) {
                // Compares bits 8 to 11 of the entry with the operand's low nibble: operand 3
                // gives 0x300, so an entry of value 0x3A5 matches. RamZxy names win over Bit
                // names.
                return (e.value & 0xF00) == ((operand << 8) & 0xF00);
            };
            const char* name = overAll(SymKind::RamZxy, zPart);
            return name != nullptr ? name : overAll(SymKind::Bit, zPart);
        }
        case 10: {
            // The X:Y part: all candidates share the bucket of the low byte.
            for (SymKind kind : {SymKind::RamXy, SymKind::RamZxy, SymKind::Bit}) {
                for (const SymbolEntry* e =
                         m_data.buckets[static_cast<uint32_t>(operand) & 0xFF].first;
                     e != nullptr; e = e->next) {
                    if (e->kind == kind && (e->value & 0xFF) == operand) return e->name;
                }
            }
            return nullptr;
        }
        case 9:
            // Matches any Bit entry with that bit number, whatever its value.
            return overAll(SymKind::Bit,
                           [operand](const SymbolEntry& e) { return e.bit == operand; });
        default:
            return nullptr;
    }
}

// The first entry by name among kinds 8, 9 and 10, in bucket order, with no preference among those
// kinds.
bool SymbolTable::ramSymbol(std::string_view name, RamSymbol& out) {
    for (const auto& bucket : m_data.buckets) {
        for (const SymbolEntry* e = bucket.first; e != nullptr; e = e->next) {
            if (isKind(*e, {8, 9, 10}) && name == e->name) {
                out = RamSymbol{e->value, e->bit, e->kind};
                return true;
            }
        }
    }
    setError(kErrNoSymbol, name);
    return false;
}

// ---- Definitions -----------------------------------------------------------

int32_t SymbolTable::checkNewName(std::string_view name) const {
    // A name must be non-empty, must not start with a digit, and may hold only letters, digits,
    // '_', '.' and '?'.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return kErrBadName;
    }
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '?')) {
            return kErrBadName;
        }
    }
    // Reserved words of the instruction set and MCU names are refused like malformed names.
    if (isa::isReservedWord(name)) {
        return kErrBadName;
    }
    if (isMcuName(name)) {
        return kErrBadName;
    }
    return 0;
}

bool SymbolTable::nameInUse(std::string_view name, std::initializer_list<SymKind> kinds) const {
    for (const auto& bucket : m_data.buckets) {
        for (const SymbolEntry* e = bucket.first; e != nullptr; e = e->next) {
            if (name == e->name && std::find(kinds.begin(), kinds.end(), e->kind) != kinds.end()) {
                return true;
            }
        }
    }
    return false;
}

// Kind 1 stores a Symbol and every other kind a Label. Only Label, Symbol and Bit names block it,
// so a RamZxy or RamXy entry of the same name does not.
int32_t SymbolTable::storeSymbol(int32_t kind, std::string_view name, int32_t value) {
    if (const int32_t err = checkNewName(name); err != 0) {
        setError(err);
        return 0;
    }
    if (nameInUse(name, {SymKind::Label, SymKind::Symbol, SymKind::Bit})) {
        setError(LOAD_ERR_MULTIPLE);
        return 0;
    }
    // The name is copied into the table's string store before the entry is added; failure of
    // either counts as out of memory.
    const char* stored = m_data.strings().store(name);
    if (stored == nullptr ||
        !m_data.addSymbol(kind == 1 ? SymKind::Symbol : SymKind::Label, stored, value, 0)) {
        setError(kErrMemory);
        return 0;
    }
    return 1;
}

int32_t SymbolTable::storeBit(int32_t kind, std::string_view name, int32_t value, int32_t bit) {
    // Only kinds 8, 9 and 10 are accepted, and kind 9 needs a bit number 0..9; other kinds store
    // bit 0.
    const bool kindOk = kind == 8 || kind == 10 || (kind == 9 && bit >= 0 && bit <= 9);
    if (!kindOk) {
        setError(kErrBadName);
        return 0;
    }
    if (const int32_t err = checkNewName(name); err != 0) {
        setError(err);
        return 0;
    }
    // A name in use under any of the five kinds blocks the definition.
    if (nameInUse(name, {SymKind::Label, SymKind::Symbol, SymKind::RamZxy, SymKind::Bit,
                         SymKind::RamXy})) {
        setError(LOAD_ERR_MULTIPLE);
        return 0;
    }
    const char* stored = m_data.strings().store(name);
    if (stored == nullptr || !m_data.addSymbol(static_cast<SymKind>(kind), stored, value,
                                               kind == 9 ? static_cast<uint8_t>(bit) : 0)) {
        setError(kErrMemory);
        return 0;
    }
    return 1;
}

// ---- Lines -----------------------------------------------------------------

int32_t SymbolTable::ensurePairs(LineBlock& block) {
    // Returns 0 at once when the block's pairs are already in memory.
    if (block.pairs != nullptr) {
        return 0;
    }
    // If the first allocation fails, pairs read for other blocks are dropped and the allocation
    // tried once more.
    std::unique_ptr<LinePair[]> pairs(new (std::nothrow) LinePair[block.count]);
    if (pairs == nullptr) {
        // Room for this table is worth more than the tables read before.
        m_data.dropLoadedPairs();
        pairs.reset(new (std::nothrow) LinePair[block.count]);
    }
    try {
        if (pairs == nullptr) throw std::bad_alloc();
        // Both vectors get room first, so the push_backs at the end cannot throw after block.pairs
        // is set.
        m_data.pairStorage.reserve(m_data.pairStorage.size() + 1);
        m_data.loadedBlocks.reserve(m_data.loadedBlocks.size() + 1);
    } catch (const std::bad_alloc&) {
        setError(kErrMemory);
        return kErrMemory;
    }

    const std::string path = m_data.fileName;
    const auto gone = [&] {
        setError(kErrNoFile, path);
        return kErrNoFile;
    };
    auto reader = SymbolFileReader::open(path, SymbolFileReader::kSeekBuffer);
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    // A file rewritten since the load no longer holds the blocks where they were.
    if (!reader || !stampFile(path, size, time) || size != m_data.fileSize ||
        time != m_data.fileTime || !reader->seek(block.position)) {
        return gone();
    }
    // Reading stops with an error when a comment or the end of file comes before count pairs are
    // read.
    for (uint32_t i = 0; i < block.count; ++i) {
        reader->skipSpace();
        const int c = reader->peek();
        if (c == '#' || c == SymbolFileReader::kEnd) return gone();
        const auto pair = readLinePair(*reader);
        if (!pair) return gone();
        pairs[i] = LinePair{static_cast<int32_t>(pair->second) + block.base, pair->first};
        // Lines and addresses (unsigned) must not decrease, because addrToLine and lineToAddr
        // binary-search these pairs.
        if (i > 0 && (pairs[i].line < pairs[i - 1].line ||
                      static_cast<uint32_t>(pairs[i].address) <
                          static_cast<uint32_t>(pairs[i - 1].address))) {
            return gone();
        }
    }
    // The first and last pairs must equal the bounds recorded at load, a second check that the
    // block is still the one read then.
    if (block.count > 0 &&
        (pairs[0].line != block.firstLine ||
         static_cast<uint32_t>(pairs[0].address) != block.firstAddress ||
         pairs[block.count - 1].line != block.lastLine ||
         static_cast<uint32_t>(pairs[block.count - 1].address) != block.lastAddress)) {
        return gone();
    }
    // The array is owned by pairStorage; block.pairs is only a view, and loadedBlocks records
    // which blocks hold pairs.
    block.pairs = pairs.get();
    m_data.pairStorage.push_back(std::move(pairs));
    m_data.loadedBlocks.push_back(&block);
    return 0;
}

int32_t SymbolTable::addrToLine(int32_t address, int32_t& line, const char*& file) {
    const auto a = static_cast<uint32_t>(address);
    LineBlock* block = nullptr;
    // The first function whose range [start, end) holds the address decides; if none of its blocks
    // covers the address, no other function is tried.
    for (Function* f = m_data.functions.first; f != nullptr; f = f->next) {
        if (f->start <= a && a < f->end) {
            for (LineBlock* b = f->firstBlock; b != nullptr; b = b->nextInFunction) {
                if (b->count > 0 && b->firstAddress <= a && a <= b->lastAddress) {
                    block = b;
                    break;
                }
            }
            break;
        }
    }
    if (block == nullptr) {
        setError(kErrNoSourceLine);
        return 0;
    }
    if (ensurePairs(*block) != 0) {
        return 0;
    }
    const LinePair* begin = block->pairs;
    const LinePair* end = begin + block->count;
    // The address must equal a pair's address exactly; one lying between two pairs fails.
    const LinePair* it = std::lower_bound(begin, end, a, [](const LinePair& p, uint32_t v) {
        return static_cast<uint32_t>(p.address) < v;
    });
    if (it == end || static_cast<uint32_t>(it->address) != a) {
        setError(kErrNoSourceLine);
        return 0;
    }
    line = it->line;
    file = block->file->name;
    return 1;
}

int32_t SymbolTable::lineToAddr(const char* file, int32_t line, int32_t& address, bool nearest) {
    // A null file means the current source name; names compare case-insensitively.
    const std::string_view name = file != nullptr ? std::string_view(file) : m_nowSrc;
    const SourceFile* source = m_data.sources.first;
    while (source != nullptr && !korvo::text::equalNoCase(source->name, name)) {
        source = source->next;
    }
    if (source == nullptr) {
        setError(kErrNoLine);
        return 0;
    }
    LineBlock* block = source->firstBlock;
    // The first block of that file whose line range covers the line is used.
    while (block != nullptr &&
           !(block->count > 0 && block->firstLine <= line && line <= block->lastLine)) {
        block = block->nextInFile;
    }
    if (block == nullptr) {
        // With nearest set, a line outside every block still writes the file's first block start
        // to address, yet returns 0 with an error.
        if (nearest && source->firstBlock != nullptr) {
            address = static_cast<int32_t>(source->firstBlock->firstAddress) +
                      source->firstBlock->base;
        }
        setError(kErrNoLine);
        return 0;
    }
    if (nearest) {
        // nearest answers with the block's start without reading its pairs from the file.
        address = static_cast<int32_t>(block->firstAddress) + block->base;
        return 1;
    }
    if (ensurePairs(*block) != 0) {
        return 0;
    }
    const LinePair* begin = block->pairs;
    const LinePair* end = begin + block->count;
    // lower_bound finds the first pair of that line, so a line with several pairs gives its lowest
    // address.
    const LinePair* it = std::lower_bound(
        begin, end, line, [](const LinePair& p, int32_t v) { return p.line < v; });
    if (it == end || it->line != line) {
        setError(kErrNoLine);
        return 0;
    }
    address = it->address;
    return 1;
}

int32_t SymbolTable::hasSourceInfo() {
    // Source information counts as present when at least one function record was loaded.
    if (m_data.functions.first == nullptr) {
        setError(kErrNoSourceLine);
        return 0;
    }
    return 1;
}

const char* SymbolTable::sourceName(int32_t mode) {
    // LOAD_SRC_FIRST restarts the walk and LOAD_SRC_NEXT advances it; NEXT before FIRST or past
    // the end, and any other mode, return null.
    if (mode == LOAD_SRC_FIRST) {
        m_sourceCursor = m_data.sources.first;
    } else if (mode == LOAD_SRC_NEXT && m_sourceCursor != nullptr) {
        m_sourceCursor = m_sourceCursor->next;
    } else {
        return nullptr;
    }
    return m_sourceCursor == nullptr ? nullptr : m_sourceCursor->name;
}

// ---- Scopes ----------------------------------------------------------------

int32_t SymbolTable::reopenCheck() {
    // Only checks that the file still opens; the reader is closed again at once.
    const std::string path = m_data.fileName;
    if (!SymbolFileReader::open(path, SymbolFileReader::kSeekBuffer)) {
        setError(kErrNoFile, path);
        return kErrNoFile;
    }
    return 0;
}

// The file is rechecked only when the object changes; on failure both object and section stay as
// they were.
int32_t SymbolTable::makeObjectCurrent(const ObjectNode* object, const Section* section) {
    if (object != m_object) {
        if (reopenCheck() != 0) {
            return 0;
        }
        m_object = object;
    }
    m_section = section;
    return 1;
}

int32_t SymbolTable::setObjScope(std::string_view name) {
    // An empty name, or no loaded file, succeeds without changing the scope.
    if (name.empty() || m_data.fileName == nullptr) {
        return 1;
    }
    const ObjectNode* object = m_data.objects.first;
    while (object != nullptr && !korvo::text::equalNoCase(object->name, name)) {
        object = object->next;
    }
    if (object == nullptr) {
        setError(kErrNoFile, m_data.fileName);
        return 0;
    }
    if (object == m_object) {
        return 1;
    }
    // The current section belongs to the old object; an address scope finds
    // its section again.
    return makeObjectCurrent(object, nullptr);
}

int32_t SymbolTable::setAddrScope(int32_t address) {
    if (m_data.fileName == nullptr) {
        return 1;
    }
    const auto a = static_cast<uint32_t>(address);
    // The end is summed in 64 bits: start 0xFFFFFF00 with size 0x200 ends at 0x100000100, so
    // address 0xFFFFFFF0 is still held.
    const auto holds = [a](const Section& s) {
        return s.start <= a && static_cast<uint64_t>(a) < static_cast<uint64_t>(s.start) + s.size;
    };
    // An address inside the current section keeps the scope and skips the search.
    if (m_section != nullptr && holds(*m_section)) {
        return 1;
    }
    const Section* section = m_data.sections.first;
    while (section != nullptr && !holds(*section)) {
        section = section->next;
    }
    const ObjectNode* object = m_data.objects.first;
    // The owning object is the first whose id range lowId..highId holds the section's id.
    while (section != nullptr && object != nullptr &&
           !(object->lowId <= section->id && section->id <= object->highId)) {
        object = object->next;
    }
    if (section == nullptr || object == nullptr) {
        setError(kErrNoFile, m_data.fileName);
        return 0;
    }
    return makeObjectCurrent(object, section);
}

// Returns an empty string when no object is current.
const char* SymbolTable::nowObj() const { return m_object != nullptr ? m_object->name : ""; }

// ---- Search path -----------------------------------------------------------

int32_t SymbolTable::setSearchPath(std::string_view path) {
    // Entries are split at ';' and trimmed of spaces and tabs; empty ones are dropped, so "a; b
    // ;;c" gives a, b and c. Over-long text or a blank inside an entry returns 0 without setting
    // an error.
    if (path.size() > kMaxSearchPath) {
        return 0;
    }
    try {
        std::vector<std::string> dirs;
        std::size_t pos = 0;
        while (pos <= path.size()) {
            std::size_t end = path.find(';', pos);
            if (end == std::string_view::npos) end = path.size();
            std::string_view entry = path.substr(pos, end - pos);
            const auto blank = [](char c) { return c == ' ' || c == '\t'; };
            while (!entry.empty() && blank(entry.front())) entry.remove_prefix(1);
            while (!entry.empty() && blank(entry.back())) entry.remove_suffix(1);
            if (entry.find_first_of(" \t\r\n") != std::string_view::npos) {
                return 0;
            }
            if (!entry.empty()) {
                dirs.emplace_back(entry);
            }
            // After the last entry pos becomes size + 1, which ends the loop; an empty path yields
            // no directories.
            pos = end + 1;
        }
        // Members change only after parsing and copying succeed, so a rejected or failed path
        // keeps the old one.
        std::string text(path);
        m_pathDirs = std::move(dirs);
        m_pathText = std::move(text);
        m_pathSet = true;
    } catch (const std::bad_alloc&) {
        setError(kErrPathMemory);
        return 0;
    }
    return 1;
}

// Tries the name as given, then its last component in each search directory, then the component
// alone. "C:\src\a.asm" becomes "C:/src/a.asm" and, if missing, "a.asm" is looked up. The returned
// pointer lives in m_fullPath until the next call.
const char* SymbolTable::fullPath(std::string_view name) {
    const std::string asNamed = withSlashes(name);
    if (isExistingFile(asNamed)) {
        m_fullPath = asNamed;
        return m_fullPath.c_str();
    }
    const std::size_t cut = asNamed.find_last_of("/:");
    const std::string component = cut == std::string::npos ? asNamed : asNamed.substr(cut + 1);
    if (!component.empty()) {
        for (const std::string& dir : m_pathDirs) {
            std::string candidate = withSlashes(dir);
            // Directories are never empty because setSearchPath drops empty entries, so back() is
            // valid.
            if (candidate.back() != '/') candidate += '/';
            candidate += component;
            if (isExistingFile(candidate)) {
                m_fullPath = std::move(candidate);
                return m_fullPath.c_str();
            }
        }
        if (isExistingFile(component)) {
            m_fullPath = component;
            return m_fullPath.c_str();
        }
    }
    setError(kErrSourceFile, name);
    return nullptr;
}

// ---- The engine's instance -------------------------------------------------

SymbolTable& symbolTable() {
    // The table belongs to whichever engine is current.
    return engine::currentEngine().symbols();
}

LoadProgress dialogProgress() {
    LoadProgress progress;
    // Writes the percentage into the generic dialog text on each progress change.
    progress.show = [](int32_t percent) {
        char text[32];
        std::snprintf(text, sizeof text, "             %d %%", static_cast<int>(percent));
        xdbRedrawGenericDialog(text, 0);
    };
    // An XDB_EventLoop result of 1 counts as a cancel request.
    progress.cancelled = [] { return XDB_EventLoop() == 1; };
    return progress;
}

}  // namespace korvo::symbols
