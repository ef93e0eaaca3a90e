/*
 * Case-insensitive lookups over two fixed tables: instruction mnemonics in detail::kTable, and the
 * reserved words below, which mix register letters with dot-prefixed directive names. Each lookup
 * is a linear scan that stops at the first match.
 */
#include "korvo/isa/instructions.h"

#include <array>

#include <korvo/platform/text.h>

namespace korvo::isa {

namespace {

constexpr std::array<std::string_view, 31> kReservedWords = {
    "A",    "B",     "C",     "CY",     "D",        "E",     "P",     "PC",
    "S",    "SP",    "Z",     "X",      "Y",        ".COL",  ".DW",   ".END",
    ".EQU", ".IF",   ".ELSE", ".ENDIF", ".INCLUDE", ".LINE", ".LIST", ".NLIST",
    ".ORG", ".PAGE", ".TTL",  ".CLB",   ".LZXY",    ".SEB",  ".SZXYB"};

}  // namespace

// Gives the address of the first matching row, or null when none matches, so callers must test the
// result before use.
const MnemonicInfo* findMnemonicInfo(std::string_view mnemonic) {
    for (const MnemonicInfo& row : detail::kTable)
        if (korvo::text::equalNoCase(mnemonic, row.mnemonic)) return &row;
    return nullptr;
}

std::span<const std::string_view> reservedWords() {
    return kReservedWords;
}

bool isReservedWord(std::string_view name) {
    for (std::string_view word : kReservedWords)
        if (korvo::text::equalNoCase(name, word)) return true;
    return false;
}

}  // namespace korvo::isa
