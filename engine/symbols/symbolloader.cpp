/*
 * Loads a whole symbol file into SymbolData in two phases. Phase 1 takes FUNC, SOURCE, SECTION and
 * marker records in any order until the first symbol record. The line blocks gathered so far are
 * then linked to their functions by identifier. Phase 2 reads LABEL, EQU, SYMBOL, CALL and GLOBAL
 * records until the end of the file or until another keyword closes it. Names go through lookup
 * maps (case-folded for source files, objects and file names), and strings and nodes come from
 * SymbolData. tick() reports progress and checks for Cancel, and loadSymbolData wraps the run,
 * records the failing position and turns exceptions into error codes.
 */
#include "symbols/symbolloader.h"

#include <korvo/platform/text.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "symbols/symbolfile.h"

namespace korvo::symbols {

namespace {

using Reader = SymbolFileReader;

// Progress is also reported inside long records, every this many entries.
constexpr uint32_t kTickEvery = 4096;

// ASCII letters folded to lower case into out (reused, so that a lookup of a
// known name allocates nothing).
void lowerCaseInto(std::string_view text, std::string& out) {
    // Resizing and then overwriting reuses out's capacity, so a reused key string does not
    // allocate for a name no longer than before.
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

// Returns a new string for maps that keep the folded key.
std::string lowerCase(std::string_view text) {
    std::string s;
    lowerCaseInto(text, s);
    return s;
}

bool isHexDigit(int c) {
    // The range check is needed because peek() returns kEnd (-1), which must not be taken for a
    // character.
    return c >= 0 && c <= 255 && text::isHexDigit(static_cast<char>(c));
}

// None is only the starting value. Other stands for an unknown keyword and for a "#" followed by
// white space or the end of the file.
enum class Record { None, Mark, Func, Source, Section, Labels, Equates, Bits, Other };

// The first of these records ends phase 1.
bool isSymbolRecord(Record r) {
    return r == Record::Labels || r == Record::Equates || r == Record::Bits;
}

class Loader {
public:
    Loader(Reader& reader, SymbolData& data, const LoadProgress& progress)
        : m_reader(reader), m_data(data), m_progress(progress) {}

    int32_t run() {
        m_size = m_reader.size();
        // A size of -1 (not measured) or 0 is refused here, also because tick() divides by it.
        if (m_size <= 0) {
            return kErrBroken;
        }
        Record record = Record::None;
        // Phase 1: anything up to a "#" is skipped; records in any order.
        for (;;) {
            int c;
            // Any text between records is skipped, including what a record leaves unread after its
            // fields.
            while ((c = m_reader.get()) != '#') {
                if (c == Reader::kEnd) {
                    // The end of the file before any symbol record makes the file invalid.
                    return kErrIllegal;
                }
            }
            int32_t err = readKeyword(record);
            if (err != 0) return err;
            if (isSymbolRecord(record)) {
                break;
            }
            switch (record) {
                case Record::Mark:
                    break;
                case Record::Func:
                    err = readFunction();
                    break;
                case Record::Source:
                    err = readSource();
                    break;
                case Record::Section:
                    err = readSection();
                    break;
                default:
                    // In phase 1, Other (an unknown keyword) is an error.
                    return kErrIllegal;
            }
            if (err == 0) err = tick();
            if (err != 0) return err;
        }
        // Linking waits until phase 1 ends, so a SOURCE may come before the FUNC of its
        // identifier.
        if (int32_t err = linkBlocksToFunctions(); err != 0) {
            return err;
        }
        // Phase 2: symbol records only.
        for (;;) {
            if (int32_t err = readEntries(record); err != 0) return err;
            if (int32_t err = tick(); err != 0) return err;
            m_reader.skipSpace();
            if (m_reader.peek() == Reader::kEnd) {
                return 0;
            }
            // readEntries stops only at "#" or the end, and the end was just ruled out.
            m_reader.get();  // the "#" that ended the entries
            if (int32_t err = readKeyword(record); err != 0) return err;
            if (!isSymbolRecord(record)) {
                // Any other keyword closes the file; nothing may follow it.
                m_reader.skipSpace();
                return m_reader.peek() == Reader::kEnd ? 0 : kErrNoFile;
            }
        }
    }

private:
    // The keyword right after a "#" (and the words that complete "GLOBAL").
    int32_t readKeyword(Record& record) {
        // Other is the result whenever no known keyword is found.
        record = Record::Other;
        const int c = m_reader.peek();
        if (c == Reader::kEnd || Reader::isSpace(c)) {
            return 0;
        }
        const auto token = m_reader.readToken();
        if (!token) return kErrIllegal;
        const std::string_view k = *token;
        // The two mark keywords carry no data; run() only skips on.
        if (k == "TORQSQ90" || k == "TORQSK910") {
            record = Record::Mark;
        } else if (k == "FUNC") {
            record = Record::Func;
        } else if (k == "SOURCE") {
            record = Record::Source;
        } else if (k == "SECTION") {
            record = Record::Section;
        } else if (k == "LABEL") {
            record = Record::Labels;
        } else if (k == "EQU") {
            record = Record::Equates;
        } else if (k == "SYMBOL" || k == "CALL") {
            record = Record::Bits;
        } else if (k == "GLOBAL") {
            // The word after GLOBAL picks the kind, and GLOBAL SYMBOL gives Equates. GLOBAL with
            // any other word stays Other.
            const auto what = m_reader.readToken();
            if (!what) return kErrIllegal;
            if (*what == "LABEL") {
                record = Record::Labels;
            } else if (*what == "SYMBOL") {
                record = Record::Equates;
            } else if (*what == "BIT") {
                record = Record::Bits;
                std::string_view unused;
                // GLOBAL BIT has one more field, which is read and dropped.
                if (int32_t err = requireToken(unused); err != 0) return err;
            }
        }
        return 0;
    }

    // A field that must be there: not the end of the file, not the next record.
    int32_t requireToken(std::string_view& out) {
        m_reader.skipSpace();
        const int c = m_reader.peek();
        // The "#" check keeps a missing field from being taken from the next record's keyword.
        if (c == Reader::kEnd || c == '#') {
            return kErrIllegal;
        }
        const auto token = m_reader.readToken();
        if (!token) return kErrIllegal;
        out = *token;
        return 0;
    }

    int32_t requireHex(uint32_t maxValue, uint32_t& out) {
        std::string_view token;
        if (int32_t err = requireToken(token); err != 0) return err;
        // parseHex ignores what follows the leading digits, so a token like "1F," is read as 0x1F.
        const auto v = parseHex(token, maxValue);
        if (!v) return kErrIllegal;
        out = *v;
        return 0;
    }

    // Hex digits read character by character (no token): used where a number
    // is directly followed by a separator character.
    int32_t readHexDigits(uint32_t& out) {
        uint64_t value = 0;
        int digits = 0;
        while (isHexDigit(m_reader.peek())) {
            const int c = m_reader.get();
            value = value * 16 + static_cast<uint32_t>(text::hexDigitValue(static_cast<char>(c)));
            // The 64-bit sum catches a ninth digit: "100000000" goes past 0xFFFFFFFF at its last
            // digit.
            if (value > 0xFFFFFFFFu) return kErrIllegal;
            ++digits;
        }
        if (digits == 0) return kErrIllegal;
        out = static_cast<uint32_t>(value);
        return 0;
    }

    int32_t storeName(std::string_view text, const char*& out) {
        out = m_data.strings().store(text);
        // A null result from the string store is the only failure and is reported as kErrMemory.
        return out == nullptr ? kErrMemory : 0;
    }

    template <class T>
    int32_t makeNode(T*& out) {
        out = m_data.nodes().make<T>();
        return out == nullptr ? kErrMemory : 0;
    }

    // FUNC: identifier, name, a 16-bit value, start, one separator, end.
    int32_t readFunction() {
        // The end follows the start after one arbitrary separator character and optional blanks or
        // tabs. "100-1FF" gives a start of 0x100 and an end of 0x1FF.
        uint32_t id = 0, extra = 0, start = 0, end = 0;
        std::string_view token;
        const char* name = nullptr;
        if (int32_t err = requireHex(0xFFFF, id); err != 0) return err;
        if (int32_t err = requireToken(token); err != 0) return err;
        if (int32_t err = storeName(token, name); err != 0) return err;
        if (int32_t err = requireHex(0xFFFF, extra); err != 0) return err;
        m_reader.skipSpace();
        if (int32_t err = readHexDigits(start); err != 0) return err;
        const int separator = m_reader.get();
        // A "#" or the end of the file in the separator's place means the end address is missing.
        if (separator == Reader::kEnd || separator == '#') return kErrIllegal;
        while (m_reader.peek() == ' ' || m_reader.peek() == '\t') m_reader.get();
        if (int32_t err = readHexDigits(end); err != 0) return err;

        Function* f = nullptr;
        if (int32_t err = makeNode(f); err != 0) return err;
        f->name = name;
        // id and extra were limited to 0xFFFF by requireHex, so the casts keep their values.
        f->id = static_cast<uint16_t>(id);
        f->extra = static_cast<uint16_t>(extra);
        f->start = start;
        f->end = end;
        m_data.functions.append(f);
        m_functionById.emplace(f->id, f);  // the first definition of an id wins
        return 0;
    }

    // SOURCE: function identifier, file name, the rest of the line skipped,
    // then pairs of decimal line and hex address up to the next "#".
    int32_t readSource() {
        uint32_t functionId = 0;
        std::string_view token;
        if (int32_t err = requireHex(0xFFFF, functionId); err != 0) return err;
        if (int32_t err = requireToken(token); err != 0) return err;
        SourceFile* file = nullptr;
        if (int32_t err = internSourceFile(token, file); err != 0) return err;
        // The header line ends at LF. A file that ends before it is invalid.
        for (int c = m_reader.get(); c != '\n'; c = m_reader.get()) {
            if (c == Reader::kEnd) return kErrIllegal;
        }

        LineBlock* block = nullptr;
        if (int32_t err = makeNode(block); err != 0) return err;
        // Offset of the first byte after the header line, where the pairs start.
        block->position = m_reader.position();
        block->file = file;
        uint32_t count = 0;
        int32_t err = 0;
        // The last pair is kept in locals (registers) while reading and
        // written to the block at the end.
        uint16_t lastLine = 0;
        uint32_t lastAddress = 0;
        // Counts a pair, checks the order and notes the first and last one.
        const auto take = [&](uint16_t line, uint32_t address) {
            // The count is stored in 16 bits, so a 65536th pair is an error.
            if (count == 0xFFFF) {
                err = kErrIllegal;
                return false;
            }
            if (count == 0) {
                block->firstLine = line;
                block->firstAddress = address;
            } else if (line < lastLine || address < lastAddress) {
                // The queries search the pairs by halving.
                err = kErrIllegal;
                return false;
            }
            lastLine = line;
            lastAddress = address;
            ++count;
            if (count % kTickEvery == 0) {
                err = tick();
            }
            return err == 0;
        };
        for (;;) {
            // Most pairs are read in runs in the buffer, up to the next
            // progress tick; the first pair of the table, one out of order and
            // anything unusual are read one by one below.
            if (count > 0) {
                // The run reader needs a previous pair to compare with, so it runs only after
                // take() has recorded one. room stops a run at the next multiple of kTickEvery and
                // at the count limit. At count 4000 it is min(61535, 96) = 96, and a full run
                // brings count to 4096 and a tick.
                const uint32_t room =
                    std::min<uint32_t>(0xFFFF - count, kTickEvery - count % kTickEvery);
                const auto taken =
                    static_cast<uint32_t>(m_reader.readOrderedPairs(room, lastLine, lastAddress));
                count += taken;
                if (taken > 0 && count % kTickEvery == 0) {
                    if (err = tick(); err != 0) return err;
                }
            }
            // After a run stops, a "#" ends the table and the end of the file is an error.
            // Anything else is one pair read by tokens: a pair out of order, one across a block
            // boundary, or an unusual form.
            m_reader.skipSpace();
            const int c = m_reader.peek();
            if (c == '#') break;
            // A line table must be closed by the next record.
            if (c == Reader::kEnd) return kErrIllegal;
            const auto pair = readLinePair(m_reader);
            if (!pair) return kErrIllegal;
            // take() has set err; it may be kErrIllegal or a cancel from tick().
            if (!take(pair->first, pair->second)) return err;
        }
        block->count = static_cast<uint16_t>(count);
        block->lastLine = lastLine;
        block->lastAddress = lastAddress;
        // Blocks of a source file are chained in reading order.
        if (file->lastBlock == nullptr) {
            file->firstBlock = block;
        } else {
            file->lastBlock->nextInFile = block;
        }
        file->lastBlock = block;
        // The identifier is kept until linkBlocksToFunctions, when every FUNC is known.
        m_pendingBlocks.emplace_back(block, static_cast<uint16_t>(functionId));
        return 0;
    }

    int32_t internSourceFile(std::string_view name, SourceFile*& out) {
        // Names that differ only in case share one SourceFile, which keeps the spelling first
        // seen.
        lowerCaseInto(name, m_key);
        auto it = m_sourceByName.find(m_key);
        if (it == m_sourceByName.end()) {
            it = m_sourceByName.emplace(m_key, nullptr).first;
            SourceFile* file = nullptr;
            const char* stored = nullptr;
            if (int32_t err = storeName(name, stored); err != 0) return err;
            if (int32_t err = makeNode(file); err != 0) return err;
            file->name = stored;
            m_data.sources.append(file);
            it->second = file;
        }
        out = it->second;
        return 0;
    }

    // Attaches each line block, in file order, to the first FUNC of its
    // identifier. A block of a function that was never defined is an error.
    int32_t linkBlocksToFunctions() {
        // Going through the blocks in reading order keeps each function's chain in file order.
        for (const auto& [block, id] : m_pendingBlocks) {
            const auto it = m_functionById.find(id);
            if (it == m_functionById.end()) {
                return kErrIllegal;
            }
            Function* f = it->second;
            if (f->lastBlock == nullptr) {
                f->firstBlock = block;
            } else {
                f->lastBlock->nextInFunction = block;
            }
            f->lastBlock = block;
        }
        m_pendingBlocks.clear();
        return 0;
    }

    // SECTION: one further token, then section lines up to the next "#".
    int32_t readSection() {
        // The token after SECTION is checked for presence and not used. Each section line must
        // start with a hex digit.
        std::string_view token;
        if (int32_t err = requireToken(token); err != 0) return err;
        for (;;) {
            m_reader.skipSpace();
            const int c = m_reader.peek();
            if (c == '#' || c == Reader::kEnd) {
                return 0;
            }
            if (!isHexDigit(c)) {
                return kErrIllegal;
            }
            if (int32_t err = readSectionLine(); err != 0) return err;
        }
    }

    // identifier, section, object, REL or not, RAM or not, start, size, file
    // name, and optionally "(" member ")" after blanks.
    int32_t readSectionLine() {
        // A section is relocatable only for the exact token "REL" and in RAM only for the exact
        // token "RAM". Any other token there means the opposite.
        uint32_t id = 0, start = 0, size = 0;
        std::string_view token;
        std::string sectionName, objectName, fileName, member;
        bool relocatable = false, ram = false;
        if (int32_t err = requireHex(0xFFFF, id); err != 0) return err;
        if (int32_t err = requireToken(token); err != 0) return err;
        sectionName = token;
        if (int32_t err = requireToken(token); err != 0) return err;
        objectName = token;
        if (int32_t err = requireToken(token); err != 0) return err;
        relocatable = token == "REL";
        if (int32_t err = requireToken(token); err != 0) return err;
        ram = token == "RAM";
        if (int32_t err = requireHex(0xFFFFFFFFu, start); err != 0) return err;
        if (int32_t err = requireHex(0xFFFFFFFFu, size); err != 0) return err;
        if (int32_t err = requireToken(token); err != 0) return err;
        fileName = token;

        const auto skipBlanks = [this] {
            while (m_reader.peek() == ' ' || m_reader.peek() == '\t') m_reader.get();
        };
        skipBlanks();
        // With a member in parentheses, the object token names the library and the member names
        // the object.
        const bool hasMember = m_reader.peek() == '(';
        if (hasMember) {
            m_reader.get();
            skipBlanks();
            const int c = m_reader.peek();
            // An empty member, or one cut off by the end of a line, the file or a record, is an
            // error.
            if (c == ')' || c == Reader::kEnd || Reader::isSpace(c) || c == '#') {
                return kErrIllegal;
            }
            const auto name = m_reader.readToken();
            if (!name) return kErrIllegal;
            member = *name;
            skipBlanks();
            if (m_reader.get() != ')') return kErrIllegal;
        }

        Section* section = nullptr;
        if (int32_t err = makeNode(section); err != 0) return err;
        if (int32_t err = intern(m_sectionNames, sectionName, sectionName, section->name);
            err != 0) {
            return err;
        }
        if (hasMember) {
            if (int32_t err = internObject(objectName, section->library); err != 0) return err;
            if (int32_t err = internObject(member, section->object); err != 0) return err;
        } else {
            if (int32_t err = internObject(objectName, section->object); err != 0) return err;
        }
        // File names are matched ignoring case, and section names exactly.
        if (int32_t err = intern(m_fileNames, lowerCase(fileName), fileName, section->file);
            err != 0) {
            return err;
        }
        section->id = static_cast<uint16_t>(id);
        section->absolute = !relocatable;
        section->ram = ram;
        section->start = start;
        section->size = size;
        m_data.sections.append(section);

        // internObject returns one stored pointer for names equal ignoring case, so pointer
        // equality here stands for name equality. lowId and highId widen to cover every section id
        // of the object.
        auto [it, added] = m_objectByName.try_emplace(section->object, nullptr);
        if (added) {
            ObjectNode* object = nullptr;
            if (int32_t err = makeNode(object); err != 0) return err;
            object->name = section->object;
            object->lowId = section->id;
            object->highId = section->id;
            m_data.objects.append(object);
            it->second = object;
        } else {
            it->second->lowId = std::min(it->second->lowId, section->id);
            it->second->highId = std::max(it->second->highId, section->id);
        }
        return 0;
    }

    // The stored text for key, storing text on first sight.
    int32_t intern(std::unordered_map<std::string, const char*>& names, const std::string& key,
                   std::string_view text, const char*& out) {
        // On a store failure the new entry is erased, so no null pointer stays in the map for
        // later lookups.
        auto [it, added] = names.try_emplace(key, nullptr);
        if (added) {
            if (int32_t err = storeName(text, it->second); err != 0) {
                names.erase(it);
                return err;
            }
        }
        out = it->second;
        return 0;
    }

    // Object and library names share one table, compared ignoring case.
    int32_t internObject(std::string_view name, const char*& out) {
        return intern(m_objectNames, lowerCase(name), name, out);
    }

    // Entries of a symbol record up to the next "#" or the end of the file.
    int32_t readEntries(Record record) {
        // Only bit records (SYMBOL, CALL, GLOBAL BIT) have a marker. EQU and GLOBAL SYMBOL entries
        // are Symbols, and LABEL entries are Labels.
        const bool withMarker = record == Record::Bits;
        const SymKind plainKind = record == Record::Labels ? SymKind::Label : SymKind::Symbol;
        uint32_t count = 0;
        int32_t err = 0;
        const auto add = [&](const char* name, SymKind kind, uint32_t value, uint8_t bit) {
            if (!m_data.addSymbol(kind, name, static_cast<int32_t>(value), bit)) {
                err = kErrMemory;
            } else if (++count % kTickEvery == 0) {
                err = tick();
            }
            return err == 0;
        };
        // The common entry, parsed in the buffer in one pass.
        const auto takePlain = [&](std::string_view text, std::string_view marker, uint32_t value,
                                   std::size_t length) {
            const char* name = nullptr;
            if (err = storeName(text, name); err != 0) {
                // Stand where the name ends, as when reading token by token.
                m_reader.unread(length - text.size());
                return false;
            }
            SymKind kind = plainKind;
            uint8_t bit = 0;
            if (withMarker) {
                markerKind(marker, kind, bit);
            }
            return add(name, kind, value, bit);
        };
        // The fast path takes as many plain entries as it can; then one entry is read token by
        // token, such as one across a block boundary, one with a long name or a number ending in
        // ")". The loop then goes back to the fast path.
        for (;;) {
            m_reader.readPlainEntries(withMarker, takePlain);
            if (err != 0) return err;
            m_reader.skipSpace();
            const int c = m_reader.peek();
            if (c == '#' || c == Reader::kEnd) {
                return 0;
            }
            std::string_view token;
            const char* name = nullptr;
            SymKind kind = plainKind;
            uint8_t bit = 0;
            uint32_t value = 0;
            if (err = requireToken(token); err != 0) return err;
            if (err = storeName(token, name); err != 0) return err;
            if (withMarker) {
                if (err = requireToken(token); err != 0) return err;
                // An unknown marker in the token path is an error. In the fast path it only sends
                // the entry to this path.
                if (!markerKind(token, kind, bit)) return kErrIllegal;
            }
            if (err = requireHex(0xFFFFFFFFu, value); err != 0) return err;
            if (!add(name, kind, value, bit)) return err;
        }
    }

    // The kind a bit-record marker stands for: a digit (bit symbol with that
    // bit number), "*" or "**"; false for any other marker.
    static bool markerKind(std::string_view marker, SymKind& kind, uint8_t& bit) {
        // For example "3" gives a Bit with bit 3, "*" gives RamZxy and "**" gives RamXy.
        if (marker.size() == 1 && marker[0] == '*') {
            kind = SymKind::RamZxy;
        } else if (marker.size() == 2 && marker[0] == '*' && marker[1] == '*') {
            kind = SymKind::RamXy;
        } else if (marker.size() == 1 && marker[0] >= '0' && marker[0] <= '9') {
            kind = SymKind::Bit;
            bit = static_cast<uint8_t>(marker[0] - '0');
        } else {
            return false;
        }
        return true;
    }

    // Shows the percentage when it changed and sees a pressed Cancel.
    int32_t tick() {
        const int64_t position = m_reader.position();
        // The percentage moves in steps of ten and is capped at 100. For a size of 1000 and a
        // position of 370 it is 370 * 10 / 1000 = 3, shown as 30.
        const auto percent =
            static_cast<int32_t>(std::min<int64_t>(position * 10 / m_size, 10) * 10);
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            if (m_progress.show) {
                m_progress.show(percent);
            }
        }
        // Cancel is checked at every tick, also when the percentage has not changed.
        if (m_progress.cancelled && m_progress.cancelled()) {
            return kErrCanceled;
        }
        return 0;
    }

    Reader& m_reader;
    SymbolData& m_data;
    const LoadProgress& m_progress;
    int64_t m_size = 0;
    int32_t m_lastPercent = -1;
    // Only the first FUNC of each identifier is kept.
    std::unordered_map<uint16_t, Function*> m_functionById;
    // SOURCE blocks waiting for linkBlocksToFunctions, with the function identifier of each.
    std::vector<std::pair<LineBlock*, uint16_t>> m_pendingBlocks;
    std::unordered_map<std::string, SourceFile*> m_sourceByName;
    std::string m_key;  // lookup key of the last source file name
    std::unordered_map<std::string, const char*> m_sectionNames;
    std::unordered_map<std::string, const char*> m_objectNames;
    std::unordered_map<std::string, const char*> m_fileNames;
    // Keyed by the interned object name pointer.
    std::unordered_map<const char*, ObjectNode*> m_objectByName;
};

}  // namespace

bool stampFile(const std::string& path, std::uintmax_t& size,
               std::filesystem::file_time_type& time) noexcept {
    std::string native = path;
    // Backslashes become slashes before the path goes to std::filesystem.
    std::replace(native.begin(), native.end(), '\\', '/');
    std::error_code ec;
    // The error_code overloads report failure through ec, which keeps this function noexcept.
    size = std::filesystem::file_size(native, ec);
    if (ec) return false;
    time = std::filesystem::last_write_time(native, ec);
    return !ec;
}

LoadOutcome loadSymbolData(const std::string& path, SymbolData& data,
                           const LoadProgress& progress) noexcept {
    LoadOutcome outcome;
    try {
        // The reader lives in this block, and leaving it closes the file.
        auto reader = SymbolFileReader::open(path);
        if (!reader) {
            outcome.code = kErrNoFile;
            return outcome;
        }
        // Size and time come from std::filesystem, apart from the reader's own measured size.
        if (!stampFile(path, data.fileSize, data.fileTime)) {
            outcome.code = kErrNoFile;
            return outcome;
        }
        data.fileName = data.strings().store(path);
        if (data.fileName == nullptr) {
            outcome.code = kErrMemory;
            return outcome;
        }
        Loader loader(*reader, data, progress);
        outcome.code = loader.run();
        if (outcome.code != 0) {
            // The position is recorded only for a failed load, as the offset where reading
            // stopped.
            outcome.position = reader->position();
        }
    } catch (const std::bad_alloc&) {
        outcome.code = kErrMemory;
    } catch (...) {
        // A progress callback that throws ends the load like a cancel.
        outcome.code = kErrCanceled;
    }
    return outcome;
}

}  // namespace korvo::symbols
