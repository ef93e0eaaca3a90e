// Software breakpoints: softwarebreak and its clear/disable/enable forms, breakat.
#include <korvoeng/errors.h>
#include <cstdint>
#include <optional>
#include <string>

#include "command/document.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/session.h"

namespace korvo::command {

namespace {

// The state of the breakpoint at address: IN_BP_FOUND (enabled), IN_BP_NOT_FOUND
// (disabled), or nullopt when the table holds none there.
std::optional<int32_t> breakpointAt(Document& doc, int32_t address) {
    ErrorKeeper keep;  // the walk ends with 1403, which is no failure here
    int32_t slotAddress = 0;
    int32_t state = 0;
    // Walks the breakpoint table from its first entry (IN_BP_FIRST) and then entry by entry (mode
    // 0) until GetBP stops returning 1, so the cost grows with the number of breakpoints and the
    // first entry with a matching address decides the state.
    for (int32_t mode = IN_BP_FIRST; doc.GetBP(&slotAddress, &state, mode) == 1; mode = 0) {
        if (slotAddress == address) return state;
    }
    return std::nullopt;
}

// The single address argument of the clear/disable/enable forms.
bool addressArgument(CommandSession& session, int32_t& out) {
    // Exactly the command word and one address: no address or more than one is a syntax error.
    if (session.argCount() != 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t value = 0;
    if (!session.evalProgramAddress(session.arg(1), value)) return false;
    // The evaluator's unsigned result is kept bit for bit as the signed address type that the
    // breakpoint table uses.
    out = static_cast<int32_t>(value);
    return true;
}

// True only for a bare command word; otherwise fail() stores CMD_ERR_SYNTAX and returns false, so
// the whole expression is false.
bool noArguments(CommandSession& session) {
    return session.argCount() == 1 || CommandSession::fail(CMD_ERR_SYNTAX);
}

// Sets an enabled breakpoint unless one is there already.
bool ensureEnabled(Document& doc, int32_t address) {
    // An enabled breakpoint already there counts as success without touching the table; a disabled
    // one or none gets SetBP, the same call the enable form uses to turn a disabled entry back on.
    if (breakpointAt(doc, address) == IN_BP_FOUND) return true;
    return doc.SetBP(address) == 1;
}

// One listing line: three spaces for an enabled breakpoint, " * " for a disabled one, then the
// address in romDigits() hex digits, followed by "[line] file" when the loader can map the address
// to source.
void printBreakpoint(CommandSession& session, int32_t address, bool enabled) {
    const int digits = detail::romDigits();
    session.print("%s", enabled ? "   " : " * ");
    int32_t line = 0;
    const char* file = nullptr;
    // Keeps a failed source lookup from leaving its error behind, since an address without a
    // source line is still listed.
    ErrorKeeper keep;
    if (LOAD_AddrToLine(address, &line, &file) == 1 && file != nullptr) {
        session.print("%0*lX [%d] %s\n", digits, static_cast<unsigned long>(address), line, file);
    } else {
        session.print("%0*lX\n", digits, static_cast<unsigned long>(address));
    }
}

}  // namespace

// With one address it sets an enabled breakpoint there; with none it lists the whole table.
bool cmdSoftwareBreak(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    Document& doc = session.doc();
    if (count == 2) {
        uint32_t address = 0;
        if (!session.evalProgramAddress(session.arg(1), address)) return false;
        return ensureEnabled(doc, static_cast<int32_t>(address));
    }
    int32_t address = 0;
    int32_t state = 0;
    if (doc.GetBP(&address, &state, IN_BP_FIRST) != 1) return false;  // none at all: 1403
    do {
        printBreakpoint(session, address, state == IN_BP_FOUND);
        // A user cancel ends the listing early but still counts as success.
        if (session.PollOutputBreak()) return true;
    } while ([&] {
        ErrorKeeper keep;  // the end of the table is no failure
        return doc.GetBP(&address, &state, 0) == 1;
    }());
    return true;
}

// An address with no breakpoint fails with IN_ERR_BP_UNDEFINED, which carries the address; a
// disabled breakpoint is cleared just like an enabled one.
bool cmdSoftwareBreakClear(CommandSession& session) {
    int32_t address = 0;
    if (!addressArgument(session, address)) return false;
    if (!breakpointAt(session.doc(), address)) {
        session.doc().SetErrorValue(IN_ERR_BP_UNDEFINED, address);
        return false;
    }
    return session.doc().ResetBP(address) == 1;
}

bool cmdSoftwareBreakDisable(CommandSession& session) {
    int32_t address = 0;
    if (!addressArgument(session, address)) return false;
    // No breakpoint, or one already disabled, means there is nothing to do, and that is success.
    if (breakpointAt(session.doc(), address) != IN_BP_FOUND) return true;
    return session.doc().DisableBP(address) == 1;
}

bool cmdSoftwareBreakEnable(CommandSession& session) {
    int32_t address = 0;
    if (!addressArgument(session, address)) return false;
    // Only a disabled entry is switched on: an address without a breakpoint gets none, and an
    // enabled one stays as it is, both as success.
    if (breakpointAt(session.doc(), address) != IN_BP_NOT_FOUND) return true;
    return session.doc().SetBP(address) == 1;
}

// The && runs the table call only after the argument check has passed.
bool cmdSoftwareBreakClearAll(CommandSession& session) {
    return noArguments(session) && session.doc().AllResetBP() == 1;
}
bool cmdSoftwareBreakDisableAll(CommandSession& session) {
    return noArguments(session) && session.doc().AllDisableBP() == 1;
}
bool cmdSoftwareBreakEnableAll(CommandSession& session) {
    return noArguments(session) && session.doc().AllEnableBP() == 1;
}

// breakat LINE [FILE]: the line is read in radix 10 and the file defaults to the current source
// file.
bool cmdBreakAt(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count < 2 || count > 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t line = 0;
    if (!session.evalCount(session.arg(1), line)) return false;
    std::string file;
    if (count == 3) {
        // An empty file token arrives as nullptr and is a syntax error.
        if (session.arg(2) == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
        file = detail::unquote(session.arg(2));
    } else {
        const char* now = nullptr;
        LOAD_GetNowSrc(&now);
        // With no current source the file is empty and is passed to LOAD_LineToAddr as nullptr.
        file = now != nullptr ? now : "";
    }
    int32_t address = 0;
    // A line that cannot be mapped fails with whatever error the loader stored.
    if (LOAD_LineToAddr(file.empty() ? nullptr : file.c_str(), static_cast<int32_t>(line),
                        &address) != 1)
        return false;
    if (!ensureEnabled(session.doc(), address)) return false;
    session.print("Setting BreakPoint { %0*lX [%d] %s }\n", detail::romDigits(),
                  static_cast<unsigned long>(address), static_cast<int>(line), file.c_str());
    return true;
}

}  // namespace korvo::command
