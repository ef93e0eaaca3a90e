/*
 * Connects the line assembler and disassembler to the engine's symbol table, expression evaluator,
 * ROM access and MCU debug data. EngineAsmEnvironment answers the line assembler's symbol queries
 * and stores its definitions, while ErrorProbe puts back the previous error code when a lookup
 * only tests whether a name exists. AsmEngine reads ROM words for disassembly and keeps the latest
 * texts in its own buffers, so callers can read them after the call returns. makeAsm checks the
 * address, translates the line through translateAsm, then checks the result's end address and
 * clock word before writing ROM and labels.
 */
#include "asm/asmengine.h"

#include <string>

#include <korvo/isa/decoder.h>
#include <korvoeng/asm.h>
#include <korvoeng/expr.h>
#include <korvoeng/memory.h>
#include <korvoeng/symbols.h>

#include "core/engine.h"
#include "symbols/mcurecord.h"
#include "symbols/symboltable.h"
#include "expr/evaluator.h"
#include "target/debugdata.h"
#include "target/target.h"
#include "core/errorcell.h"

namespace korvo::engine {

namespace {

// Name lookups made only to find out whether a name exists must not leave their "not found"
// code behind when the line itself succeeds.
class ErrorProbe {
public:
    // Saves the error code current at construction; restore() writes it back, so a failed
    // existence test leaves the earlier code in place.
    ErrorProbe() : m_saved(lastError()) {}
    void restore() const { setError(m_saved); }

private:
    int32_t m_saved;
};

// Maps the symbol table's convention of 1 for success onto the line assembler's codes: 1 becomes
// kOk, and anything else returns the error the store left in lastError().
int32_t storeResult(int32_t ok) { return ok == 1 ? asmcore::kOk : lastError(); }

}  // namespace

bool EngineAsmEnvironment::ramSymbol(std::string_view name, asmcore::Operand& out) {
    const ErrorProbe probe;
    symbols::RamSymbol found{};
    // A missing name is an ordinary answer here, so its error code is undone before returning
    // false.
    if (!symbols::symbolTable().ramSymbol(name, found)) {
        probe.restore();
        return false;
    }
    out.value = found.value;
    out.bit = found.bit;
    // The RAM symbol's kind enum is handed over as a plain int, the form Operand carries.
    out.kind = static_cast<int>(found.kind);
    return true;
}

int32_t EngineAsmEnvironment::evaluateOperand(std::string_view text, int32_t& value) {
    uint32_t result = 0;
    // Operands are evaluated in radix 16 in the symbol context; on failure the evaluator's own
    // error code is returned unchanged.
    if (!expr::evaluator().eval(text, 16, EXP_CONTEXT_SYMBOL, result)) return lastError();
    // The unsigned result is reinterpreted as signed, so values at or above 0x80000000 come out
    // negative.
    value = static_cast<int32_t>(result);
    return asmcore::kOk;
}

bool EngineAsmEnvironment::isLabelAt(std::string_view name, int32_t value) {
    // True only when the label stored at value is exactly name; an address with no label gives
    // nullptr and so false.
    const char* label = symbols::symbolTable().addrToLab(value);
    return label != nullptr && name == label;
}

std::optional<int32_t> EngineAsmEnvironment::symbolValue(std::string_view name) {
    const ErrorProbe probe;
    int32_t value = 0;
    // Only a return of exactly 1 counts as found; any other result restores the prior error and
    // yields an empty optional.
    if (symbols::symbolTable().symToVal(LOAD_KIND_SYMBOL, name, value) != 1) {
        probe.restore();
        return std::nullopt;
    }
    return value;
}

bool EngineAsmEnvironment::labelOrSymbolExists(std::string_view name) {
    const ErrorProbe probe;
    int32_t value = 0;
    // A hit returns at once and keeps whatever error state the lookup left; only a miss is rolled
    // back.
    if (symbols::symbolTable().symToVal(LOAD_KIND_LABEL, name, value) == 1) return true;
    probe.restore();
    return false;
}

int32_t EngineAsmEnvironment::defineLabel(std::string_view name, int32_t address) {
    return storeResult(symbols::symbolTable().storeSymbol(LOAD_KIND_LABEL, name, address));
}

int32_t EngineAsmEnvironment::defineSymbol(std::string_view name, int32_t value) {
    return storeResult(symbols::symbolTable().storeSymbol(LOAD_KIND_SYMBOL, name, value));
}

int32_t EngineAsmEnvironment::defineRamSymbol(int kind, std::string_view name, int32_t value,
                                              int32_t bit) {
    return storeResult(symbols::symbolTable().storeBit(kind, name, value, bit));
}

int32_t AsmEngine::translateUnAsm(int32_t& address, std::span<const uint16_t> words) {
    // Only the low 16 bits of the address are used. The returned word count advances address, so
    // repeated calls walk through code one instruction at a time.
    const int used = asmcore::disassemble(mcuData(), &m_names, static_cast<uint32_t>(address) & 0xFFFF,
                                          words, m_text);
    address += used;
    // Always reports success, because disassemble marks undecodable or cut-off words with question
    // marks rather than failing.
    return 1;
}

int32_t AsmEngine::makeUnAsm(int32_t& address) {
    std::array<uint16_t, 2> words{};
    // Reads one word first; the second word is fetched only when the low nine bits of the first
    // start a two-word instruction.
    if (getRom(address, 1, &words[0]) != 1) return 0;
    std::size_t count = 1;
    if (isa::startsTwoWord(words[0] & 0x1FF)) {
        if (getRom(address + 1, 1, &words[1]) != 1) return 0;
        count = 2;
    }
    return translateUnAsm(address, std::span<const uint16_t>(words.data(), count));
}

int32_t AsmEngine::makeUnLasm(int32_t& address) {
    // The start is kept because makeUnAsm advances address, and the label shown must be the one at
    // the instruction's first word.
    const int32_t start = address;
    if (makeUnAsm(address) != 1) return 0;
    asmcore::listingLine(m_text, symbols::symbolTable().addrToLab(start), m_listing);
    return 1;
}

int32_t AsmEngine::translateAsm(int32_t address, std::string_view line, asmcore::Encoded& out) {
    out = {};
    const McuDatRecord& record = mcuRecord();
    // The range check comes before any scope change, so an out-of-range address fails with
    // ASM_ERR_ADDRESS and leaves the symbol scope alone.
    if (address < 0 || address > record.romLast) {
        setError(ASM_ERR_ADDRESS);
        return 0;
    }
    {
        // Symbols are looked up in the scope of the address; an address outside every section
        // keeps the current scope and is no error of the line.
        const ErrorProbe probe;
        if (symbols::symbolTable().setAddrScope(address) != 1) probe.restore();
    }
    asmcore::LineResult result;
    const int32_t rc = asmcore::translateLine(line, static_cast<uint32_t>(address), mcuData(),
                                              m_environment, asmcore::TranslateSteps{}, result);
    if (rc != asmcore::kOk) {
        // 15023 shows its detail text when there is one: this one has none.
        if (rc == LOAD_ERR_DAT_CONTENTS)
            setError(rc, "");
        else
            setError(rc);
        return 0;
    }
    out = result.code;
    return 1;
}

bool AsmEngine::isRefusedClockWord(uint16_t word) {
    // A zero word is never refused, whatever the clock table holds.
    if (word == 0) return false;
    const ClockTable& clocks = debugData().clocks();
    // The usable count is the smaller of the declared count and the array size, so a count larger
    // than the array cannot index past it.
    const int32_t count = std::min<int32_t>(clocks.count, static_cast<int32_t>(clocks.words.size()));
    const bool selectedValid = clocks.selected >= 0 && clocks.selected < count;
    // The selected word is allowed even if the same value appears elsewhere. Example: words
    // {5,7,5} with selected 2 and word 5 gives false; with selected 1 it gives true, because index
    // 0 holds 5.
    if (selectedValid && clocks.words[static_cast<std::size_t>(clocks.selected)] == word) return false;
    for (int32_t i = 0; i < count; ++i)
        if (i != clocks.selected && clocks.words[static_cast<std::size_t>(i)] == word) return true;
    return false;
}

int32_t AsmEngine::makeAsm(int32_t& address, std::string_view line) {
    if (address < 0 || address > mcuRecord().romLast) {
        setError(ASM_ERR_ADDRESS);
        return 0;
    }
    asmcore::Encoded code;
    if (translateAsm(address, line, code) != 1) return 0;
    // A line that encodes no words writes no ROM but still reaches putLabel, and it leaves address
    // unchanged.
    if (code.count > 0) {
        // The last word must also lie in ROM. Example: with romLast 0x7FF, a two-word instruction
        // at 0x7FF fails because 0x7FF + 2 - 1 is past it.
        if (address + code.count - 1 > mcuRecord().romLast) {
            setError(ASM_ERR_ADDRESS);
            return 0;
        }
        // Only the first encoded word is compared with the clock table.
        if (isRefusedClockWord(code.words[0])) {
            setError(ASM_ERR_CCK);
            return 0;
        }
        if (putRom(address, code.count, code.words.data()) != 1) return 0;
    }
    // Runs after the ROM write and before address advances, so it receives the instruction's start
    // address.
    if (putLabel(address) != 1) return 0;
    address += code.count;
    return 1;
}

AsmEngine& asmEngine() {
    // Returns the assembler owned by the current engine, so every caller shares its text buffers.
    return currentEngine().assembler();
}

}  // namespace korvo::engine
