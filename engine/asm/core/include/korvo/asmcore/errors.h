// Error numbers of the debugger's catalogue that the assembler and disassembler produce.
#pragma once

#include <cstdint>

namespace korvo::asmcore {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kErrAddress = 1100;        // "Address value is out of range."
inline constexpr int32_t kErrIllegalLine = 1101;    // "Description of Assembly language is illegal."
inline constexpr int32_t kErrOperandRange = 1103;   // "Operand value is out of range."
inline constexpr int32_t kErrNoSpace = 1119;        // "No space after mnemonic or directive."
inline constexpr int32_t kErrMultiple = 1135;       // "Symbol is multiple defined."
inline constexpr int32_t kErrExpression = 1141;     // "Operand expression is not completed."
inline constexpr int32_t kErrTooMany = 1142;        // "Too many operand."
inline constexpr int32_t kErrOperand = 1157;        // "Operand is illegal."
inline constexpr int32_t kErrPseudo = 1158;  // "The pseudo instruction or the macroinstruction ..."
inline constexpr int32_t kErrCck = 1159;     // "The CCK instruction cannot be specified."
inline constexpr int32_t kErrDatContents = 15023;  // "Information on the DAT file is wrong."

// Errors of the expression evaluator's numeric constants (shared rules, see numbers.h).
inline constexpr int32_t kErrImmediateRange = 1303;  // "Immediate value is out of range."
inline constexpr int32_t kErrUndefinedSymbol = 1309; // "Symbol (%s) isn't defined."
inline constexpr int32_t kErrImmediate = 1310;       // "Immediate value is illegal."

// Kinds of symbols and operands.
inline constexpr int kKindLabel = 0;
inline constexpr int kKindSymbol = 1;
inline constexpr int kKindValue = 5;  // a number or a symbol's value
inline constexpr int kKindRamZxy = 8;
inline constexpr int kKindBit = 9;
inline constexpr int kKindRamXy = 10;

}  // namespace korvo::asmcore
