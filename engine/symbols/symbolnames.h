// Operand and label names for the disassembler, from the engine's symbol table:
// the disassembly of the assembler interface and of the trace listing use it.
#pragma once

#include <korvo/asmcore/disassembler.h>

#include "symbols/symboltable.h"

namespace korvo::engine {

class SymbolNames final : public asmcore::NameSource {
public:
    const char* valueName(int kind, int32_t value) override {
        return symbols::symbolTable().valToSym(kind, value);
    }
    const char* ramName(int form, int32_t operand) override {
        return symbols::symbolTable().valToBitForm(form, operand);
    }
    const char* labelAt(int32_t address) override {
        return symbols::symbolTable().addrToLab(address);
    }
};

}  // namespace korvo::engine
