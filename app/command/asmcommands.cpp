// Line assembly into program memory and disassembly listings: assemble, disassemble.
#include <korvoeng/errors.h>
#include <cctype>
#include <cstdint>
#include <string>

#include "command/document.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/session.h"

namespace korvo::command {

namespace {

// A label is cut to 12 characters, so the label plus ": " fills exactly the 14-column field.
constexpr int kLabelColumns = 14;
constexpr int kLabelCut = 12;
constexpr uint32_t kDefaultLines = 10;

// Only an answer of 1 from GetPC counts as success. Any other answer makes the caller return
// false.
bool currentPc(CommandSession& session, uint32_t& out) {
    int32_t pc = 0;
    if (session.doc().GetPC(&pc) != 1) return false;
    out = static_cast<uint32_t>(pc);
    return true;
}

// "%-.12s: " padded with blanks to 14 columns, or 14 blanks without a label.
std::string labelColumn(uint32_t address) {
    // For example, the label "main_loop_start" becomes "main_loop_st: " (14 columns), and "x"
    // becomes "x: " followed by 11 blanks.
    const char* label = LOAD_ValToSym(LOAD_KIND_LABEL, static_cast<int32_t>(address));
    std::string text;
    if (label != nullptr) {
        // Taking substr on a string_view bounds the copy at 12 characters or the label's length,
        // whichever is shorter.
        text.assign(label, std::string_view(label).substr(0, kLabelCut).size());
        text += ": ";
    }
    if (text.size() < kLabelColumns) text.append(kLabelColumns - text.size(), ' ');
    return text;
}

}  // namespace

// The start address comes from the argument if given, else from where the last assemble stopped,
// else from the PC. It is checked against the ROM end before the first prompt.
bool cmdAssemble(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    auto& state = session.memoryState();
    uint32_t address = 0;
    if (count == 2) {
        if (!session.evalProgramAddress(session.arg(1), address)) return false;
    } else if (state.nextAssemble) {
        address = *state.nextAssemble;
    } else if (!currentPc(session, address)) {
        return false;
    }
    const uint32_t last = detail::romLast();
    if (address > last) return CommandSession::fail(ASM_ERR_ADDRESS);

    session.print("ADDRESS> LABEL         PROGRAM\n");
    for (;;) {
        session.print("%04lX    %s", static_cast<unsigned long>(address),
                      labelColumn(address).c_str());
        const auto answer = detail::askLine(session);
        if (!answer) session.print("\n");  // a cancelled question ends like an empty line
        if (!answer || answer->empty()) {
            // The stop address is remembered, so a later bare `assemble` resumes at it.
            state.nextAssemble = address;
            return true;
        }
        int32_t next = static_cast<int32_t>(address);
        // ASM_MakeAsm moves next past the assembled code. On failure the error is shown and the
        // same address is asked again.
        if (ASM_MakeAsm(&next, answer->c_str()) != 1) {
            detail::showCurrentError(session);
            continue;
        }
        session.doc().Broadcast(kUpdateMemory);
        address = static_cast<uint32_t>(next);
        state.nextAssemble = address;
        // Running past the end of ROM is an error, but landing exactly one past it ends normally.
        // With last at 0x0FFF, an instruction at 0x0FFE that moves next to 0x1000 returns true.
        if (address > last + 1) return CommandSession::fail(ASM_ERR_ADDRESS);
        if (address == last + 1) return true;
    }
}

// There are three forms. With no arguments it resumes at the remembered address or the PC. With a
// start address it shows 10 lines. With a start and an end it lists through the end with no line
// limit.
bool cmdDisassemble(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    auto& state = session.memoryState();
    const uint32_t last = detail::romLast();

    uint32_t start = 0;
    uint32_t end = last;
    uint32_t lines = kDefaultLines;
    if (count == 1) {
        if (state.nextDisassemble) {
            start = *state.nextDisassemble;
        } else if (!currentPc(session, start)) {
            return false;
        }
        // A start past the end of ROM wraps to 0 instead of failing.
        if (start > last) start = 0;
    } else {
        if (!session.evalProgramAddress(session.arg(1), start)) return false;
        if (count == 2) {
            if (start > last) return CommandSession::fail(LOAD_ERR_ADDRESS);
        } else {
            if (!session.evalProgramAddress(session.arg(2), end)) return false;
            if (end > last) return CommandSession::fail(LOAD_ERR_ADDRESS);
            if (start > end) return CommandSession::fail(CMD_ERR_START_AFTER_END);
            lines = 0;  // through end
        }
    }

    const char* title = nullptr;
    ASM_GetUnAsmTitle(&title);
    // A null title prints as an empty line.
    std::string upper = title != nullptr ? title : "";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    session.print("%s\n", upper.c_str());

    int32_t address = static_cast<int32_t>(start);
    uint32_t shown = 0;
    for (;;) {
        const char* line = nullptr;
        // ASM_Get_UnLasm returns one listing line and advances address to the next instruction.
        if (ASM_Get_UnLasm(&address, &line) != 1) return false;
        session.print("%s", line != nullptr ? line : "");
        ++shown;
        const auto next = static_cast<uint32_t>(address);
        // After the end of ROM the remembered address wraps to 0, so the next bare `disassemble`
        // starts over.
        state.nextDisassemble = next > last ? 0 : next;
        // With start 0x100 and no end, the listing stops after 10 lines or at the end of ROM. With
        // end 0x104 it stops once next passes 0x104, so the instruction at 0x104 is still listed.
        if (next > last || next > end || (lines != 0 && shown >= lines)) break;
        if (session.PollOutputBreak()) break;
    }
    return true;
}

}  // namespace korvo::command
