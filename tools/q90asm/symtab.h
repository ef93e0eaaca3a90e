// q90asm's symbol table: labels, equates and RAM symbols in definition order, with the same
// name rules and kinds as the debugger's symbol tables (so what q90asm accepts the debugger can
// load and the line assembler would accept too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <korvo/isa/mcudata.h>

namespace korvo::q90asm {

struct Symbol {
    std::string name;
    int kind = 0;  // 0 label, 1 symbol, 8 Z:X:Y, 9 bit, 10 X:Y
    int32_t value = 0;
    int32_t bit = 0;
};

class SymbolTable {
public:
    explicit SymbolTable(const mcudata::McuData& mcu) : m_mcu(mcu) {}

    // 0 on success; 15005 for a name that is not allowed, 15008 for a name in use.
    int32_t defineLabelOrSymbol(int kind, std::string_view name, int32_t value);
    int32_t defineRam(int kind, std::string_view name, int32_t value, int32_t bit);

    // The first symbol of that name of one of the kinds (in definition order).
    const Symbol* find(std::string_view name, std::initializer_list<int> kinds) const;
    // Name to value as the debugger's symbol query does: the wanted kind, else its fallback.
    std::optional<int32_t> value(int wantedKind, std::string_view name) const;

    const std::vector<Symbol>& symbols() const { return m_symbols; }

    // Letters, digits, "_", "." and "?", no leading digit, no reserved word, mnemonic or
    // register name (ignoring case).
    bool validName(std::string_view name) const;

private:
    const mcudata::McuData& m_mcu;
    std::vector<Symbol> m_symbols;
    std::unordered_multimap<std::string, std::size_t> m_byName;
};

}  // namespace korvo::q90asm
