// Translation of one assembly line: the line forms (label, instruction, label and instruction,
// ".EQU" with one to four values, empty line), the operands of an instruction and their
// encoding. What the line refers to or defines goes through an AsmEnvironment, so the engine's
// line assembler (symbol tables and expression evaluator of the engine) and q90asm (its own
// tables, two passes) run the same code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <korvo/isa/mcudata.h>

#include "korvo/asmcore/encoder.h"
#include "korvo/asmcore/errors.h"

namespace korvo::asmcore {

// Services the line needs. Methods returning int32_t give kOk or an error number.
class AsmEnvironment {
public:
    virtual ~AsmEnvironment() = default;

    // A RAM symbol (kind 8, 9 or 10) named name: fills value, bit and kind.
    virtual bool ramSymbol(std::string_view name, Operand& out) = 0;
    // Evaluates an operand token's text (an identifier or a number, "@" included) as the
    // expression evaluator does in radix 16.
    virtual int32_t evaluateOperand(std::string_view text, int32_t& value) = 0;
    // True when a label of exactly this name has this value.
    virtual bool isLabelAt(std::string_view name, int32_t value) = 0;
    // The value of name as symbol (else as label), for ".EQU" expressions.
    virtual std::optional<int32_t> symbolValue(std::string_view name) = 0;
    // True when a label or symbol of that name exists.
    virtual bool labelOrSymbolExists(std::string_view name) = 0;
    virtual int32_t defineLabel(std::string_view name, int32_t address) = 0;
    virtual int32_t defineSymbol(std::string_view name, int32_t value) = 0;
    // kind 8 (Z:X:Y), 9 (bit and Z:X:Y) or 10 (X:Y).
    virtual int32_t defineRamSymbol(int kind, std::string_view name, int32_t value, int32_t bit) = 0;
};

// What a translation does: everything (the engine), or one of q90asm's passes.
struct TranslateSteps {
    bool defineLabels = true;
    bool defineEquates = true;
    bool encode = true;  // false: the word count comes from the entry, operands are not read
};

struct LineResult {
    Encoded code;                      // words (count 0 when the line has no instruction)
    std::string_view label;            // the label defined by the line ("" when none)
    std::string_view equate;           // the name an ".EQU" line defines ("" when none)
    int equateValues = 0;              // 1 to 4
    int32_t equateValue = 0;           // symbol value or RAM address
    int32_t equateBit = 0;
    int mnemonicIndex = -1;            // instruction-table entry of the instruction
};

// Translates line at address. Returns kOk or the error number (1100 for an address above the
// ROM is the caller's check). Definitions made before a failure on the line stay made.
int32_t translateLine(std::string_view line, uint32_t address, const mcudata::McuData& mcu,
                      AsmEnvironment& env, const TranslateSteps& steps, LineResult& out);

// Reads text as a list of values separated by "," in the equate expression grammar (below),
// into values (count of them in count). kOk; 1141 for a bad value or trailing text; 1142 when
// there are more values than values holds.
int32_t evaluateValueList(std::string_view text, const mcudata::McuData& mcu, AsmEnvironment& env,
                          std::span<int32_t> values, int& count);

// Equate expressions: lowest precedence "|" "^", then "&", "<<" ">>", binary "+" "-", "*" "/"
// "%", unary "+" "-" "~", primaries (numbers, symbol names, parenthesised expressions).
// 32-bit signed, wrapping; division or remainder by 0 fails; a negative shift count shifts the
// other way, a left shift by 32 or more gives 0, a right shift is arithmetic with the count
// modulo 32.
int32_t shiftLeft(int32_t value, int32_t count);
int32_t shiftRight(int32_t value, int32_t count);

}  // namespace korvo::asmcore
