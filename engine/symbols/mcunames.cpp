// Names the MCU information gives meaning to: the mnemonics of the instruction
// table and the names of the register table. A symbol defined by the line
// assembler may not take one of them.
#include <korvo/platform/text.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "symbols/mcurecord.h"
#include "symbols/symboltable.h"

namespace korvo::symbols {

namespace {

using text::equalNoCase;

}  // namespace

bool isMcuName(std::string_view name) {
    const McuDatRecord& record = engine::mcuRecord();
    for (const McuDatInstruction& instruction : record.instructions) {
        const std::size_t length = strnlen(instruction.mnemonic, sizeof instruction.mnemonic);
        if (length == 0) break;
        if (equalNoCase(std::string_view(instruction.mnemonic, length), name)) return true;
    }
    for (const McuDatRegister& reg : record.registers) {
        if (reg.name == nullptr) break;
        if (equalNoCase(reg.name, name)) return true;
    }
    return false;
}

}  // namespace korvo::symbols
