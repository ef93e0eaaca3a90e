// The engine's disassembler and line assembler: the ASM_ exports forward to the one instance
// returned by asmEngine(), which owns the result texts the exports hand out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <korvo/asmcore/disassembler.h>
#include <korvo/asmcore/encoder.h>
#include <korvo/asmcore/lineassembler.h>

#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL
#include "symbols/symbolnames.h"

namespace korvo::engine {

// The line assembler's view of the engine: symbol queries and definitions (the symbol table),
// operand evaluation (the evaluator, radix 16).
class KORVO_ENGINE_INTERNAL EngineAsmEnvironment final : public asmcore::AsmEnvironment {
public:
    bool ramSymbol(std::string_view name, asmcore::Operand& out) override;
    int32_t evaluateOperand(std::string_view text, int32_t& value) override;
    bool isLabelAt(std::string_view name, int32_t value) override;
    std::optional<int32_t> symbolValue(std::string_view name) override;
    bool labelOrSymbolExists(std::string_view name) override;
    int32_t defineLabel(std::string_view name, int32_t address) override;
    int32_t defineSymbol(std::string_view name, int32_t value) override;
    int32_t defineRamSymbol(int kind, std::string_view name, int32_t value, int32_t bit) override;
};

class KORVO_ENGINE_INTERNAL AsmEngine {
public:
    // Disassembly. Results in text() (and listing() for the listing line). 1/0 with xdb_err.
    int32_t makeUnAsm(int32_t& address);
    int32_t translateUnAsm(int32_t& address, std::span<const uint16_t> words);
    int32_t makeUnLasm(int32_t& address);
    const asmcore::DisasmText& text() const { return m_text; }
    const char* listing() const { return m_listing.data(); }

    // Line assembly. 1/0 with xdb_err.
    int32_t translateAsm(int32_t address, std::string_view line, asmcore::Encoded& out);
    int32_t makeAsm(int32_t& address, std::string_view line);

    // True when word is a clock-change word of the MCU debug data other than the selected one.
    static bool isRefusedClockWord(uint16_t word);

private:
    asmcore::DisasmText m_text;
    std::array<char, asmcore::kListingLineSize> m_listing{};
    EngineAsmEnvironment m_environment;
    SymbolNames m_names;
};

KORVO_ENGINE_INTERNAL AsmEngine& asmEngine();

}  // namespace korvo::engine
