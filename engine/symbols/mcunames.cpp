// Names the MCU information gives meaning to: the mnemonics of the instruction
// table and the names of the register table. A symbol defined by the line
// assembler may not take one of them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "symbols/mcurecord.h"
#include "symbols/symboltable.h"

namespace korvo::symbols {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

bool isMcuName(std::string_view name) {
    const McuDatRecord& record = engine::mcuRecord();
    for (const McuDatInstruction& instruction : record.instructions) {
        const std::size_t length = strnlen(instruction.mnemonic, sizeof instruction.mnemonic);
        if (length == 0) break;
        if (equalsIgnoringCase(std::string_view(instruction.mnemonic, length), name)) return true;
    }
    for (const McuDatRegister& reg : record.registers) {
        if (reg.name == nullptr) break;
        if (equalsIgnoringCase(reg.name, name)) return true;
    }
    return false;
}

}  // namespace korvo::symbols
