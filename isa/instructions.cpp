#include "korvo/isa/instructions.h"

#include <array>
#include <cctype>

namespace korvo::isa {

namespace {

constexpr std::array<std::string_view, 31> kReservedWords = {
    "A",    "B",     "C",     "CY",     "D",        "E",     "P",     "PC",
    "S",    "SP",    "Z",     "X",      "Y",        ".COL",  ".DW",   ".END",
    ".EQU", ".IF",   ".ELSE", ".ENDIF", ".INCLUDE", ".LINE", ".LIST", ".NLIST",
    ".ORG", ".PAGE", ".TTL",  ".CLB",   ".LZXY",    ".SEB",  ".SZXYB"};

// upper is in upper case already.
bool sameUpper(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) return false;
    return true;
}

}  // namespace

const MnemonicInfo* findMnemonicInfo(std::string_view mnemonic) {
    for (const MnemonicInfo& row : detail::kTable)
        if (sameUpper(mnemonic, row.mnemonic)) return &row;
    return nullptr;
}

std::span<const std::string_view> reservedWords() {
    return kReservedWords;
}

bool isReservedWord(std::string_view name) {
    for (std::string_view word : kReservedWords)
        if (sameUpper(name, word)) return true;
    return false;
}

}  // namespace korvo::isa
