/*
 * Parses one line with a Lexer and dispatches on its first token. End returns at once and a
 * mnemonic goes to instruction. An identifier is a label when ":" follows it directly, or an
 * equate name when ".EQU" follows. instruction collects up to kMaxOperands operands through
 * readOperand, checks any "(PP/OO)" annotation and passes them to encodeInstruction. equate reads
 * its values through valueList and the EquateParser, then defines a symbol or a RAM symbol
 * according to how many values there are. Every lookup and definition goes through the
 * AsmEnvironment, and the TranslateSteps flags decide which of these steps run.
 */
#include "korvo/asmcore/lineassembler.h"

#include <array>

#include "equexpr.h"
#include "korvo/asmcore/lexer.h"

namespace korvo::asmcore {

namespace {

bool isPunct(const Token& t, char c) {
    return t.kind == TokenKind::Punct && t.value == static_cast<unsigned char>(c);
}

int32_t tokenError(const Token& t) {
    // A token that lexed cleanly but is out of place, such as a number opening the line, gives
    // ASM_ERR_ILLEGAL; a lexer error keeps its own number.
    return t.kind == TokenKind::Error ? static_cast<int32_t>(t.value) : ASM_ERR_ILLEGAL;
}

int32_t valueList(Lexer& lexer, AsmEnvironment& env, std::span<int32_t> values, int& count) {
    count = 0;
    EquateParser parser(lexer, env);
    for (;;) {
        // Room is checked before each value, so a "," after the last slot gives ASM_ERR_TOO_MANY
        // without parsing further; an empty span fails before the first value.
        if (static_cast<std::size_t>(count) == values.size()) return ASM_ERR_TOO_MANY;
        if (!parser.expression(values[static_cast<std::size_t>(count)])) return ASM_ERR_EXPRESSION;
        ++count;
        // After each expression only the line's end or "," may follow; a trailing "," then fails
        // in the next expression.
        const Token t = lexer.next();
        if (t.kind == TokenKind::End) return kOk;
        if (!isPunct(t, ',')) return ASM_ERR_EXPRESSION;
    }
}

// name .EQU v1[, v2[, v3[, v4]]]
int32_t equate(Lexer& lexer, std::string_view name, const mcudata::McuData& mcu,
               AsmEnvironment& env, LineResult& out) {
    std::array<int32_t, 4> v{};
    int count = 0;
    // On kOk, count is 1 to 4: at least one expression succeeded, and a fifth value gives
    // ASM_ERR_TOO_MANY.
    if (const int32_t rc = valueList(lexer, env, v, count); rc != kOk) return rc;
    auto within = [](int32_t value, uint16_t maximum) { return value >= 0 && value <= maximum; };
    // equateValues is set before the range checks, so it holds the count even when the line then
    // fails.
    out.equateValues = count;
    out.equateBit = 0;
    switch (count) {
        case 1:
            if (!within(v[0], 0xFFFF)) return ASM_ERR_OPERAND_RANGE;
            out.equateValue = v[0];
            return env.defineSymbol(name, v[0]);
        case 2:
            if (!within(v[0], mcu.ramXMax) || !within(v[1], mcu.ramYMax))
                return ASM_ERR_OPERAND_RANGE;
            // X:Y packs as X * 16 + Y, so 3, 5 gives 53 (0x35).
            out.equateValue = v[0] * 16 + v[1];
            return env.defineRamSymbol(kKindRamXy, name, out.equateValue, 0);
        case 3:
            if (!within(v[0], mcu.ramZMax) || !within(v[1], mcu.ramXMax) ||
                !within(v[2], mcu.ramYMax))
                return ASM_ERR_OPERAND_RANGE;
            // Z:X:Y packs as Z * 256 + X * 16 + Y, so 1, 2, 3 gives 256 + 32 + 3 = 291 (0x123).
            out.equateValue = v[0] * 256 + v[1] * 16 + v[2];
            return env.defineRamSymbol(kKindRamZxy, name, out.equateValue, 0);
        default:
            // count is 4 here. The first value is the bit, 0 to 3, and the other three pack as in
            // the three-value case, so 2, 1, 2, 3 gives address 291 with bit 2.
            if (!within(v[0], 3) || !within(v[1], mcu.ramZMax) || !within(v[2], mcu.ramXMax) ||
                !within(v[3], mcu.ramYMax))
                return ASM_ERR_OPERAND_RANGE;
            out.equateValue = v[1] * 256 + v[2] * 16 + v[3];
            out.equateBit = v[0];
            return env.defineRamSymbol(kKindBit, name, out.equateValue, v[0]);
    }
}

// One operand token: a RAM symbol, else the token evaluated as an expression.
int32_t readOperand(const Token& t, AsmEnvironment& env, Operand& op) {
    op = {};
    // A mnemonic word in an operand's place is read like any other word: "LA B" is the text
    // the disassembler shows for 0x0AB, and no symbol can be named like a mnemonic.
    if (t.kind == TokenKind::Identifier || t.kind == TokenKind::Mnemonic) {
        // Only identifiers are tried as RAM symbols. op is reset after a failed lookup so that the
        // evaluated operand starts from the defaults (kind kKindValue).
        if (t.kind == TokenKind::Identifier && env.ramSymbol(t.text, op)) return kOk;
        op = {};
        const int32_t rc = env.evaluateOperand(t.text, op.value);
        if (rc != kOk) return rc;
        // A word whose value matches a label of exactly that name becomes a label operand; any
        // other word, a symbol included, is a plain value.
        op.kind = env.isLabelAt(t.text, op.value) ? kKindLabel : kKindValue;
        return kOk;
    }
    if (t.kind == TokenKind::Number || t.kind == TokenKind::HexWord)
        return env.evaluateOperand(t.text, op.value);
    if (t.kind == TokenKind::Error) return static_cast<int32_t>(t.value);
    // Punctuation or a quoted text in an operand's place gives ASM_ERR_OPERAND.
    return ASM_ERR_OPERAND;
}

// The page and offset the disassembler writes after an address, "(PP/OO)" in radix 16, read
// after its "(": they must name the address of the operand before them.
int32_t addressAnnotation(Lexer& lexer, AsmEnvironment& env, int32_t address) {
    std::array<int32_t, 2> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Token t = lexer.next();
        if (t.kind == TokenKind::Error) return static_cast<int32_t>(t.value);
        if (t.kind != TokenKind::Number && t.kind != TokenKind::HexWord) return ASM_ERR_OPERAND;
        if (const int32_t rc = env.evaluateOperand(t.text, parts[i]); rc != kOk) return rc;
        const Token close = lexer.next();
        // The first part must end with "/" and the second with ")".
        if (!isPunct(close, i == 0 ? '/' : ')')) return ASM_ERR_OPERAND;
    }
    // The parts are evaluated like operands, in radix 16. Address 0x1A5 (421) is written
    // "(03/25)", since 3 * 128 + 0x25 (37) = 421. The offset must be 0 to 127, and the 64-bit
    // product keeps a large page from wrapping.
    const int64_t named = int64_t{parts[0]} * 128 + parts[1];
    return parts[1] >= 0 && parts[1] <= 127 && named == address ? kOk : ASM_ERR_OPERAND;
}

int32_t instruction(Lexer& lexer, int index, uint32_t address, const mcudata::McuData& mcu,
                    AsmEnvironment& env, const TranslateSteps& steps, LineResult& out) {
    const mcudata::InstructionEntry& entry = mcu.instructions[static_cast<std::size_t>(index)];
    out.mnemonicIndex = index;
    // Without encoding, the operands are not read, so errors in them do not show. The word count
    // comes from the entry's encoding type alone, and a type that gives 0 words is reported as
    // LOAD_ERR_DAT_CONTENTS.
    if (!steps.encode) {
        out.code.count = entryWordCount(entry);
        return out.code.count == 0 ? LOAD_ERR_DAT_CONTENTS : kOk;
    }
    std::array<Operand, kMaxOperands> ops{};
    std::size_t count = 0;
    Token t = lexer.next();
    // A lexer error right after the mnemonic is returned at once; End means the instruction has no
    // operands.
    if (t.kind == TokenKind::Error) return static_cast<int32_t>(t.value);
    if (t.kind != TokenKind::End) {
        for (;;) {
            // A fourth operand is rejected before it is read.
            if (count == ops.size()) return ASM_ERR_OPERAND;
            const int32_t rc = readOperand(t, env, ops[count]);
            if (rc != kOk) return rc;
            ++count;
            Token sep = lexer.next();
            // An annotation may follow any operand; it is checked against that operand's value and
            // then skipped.
            if (isPunct(sep, '(')) {
                const int32_t named = addressAnnotation(lexer, env, ops[count - 1].value);
                if (named != kOk) return named;
                sep = lexer.next();
            }
            if (sep.kind == TokenKind::End) break;
            if (sep.kind == TokenKind::Error) return static_cast<int32_t>(sep.value);
            if (!isPunct(sep, ',')) return ASM_ERR_OPERAND;
            t = lexer.next();
            // A "," with nothing after it gives ASM_ERR_OPERAND.
            if (t.kind == TokenKind::End) return ASM_ERR_OPERAND;
        }
    }
    // The operand count and kinds are checked against the entry's operand class only inside
    // encodeInstruction.
    return encodeInstruction(mcu, entry, std::span<const Operand>(ops.data(), count), address,
                             out.code);
}

}  // namespace

