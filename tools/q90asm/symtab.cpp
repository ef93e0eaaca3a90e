/*
 * Implements the symbol table's name checks, lookups and definitions. Symbols are appended to a
 * vector in definition order, and a name-to-index multimap lets one name carry several kinds.
 * `find` returns the earliest match among the requested kinds. Labels and symbols are refused when
 * the name is already a label, symbol or bit RAM symbol. RAM symbols are refused when the name is
 * already a label, symbol or any RAM kind.
 */
#include "symtab.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <korvo/isa/instructions.h>
#include <korvo/platform/text.h>

namespace korvo::q90asm {

namespace {

constexpr int32_t kErrBadName = LOAD_ERR_BAD_NAME;
constexpr std::size_t kMaxNameLength = 255;  // a token of the symbol file


}  // namespace

bool SymbolTable::validName(std::string_view name) const {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    if (std::isdigit(static_cast<unsigned char>(name.front()))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '?')
            return false;
    if (isa::isReservedWord(name)) return false;
    if (m_mcu.findMnemonic(name) >= 0) return false;
    for (const auto& r : m_mcu.registers)
        if (korvo::text::equalNoCase(name, r.name)) return false;
    return true;
}

const Symbol* SymbolTable::find(std::string_view name, std::initializer_list<int> kinds) const {
    const Symbol* best = nullptr;
    auto [it, end] = m_byName.equal_range(std::string(name));
    for (; it != end; ++it) {
        const Symbol& s = m_symbols[it->second];
        if (std::find(kinds.begin(), kinds.end(), s.kind) == kinds.end()) continue;
        // All symbols live in one vector, so a lower address means an earlier definition.
        if (best == nullptr || &s < best) best = &s;
    }
    return best;
}

std::optional<int32_t> SymbolTable::value(int wantedKind, std::string_view name) const {
    // Kind 0 falls back to 1, and every other kind falls back to 0. For example, value(8, "x")
    // returns a label x when no kind-8 x exists.
    const int fallback = wantedKind == 0 ? 1 : 0;
    if (const Symbol* s = find(name, {wantedKind})) return s->value;
    if (const Symbol* s = find(name, {fallback})) return s->value;
    return std::nullopt;
}

int32_t SymbolTable::defineLabelOrSymbol(int kind, std::string_view name, int32_t value) {
    if (!validName(name)) return kErrBadName;
    if (find(name, {0, 1, 9}) != nullptr) return LOAD_ERR_MULTIPLE;
    // Any kind other than 1 is stored as a label (0).
    m_symbols.push_back(Symbol{std::string(name), kind == 1 ? 1 : 0, value, 0});
    m_byName.emplace(std::string(name), m_symbols.size() - 1);
    return 0;
}

int32_t SymbolTable::defineRam(int kind, std::string_view name, int32_t value, int32_t bit) {
    // A bit number must be 0 to 9 even for kinds 8 and 10, which store bit 0.
    if (!validName(name) || (kind != 8 && kind != 9 && kind != 10) || bit < 0 || bit > 9)
        return kErrBadName;
    if (find(name, {0, 1, 8, 9, 10}) != nullptr) return LOAD_ERR_MULTIPLE;
    m_symbols.push_back(Symbol{std::string(name), kind, value, kind == 9 ? bit : 0});
    m_byName.emplace(std::string(name), m_symbols.size() - 1);
    return 0;
}

}  // namespace korvo::q90asm
