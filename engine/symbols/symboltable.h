// The engine's symbol table object: the tables of the loaded symbol file, the
// line tables read on demand, the current source file, the object scope and
// the source search path. The exported LOAD_ functions forward to the one
// instance returned by symbolTable(); engine code (the program loader, the
// line assembler, the disassembler) may call it directly.
//
// Every failing member sets the engine error cell (xdb_err, and the name in
// xdb_err_info[0] where the message has "%s") and returns 0 or nullptr.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/symboldata.h"
#include "symbols/symbolloader.h"

namespace korvo::symbols {

// A RAM symbol found by name (kinds 8, 9 and 10).
struct RamSymbol {
    int32_t value;
    int32_t bit;
    SymKind kind;
};

class SymbolTable {
public:
    SymbolTable();

    // Loading. Forgets the old tables first; on failure the tables stay
    // empty. Sets the error with the file name. 1/0.
    int32_t load(std::string_view name, int32_t* failPosition, const LoadProgress& progress);
    void invalidate();
    bool empty() const { return m_data.empty(); }

    // Names and values.
    int32_t symToVal(int32_t kind, std::string_view name, int32_t& value);
    const char* valToSym(int32_t kind, int32_t value) const;
    const char* addrToLab(int32_t address) const;
    const SymbolEntry* findBit(std::string_view name) const;
    const char* valToBit(int32_t bit, int32_t value) const;
    const char* valToBitSym(int32_t value) const;
    const char* valToBitForm(int32_t form, int32_t operand) const;
    // The first RAM symbol (kind 8, 9 or 10) named name; sets 15014 when none.
    bool ramSymbol(std::string_view name, RamSymbol& out);

    // Definitions by the line assembler.
    int32_t storeSymbol(int32_t kind, std::string_view name, int32_t value);
    int32_t storeBit(int32_t kind, std::string_view name, int32_t value, int32_t bit);

    // Lines.
    int32_t addrToLine(int32_t address, int32_t& line, const char*& file);
    int32_t lineToAddr(const char* file, int32_t line, int32_t& address, bool nearest);
    int32_t hasSourceInfo();
    void setNowSrc(std::string_view name) { m_nowSrc = name; }
    const std::string& nowSrc() const { return m_nowSrc; }
    const char* sourceName(int32_t mode);

    // Scopes.
    int32_t setObjScope(std::string_view name);
    int32_t setAddrScope(int32_t address);
    const char* nowObj() const;

    // Search path.
    int32_t setSearchPath(std::string_view path);
    bool searchPathSet() const { return m_pathSet; }
    const std::string& searchPath() const { return m_pathText; }
    const char* fullPath(std::string_view name);

    // Frees the line tables read so far (they are read again when needed).
    void dropLineTables() { m_data.dropLoadedPairs(); }

private:
    const SymbolEntry* findByName(std::string_view name, SymKind wanted,
                                  std::initializer_list<SymKind> fallback) const;
    bool nameInUse(std::string_view name, std::initializer_list<SymKind> kinds) const;
    int32_t checkNewName(std::string_view name) const;
    int32_t ensurePairs(LineBlock& block);
    int32_t reopenCheck();
    int32_t makeObjectCurrent(const ObjectNode* object, const Section* section);

    SymbolData m_data;
    std::string m_nowSrc;
    const SourceFile* m_sourceCursor = nullptr;
    const ObjectNode* m_object = nullptr;
    const Section* m_section = nullptr;
    bool m_pathSet = false;
    std::string m_pathText;
    std::vector<std::string> m_pathDirs;
    std::string m_fullPath;
};

// True when name (ignoring case) is a mnemonic of the loaded MCU's
// instruction table or a name of its register table.
bool isMcuName(std::string_view name);

// The engine's one symbol table.
SymbolTable& symbolTable();

// Progress through the engine's open generic dialog: "             %d %%" when
// the percentage changes; Cancel seen through XDB_EventLoop.
LoadProgress dialogProgress();

}  // namespace korvo::symbols