int32_t evaluateValueList(std::string_view text, const mcudata::McuData& mcu, AsmEnvironment& env,
                          std::span<int32_t> values, int& count) {
    // The text gets its own lexer, so it is read as values from its first character, with no label
    // or ".EQU" in front.
    Lexer lexer(text, mcu);
    return valueList(lexer, env, values, count);
}

int32_t translateLine(std::string_view line, uint32_t address, const mcudata::McuData& mcu,
                      AsmEnvironment& env, const TranslateSteps& steps, LineResult& out) {
    // out is cleared first, so no field from a previous line can remain.
    out = {};
    Lexer lexer(line, mcu);
    const Token first = lexer.next();
    switch (first.kind) {
        // An empty line, a blank line or a comment-only line gives kOk with no code.
        case TokenKind::End: return kOk;
        case TokenKind::Mnemonic:
            return instruction(lexer, static_cast<int>(first.value), address, mcu, env, steps, out);
        case TokenKind::Identifier: break;
        default: return tokenError(first);
    }

    const Token second = lexer.next();
    // The ":" must follow the name without a blank: "LOOP :" is not a label and fails with
    // ASM_ERR_ILLEGAL.
    if (isPunct(second, ':') && !second.spaceBefore) {
        // label is set before the definition, so the caller sees it even when the definition
        // fails.
        out.label = first.text;
        if (steps.defineLabels) {
            // A name already used as a label or symbol gives ASM_ERR_MULTIPLE; a pass that skips
            // definitions also skips this check.
            if (env.labelOrSymbolExists(first.text)) return ASM_ERR_MULTIPLE;
            const int32_t rc = env.defineLabel(first.text, static_cast<int32_t>(address));
            if (rc != kOk) return rc;
        }
        const Token third = lexer.next();
        if (third.kind == TokenKind::End) return kOk;
        // After a label only an instruction may follow; ".EQU" or another word fails.
        if (third.kind == TokenKind::Mnemonic)
            return instruction(lexer, static_cast<int>(third.value), address, mcu, env, steps, out);
        return tokenError(third);
    }
    if (second.kind == TokenKind::Equ) {
        // A ".EQU" glued to what follows, as in "X .EQU-1", gives ASM_ERR_NO_SPACE.
        if (!second.spaceAfter) return ASM_ERR_NO_SPACE;
        out.equate = first.text;
        // A pass without equates records only the name; the values are not evaluated.
        if (!steps.defineEquates) return kOk;
        return equate(lexer, first.text, mcu, env, out);
    }
    return tokenError(second);
}

}  // namespace korvo::asmcore
