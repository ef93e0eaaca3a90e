// Execution and registers: go, gobreak, stop, reset, status, the six step commands and
// register.
#include <korvoeng/errors.h>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "command/document.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/session.h"

namespace korvo::command {

namespace {

// A break address text (the part before any colon in go's third argument) longer than this is
// refused as a syntax error before it is evaluated.
constexpr std::size_t kMaxBreakAddressText = 512;
// Upper bound shared by the step counts and go's pass count.
constexpr uint32_t kMaxCount = 65535;
// Column each line of MCU register entries is padded to in the register listing.
constexpr int kRegisterLineWidth = 76;

bool currentPc(CommandSession& session, int32_t& out) {
    return session.doc().GetPC(&out) == 1;
}

// The start of go and gobreak: the typed address, or the PC when none is given.
bool startAddress(CommandSession& session, const char* text, int32_t& out) {
    // With no typed start the current PC is used, so a bare go continues from where the target
    // stopped.
    if (text == nullptr) return currentPc(session, out);
    uint32_t value = 0;
    // A failed evaluation leaves its own error code for the command to report.
    if (!session.evalProgramAddress(text, value)) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// The optional count of the step commands: decimal 1..65535, else the last one given.
bool stepCount(CommandSession& session, uint32_t& remembered, int32_t& out) {
    // argCount includes the command word, so 1 means no count was given and 2 means one count.
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (count == 2) {
        uint32_t value = 0;
        if (!session.evalCount(session.arg(1), value)) return false;
        // Zero is refused through SetErrorValue with 2403 and detail number 1 rather than through
        // fail; the remembered count is left unchanged.
        if (value == 0) {
            session.doc().SetErrorValue(2403, 1);
            return false;
        }
        if (value > kMaxCount) return CommandSession::fail(IN_ERR_STEP_COUNT);
        // Only a valid typed count replaces the remembered one: after "step 5", a bare "step" runs
        // 5 again, and a refused count keeps the previous value.
        remembered = value;
    }
    out = static_cast<int32_t>(remembered);
    return true;
}

// "PC: %0*lX ( [line] file )" when the address has a source line, else "PC: %0*lX".
void printSourcePosition(CommandSession& session, int32_t pc) {
    int32_t line = 0;
    const char* file = nullptr;
    const int digits = detail::romDigits();
    // The keeper restores xdb_err when the function returns, so a failed line lookup cannot
    // replace the code the command reports.
    ErrorKeeper keep;  // a missing line is no failure of the step
    // Both a result of 1 and a non-null file are needed for the source form; anything else prints
    // the bare PC.
    if (LOAD_AddrToLine(pc, &line, &file) == 1 && file != nullptr) {
        session.print("PC: %0*lX ( [%d] %s )\n", digits, static_cast<unsigned long>(pc), line,
                      file);
    } else {
        session.print("PC: %0*lX\n", digits, static_cast<unsigned long>(pc));
    }
}

// "PC: %0*lX ( label )" when a label names the address, else "PC: %0*lX".
void printInstructionPosition(CommandSession& session, int32_t pc) {
    const int digits = detail::romDigits();
    // A null label means no label names the address, and the bare form is printed.
    if (const char* label = LOAD_AddrToLab(pc)) {
        session.print("PC: %0*lX ( %s )\n", digits, static_cast<unsigned long>(pc), label);
    } else {
        session.print("PC: %0*lX\n", digits, static_cast<unsigned long>(pc));
    }
}

bool requireSourceInfo() {
    // Source-level steps need the loaded file's source information; without it the command fails
    // with whatever error the check left.
    return LOAD_ChkSrcInfo() == 1;
}

// Runs a step operation of the document. A sequence the user ended (Ctrl-C, Stop) is no
// failure: the engine answers 1 and leaves 1411 in xdb_err, which is shown here ("STOP
// execution.") before the position is printed.
template <typename Call>
bool runSteps(CommandSession& session, Call call, bool* stopped = nullptr) {
    // The code from before the call is kept and xdb_err cleared, so a cancellation is seen only if
    // this call set it.
    const int32_t before = xdb_err;
    xdb_err = 0;
    // On failure xdb_err keeps the call's own code; the earlier one is not put back.
    if (call() != 1) return false;
    const bool cancelled = xdb_err == IN_ERR_STEP_CANCELLED;
    if (cancelled) {
        detail::showError(session, IN_ERR_STEP_CANCELLED);
    } else {
        // A finished, uncancelled sequence restores the earlier code, so a step cannot change what
        // the command reports.
        xdb_err = before;
    }
    // Lets cmdOverstepInstruction skip its stack comparison when the user cut the sequence short.
    if (stopped != nullptr) *stopped = cancelled;
    return true;
}

constexpr int32_t kRegisterSp = 9;

bool readSp(CommandSession& session, int32_t& sp) {
    return session.doc().GetReg(kRegisterSp, nullptr, &sp, nullptr) == 1;
}

// ---- register --------------------------------------------------------------------------

bool showAllRegisters(CommandSession& session) {
    // Zero-filled so entries the engine does not write print as 0.
    int32_t values[KORVO_MAIN_REGISTERS] = {};
    if (session.doc().GetAllRegisters(values) != 1) return false;
    // Register numbers: 0 PC, 1 CY, 2 A, 3 B, 4 Z, 5 X, 6 Y, 7 E, 8 D, 9 SP.
    const auto v = [&values](int index) { return static_cast<unsigned long>(values[index]); };
    session.print("  A=%01lX", v(2));
    session.print("  B=%01lX", v(3));
    // Z is printed only on parts where hasZRegister says it exists.
    if (detail::hasZRegister()) session.print("  Z=%01lX", v(4));
    session.print("  X=%01lX", v(5));
    session.print("  Y=%01lX", v(6));
    session.print("  SP=%01lX", v(9));
    session.print("  CY=%01lX", v(1));
    session.print("  PC=%04lX", v(0));
    if (const char* label = LOAD_AddrToLab(values[0])) {
        // The label is cut and padded to 17 characters; the else branch prints the same number of
        // blanks so the line keeps its length.
        session.print(": %-17.17s \n", label);
    } else {
        session.print("                  \n");
    }

    McuDatRecord* record = nullptr;
    LOAD_Get_DatPtr(&record);
    // Without MCU data only the main register line is printed, and the command succeeds.
    if (record == nullptr) return true;
    // Lines of entries padded to column 76; a continuation line begins with "\n  ".
    std::string line = "  ";
    const char* lineStart = "";
    // Pads the line to column 76 and prints it; the first flush prints no separator, later ones a
    // leading newline, so the final print of a newline ends the last line.
    const auto flush = [&] {
        if (line.size() < kRegisterLineWidth) line.append(kRegisterLineWidth - line.size(), ' ');
        session.print("%s%s", lineStart, line.c_str());
        lineStart = "\n";
        line = "  ";
    };
    for (const McuDatRegister& reg : record->registers) {
        // The register table ends at the first entry with a null name.
        if (reg.name == nullptr) break;
        if ((reg.attribute & MCUDAT_ATTR_LISTED) == 0) continue;
        int32_t value = 0;
        // Any failed read stops the listing with the engine's error, after part of it may already
        // have been printed.
        if (session.doc().GetReg(reg.number, nullptr, &value, nullptr) != 1) return false;
        // Digits follow the register's maximum: a maximum of 15 gives 1 digit, 200 gives 2, 4095
        // gives 3.
        const int digits = reg.maximum < 16 ? 1 : reg.maximum < 256 ? 2 : 3;
        char entry[64];
        std::snprintf(entry, sizeof entry, "%.40s=%0*hX  ", reg.name, digits,
                      static_cast<unsigned short>(value));
        // An entry that would pass column 76 first flushes the line: a 70-character line plus a
        // 7-character entry (77) starts a new line.
        if (line.size() + std::string_view(entry).size() > kRegisterLineWidth) flush();
        line += entry;
    }
    // Runs even when no entry was listed, which prints one padded line of blanks.
    flush();
    session.print("\n");
    return true;
}

// The write width: the main registers keep their own digit count, the MCU's extra
// registers are written with 2.
int32_t writeDigits(int32_t number, int32_t digits) {
    // Numbers 0 to 9 are the main registers; for example register 12 is written with 2 digits
    // whatever LOAD_StrToReg reported.
    return number < 10 ? digits : 2;
}

bool changeRegister(CommandSession& session) {
    // A missing name is treated as empty and refused as a syntax error.
    std::string name = session.arg(1) != nullptr ? session.arg(1) : "";
    if (name.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);
    // Upper-cased so the register name matches however it was typed.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int32_t number = 0;
    int32_t digits = 0;
    if (LOAD_StrToReg(name.c_str(), &number, &digits) != 1) return false;
    Document& doc = session.doc();

    // With a value on the line the register is written at once, the value evaluated in label
    // context.
    if (session.argCount() == 3) {
        uint32_t value = 0;
        if (!detail::evalInContext(session, session.arg(2), EXP_CONTEXT_LABEL, value)) return false;
        return doc.PutReg(number, static_cast<int32_t>(value), writeDigits(number, digits)) == 1;
    }

    for (;;) {
        int32_t value = 0;
        if (doc.GetReg(number, nullptr, &value, nullptr) != 1) return false;
        const auto shown = static_cast<unsigned long>(value);
        // Each width is padded so value plus blanks fill six columns before the answer: 4 digits
        // plus 2 blanks, 3 plus 3, and so on.
        switch (digits) {
            case 4:
                session.print("%04lX  ", shown);
                break;
            case 3:
                session.print("%03lX   ", shown);
                break;
            case 2:
                session.print("%02lX    ", shown);
                break;
            default:
                session.print("%01lX     ", shown);
                break;
        }
        const auto answer = detail::askLine(session);
        if (!answer) {
            session.print("\n");  // cancelled: the value stays
            return true;
        }
        if (answer->empty()) return true;
        uint32_t newValue = 0;
        // A bad answer shows its error and loops, re-reading and showing the value before asking
        // again.
        if (!session.evalValue(answer->c_str(), newValue)) {
            detail::showCurrentError(session);
            continue;
        }
        // A failed write is shown here, so the command itself still returns success.
        if (doc.PutReg(number, static_cast<int32_t>(newValue), writeDigits(number, digits)) != 1)
            detail::showCurrentError(session);
        return true;
    }
}

}  // namespace

// ---- go / gobreak / stop / reset / status ------------------------------------------------

bool cmdGo(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    int32_t start = 0;
    if (!startAddress(session, session.arg(1), start)) return false;

    // Both set to IN_NO_BREAK_ADDRESS when no break argument is given.
    int32_t breakAddress = IN_NO_BREAK_ADDRESS;
    int32_t passCount = IN_NO_BREAK_ADDRESS;
    if (count == 3) {
        const char* text = session.arg(2);
        if (text == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
        const std::string_view breakPart(text);
        // The break argument is "address[:passes]": "main:3" gives address "main" and 3 passes;
        // without a colon substr takes the whole text and passes stays 1.
        const auto colon = breakPart.find(':');
        const std::string addressText(breakPart.substr(0, colon));
        if (addressText.size() > kMaxBreakAddressText) return CommandSession::fail(CMD_ERR_SYNTAX);
        if (addressText.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);
        uint32_t address = 0;
        if (!session.evalProgramAddress(addressText.c_str(), address)) return false;
        // An address past the last ROM address is refused before the target runs.
        if (address > detail::romLast()) return CommandSession::fail(LOAD_ERR_ADDRESS);
        uint32_t passes = 1;
        if (colon != std::string_view::npos) {
            const std::string countText(breakPart.substr(colon + 1));
            if (countText.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);
            if (!session.evalCount(countText.c_str(), passes)) return false;
            // Passes must lie in 1..65535; a typed 0 is refused with IN_ERR_CHECK_PASS.
            if (passes < 1 || passes > kMaxCount) return CommandSession::fail(IN_ERR_CHECK_PASS);
        }
        breakAddress = static_cast<int32_t>(address);
        passCount = static_cast<int32_t>(passes);
    }
    return session.doc().Go(start, breakAddress, passCount) == 1;
}

bool cmdGoBreak(CommandSession& session) {
    // gobreak takes only an optional start address.
    if (session.argCount() > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    int32_t start = 0;
    if (!startAddress(session, session.arg(1), start)) return false;
    return session.doc().GoBreak(start) == 1;
}

bool cmdStop(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    return session.doc().Stop() == 1;
}

bool cmdReset(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (session.doc().Reset() != 1) return false;
    session.print("Reset OK!\n");
    return true;
}

bool cmdStatus(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    Document& doc = session.doc();
    int32_t state = KORVO_STOPPED;
    // A target believed running is asked (a stop found goes out as usual), so that an
    // emulator that is gone is reported rather than shown running, and the reason of a
    // stop that this look found first (a stack break) is shown with it.
    if (doc.runState() == KORVO_RUNNING && doc.CheckRun(&state, 1) == 0) {
        // A link failure is reported as the command's error instead of a status line.
        if (Document::isLinkError(xdb_err)) return false;
        // When this poll found the stop, its reason (the code CheckRun left) is shown before the
        // status.
        if (state == KORVO_STOPPED) doc.ShowError();
    }
    const bool broadcasting = doc.broadcastOn();
    // Broadcasts are switched off for the second, non-polling read so it sends no update codes,
    // then restored to the earlier setting.
    doc.SetBroadcast(0);
    doc.CheckRun(&state, 0);
    doc.SetBroadcast(broadcasting ? 1 : 0);
    session.print("STATUS:  %s!!\n", state == KORVO_RUNNING ? "Running CPU" : "Stop CPU");
    return true;
}

// ---- steps -------------------------------------------------------------------------------

bool cmdStep(CommandSession& session) {
    int32_t count = 0;
    // Each step command remembers its own count in memoryState.
    if (!stepCount(session, session.memoryState().stepCount, count)) return false;
    // The count is checked before source information, so a bad count is reported first.
    if (!requireSourceInfo()) return false;
    int32_t pc = 0;
    int32_t result = 0;
    if (!runSteps(session, [&] { return session.doc().SourceStep(&pc, count, 0, &result); }))
        return false;
    printSourcePosition(session, pc);
    return true;
}

bool cmdOverstep(CommandSession& session) {
    int32_t count = 0;
    if (!stepCount(session, session.memoryState().overstepCount, count)) return false;
    if (!requireSourceInfo()) return false;
    int32_t pc = 0;
    int32_t line = 0;
    const char* file = nullptr;
    if (!runSteps(session, [&] { return session.doc().SourceOver(&pc, count, &line, &file); }))
        return false;
    printSourcePosition(session, pc);
    return true;
}

bool cmdReturn(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (!requireSourceInfo()) return false;
    int32_t pc = 0;
    int32_t line = 0;
    const char* file = nullptr;
    if (!runSteps(session, [&] { return session.doc().SourceReturn(&pc, &line, &file); }))
        return false;
    printSourcePosition(session, pc);
    return true;
}

bool cmdStepInstruction(CommandSession& session) {
    int32_t count = 0;
    if (!stepCount(session, session.memoryState().stepInstructionCount, count)) return false;
    int32_t pc = 0;
    // Instruction steps need no source information.
    if (!runSteps(session, [&] { return session.doc().Step(&pc, count); })) return false;
    printInstructionPosition(session, pc);
    return true;
}

bool cmdOverstepInstruction(CommandSession& session) {
    int32_t count = 0;
    if (!stepCount(session, session.memoryState().overstepInstructionCount, count)) return false;
    // A call stepped over that never returns leaves the emulator inside it, one stack level
    // deeper (the emulator gives up after a limit): that is said, not passed over.
    int32_t spBefore = 0;
    // SP is read before stepping; a failed read ends the command before the target moves.
    if (!readSp(session, spBefore)) return false;
    int32_t pc = 0;
    bool stopped = false;
    const auto over = [&] { return session.doc().Over(&pc, count); };
    if (!runSteps(session, over, &stopped)) return false;
    int32_t spAfter = 0;
    // Said only when the sequence was not cancelled and the second read succeeded; a greater SP
    // means the step ended one stack level deeper.
    if (!stopped && readSp(session, spAfter) && spAfter > spBefore)
        session.print("Return not reached: stopped inside the called routine.\n");
    printInstructionPosition(session, pc);
    return true;
}

bool cmdReturnInstruction(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    int32_t pc = 0;
    if (!runSteps(session, [&] { return session.doc().Return(&pc); })) return false;
    printInstructionPosition(session, pc);
    return true;
}

// ---- register ------------------------------------------------------------------------------

bool cmdRegister(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    // No arguments lists every register; one or two go to changeRegister, which writes or asks.
    if (count == 1) return showAllRegisters(session);
    return changeRegister(session);
}

}  // namespace korvo::command
