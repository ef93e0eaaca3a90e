// The tables built from one symbol file: the hashed symbol table, functions,
// source files, line blocks, sections and objects. Nodes and names live in the
// two chunk pools; every pointer between nodes is non-owning and valid for the
// life of the SymbolData that holds the pools.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "symbols/chunkpool.h"

namespace korvo::symbols {

// Kinds of symbol table entries.
enum class SymKind : uint8_t { Label = 0, Symbol = 1, RamZxy = 8, Bit = 9, RamXy = 10 };

struct SymbolEntry {
    const char* name;
    SymbolEntry* next;
    int32_t value;
    SymKind kind;
    uint8_t bit;  // Bit only: 0..9
};

// One line of a line table: a source line and its program address.
struct LinePair {
    int32_t address;
    uint16_t line;
};

struct SourceFile;

// One SOURCE record. Its pairs stay in the file until a query needs them.
struct LineBlock {
    uint32_t position;  // byte offset of the first pair in the file
    uint16_t count;
    uint16_t firstLine;
    uint16_t lastLine;
    int32_t base;  // added to every address read; always 0 in this format
    uint32_t firstAddress;
    uint32_t lastAddress;
    SourceFile* file;
    const LinePair* pairs;  // nullptr until loaded; storage in SymbolData
    LineBlock* nextInFunction;
    LineBlock* nextInFile;
};

struct Function {
    const char* name;
    uint16_t id;
    uint16_t extra;  // kept, not used
    uint32_t start;
    uint32_t end;  // exclusive
    LineBlock* firstBlock;
    LineBlock* lastBlock;
    Function* next;
};

struct SourceFile {
    const char* name;
    LineBlock* firstBlock;
    LineBlock* lastBlock;
    SourceFile* next;
};

struct Section {
    const char* name;
    const char* object;
    const char* library;  // nullptr when the section comes from a plain object
    const char* file;
    uint32_t start;
    uint32_t size;
    uint16_t id;
    bool absolute;
    bool ram;
    Section* next;
};

// One per object name: the span of section identifiers seen for it.
struct ObjectNode {
    const char* name;
    uint16_t lowId;
    uint16_t highId;
    ObjectNode* next;
};

// A singly linked list of pool nodes kept in insertion order.
template <class T>
struct NodeList {
    T* first = nullptr;
    T* last = nullptr;

    void append(T* node) noexcept {
        node->next = nullptr;
        if (last == nullptr) {
            first = node;
        } else {
            last->next = node;
        }
        last = node;
    }
};

class SymbolData {
public:
    static constexpr std::size_t kBuckets = 256;
    // Each pool may grow to 16 MiB: several times what a full program of the
    // family can name, small enough that a runaway file fails cleanly.
    static constexpr std::size_t kMaxChunksPerPool = 4096;

    SymbolData() : m_strings(kMaxChunksPerPool), m_nodes(kMaxChunksPerPool) {}

    StringPool& strings() noexcept { return m_strings; }
    NodePool& nodes() noexcept { return m_nodes; }

    std::array<NodeList<SymbolEntry>, kBuckets> buckets{};
    NodeList<Function> functions;
    NodeList<SourceFile> sources;
    NodeList<Section> sections;
    NodeList<ObjectNode> objects;

    // The loaded file (nullptr when symbols were only defined, never loaded)
    // and what it looked like at load time, to notice a later change.
    const char* fileName = nullptr;
    std::uintmax_t fileSize = 0;
    std::filesystem::file_time_type fileTime{};

    // Line pairs read on demand, owned here; blocks point into them.
    std::vector<std::unique_ptr<LinePair[]>> pairStorage;
    std::vector<LineBlock*> loadedBlocks;

    bool empty() const noexcept {
        return fileName == nullptr && functions.first == nullptr && sections.first == nullptr &&
               !anySymbol();
    }

    bool anySymbol() const noexcept {
        for (const auto& b : buckets) {
            if (b.first != nullptr) {
                return true;
            }
        }
        return false;
    }

    // Back to the empty state of a new object, keeping the pools' memory for
    // the next tables.
    void clear() noexcept {
        buckets = {};
        functions = {};
        sources = {};
        sections = {};
        objects = {};
        fileName = nullptr;
        fileSize = 0;
        fileTime = {};
        dropLoadedPairs();
        m_strings.clear();
        m_nodes.clear();
    }

    // Frees every line table read so far; the blocks read them again on use.
    void dropLoadedPairs() noexcept {
        for (LineBlock* b : loadedBlocks) {
            b->pairs = nullptr;
        }
        loadedBlocks.clear();
        pairStorage.clear();
    }

    // Appends an entry to bucket (value & 0xFF); false when no memory is left.
    bool addSymbol(SymKind kind, const char* name, int32_t value, uint8_t bit) noexcept {
        SymbolEntry* e = m_nodes.make<SymbolEntry>(name, nullptr, value, kind, bit);
        if (e == nullptr) {
            return false;
        }
        buckets[static_cast<uint32_t>(value) & 0xFF].append(e);
        return true;
    }

private:
    StringPool m_strings;
    NodePool m_nodes;
};

}  // namespace korvo::symbols
