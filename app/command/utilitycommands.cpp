// Utility commands: radix, version, bit, file, path, date, help, express, quit, cd.
#include <korvo/platform/settings.h>
#include <korvoeng/errors.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command/aliastable.h"
#include "command/commandtable.h"
#include "command/document.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/messages.h"
#include "command/session.h"

namespace korvo::command {

namespace {

// getcwd is given this size; the array's extra element keeps a terminator even for a name that
// fills it.
constexpr std::size_t kMaxDirectory = 1024;
constexpr std::size_t kMaxDate = 256;

// ---- help ------------------------------------------------------------------------------

std::string lower(std::string_view text) {
    // Each byte goes through unsigned char so that tolower stays defined for bytes above 127.
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Listed commands come two to a row, each 40 wide with its abbreviation upper-cased in
// parentheses, and a newline comes before the 1st, 3rd and later odd entries. Alias names follow,
// sorted and three to a row.
void printHelpList(CommandSession& session) {
    std::size_t shown = 0;
    for (const CommandEntry& entry : commandTable()) {
        if (entry.listing != Listing::Listed) continue;
        std::string label(entry.help.title);
        if (entry.abbreviation[0] != '\0') label += " (" + upper(entry.abbreviation) + ')';
        if (shown++ % 2 == 0) session.print("\n");
        session.print("%-40s ", label.c_str());
    }
    std::vector<std::string> names;
    for (const AliasEntry& entry : session.aliases().entries()) names.push_back(entry.alias);
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 3 == 0) session.print("\n");
        session.print("%-26s ", names[i].c_str());
    }
    session.print("\n");
}

// A row's syntax followed by those of the rows that are further forms of it, one per
// tab-indented line.
std::string helpSyntax(const CommandEntry* entry) {
    // Depends on table order: the FormOfPrevious rows directly follow their main row. The walk
    // stops at the first other row or at the table end.
    std::string syntax(entry->help.syntax);
    const auto table = commandTable();
    for (const CommandEntry* next = entry + 1;
         next != table.data() + table.size() && next->listing == Listing::FormOfPrevious; ++next) {
        syntax += "\n\t";
        syntax += next->help.syntax;
    }
    return syntax;
}

bool printHelpEntry(CommandSession& session, std::string_view name) {
    const std::string word = lower(name);
    // Aliases are looked up before command names, so an alias with a command's name shows that
    // alias's entry.
    const CommandEntry* entry = session.aliases().FindAlias(word);
    if (entry == nullptr) entry = findCommand(word);
    // A form row has no help of its own; its syntax appears only under its main row.
    if (entry == nullptr || entry->listing == Listing::FormOfPrevious)
        return CommandSession::fail(CMD_ERR_COMMAND_NAME);
    const bool japanese = messageLanguage() == Language::Japanese;
    const std::string syntax = helpSyntax(entry);
    const std::string_view overview = japanese ? entry->help.japanese : entry->help.english;
    session.print(
        japanese ? "[入力形式]\n\t%s\n[概要]\n%.*s\n" : "[Syntax]\n\t%s\n[Overview]\n%.*s\n",
        syntax.c_str(), int(overview.size()), overview.data());
    return true;
}

// Keeps asking until it gets a valid value or an empty or cancelled line, showing the error after
// each bad expression. It always returns true; `answered` tells the caller whether to write.
bool readBitAnswer(CommandSession& session, uint32_t& value, bool& answered) {
    for (;;) {
        const auto answer = detail::askLine(session);
        if (!answer) session.print("\n");
        if (!answer || answer->empty()) {
            answered = false;
            return true;
        }
        if (!session.evalValue(answer->c_str(), value)) {
            detail::showCurrentError(session);
            continue;
        }
        answered = true;
        return true;
    }
}

}  // namespace

// With no argument it lists everything; with one word it shows that entry.
bool cmdHelp(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (count == 2 && session.arg(1) == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (count == 1) {
        printHelpList(session);
        return true;
    }
    return printHelpEntry(session, session.arg(1));
}

bool cmdRadix(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    Document& doc = session.doc();
    if (count == 1) {
        // With no argument it prints what ChangeRadix returns for 0, leaving the radix unset.
        session.print("RADIX:  %ld\n", static_cast<long>(doc.ChangeRadix(0)));
        return true;
    }
    uint32_t radix = 0;
    if (!session.evalCount(session.arg(1), radix)) return false;
    // Only these four radixes are accepted; 3, for example, is a syntax error.
    if (radix != 2 && radix != 8 && radix != 10 && radix != 16)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    doc.ChangeRadix(radix);
    return true;
}

bool cmdExpress(CommandSession& session) {
    if (session.argCount() != 2 || session.arg(1) == nullptr)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t value = 0;
    Document& doc = session.doc();
    // The expression is tried as a label first and as a data address second. A failure of both
    // keeps the evaluator's error.
    if (doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_LABEL, &value) != 1 &&
        doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_RAM, &value) != 1)
        return false;
    // Shown in hex with an H suffix, so 255 prints "FFH".
    session.print("%lXH\n", static_cast<unsigned long>(value));
    return true;
}

// The expression is evaluated as `express` does (labels, then data addresses), so that what
// `express` shows is what `assert` tests.
bool cmdAssert(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count < 2 || count > 3 || session.arg(1) == nullptr)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    std::string message;
    if (count == 3) {
        const char* text = session.arg(2);
        // The message must arrive still quoted; an unquoted third word is a syntax error.
        if (text == nullptr || text[0] != '"') return CommandSession::fail(CMD_ERR_SYNTAX);
        message = detail::unquote(text);
    }
    uint32_t value = 0;
    Document& doc = session.doc();
    if (doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_LABEL, &value) != 1 &&
        doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_RAM, &value) != 1)
        return false;
    // Only a zero value fails. The error text is then the message, or else the expression as
    // typed.
    if (value != 0) return true;
    doc.SetErrorText(CMD_ERR_ASSERTION,
                     count == 3 ? std::string_view(message) : std::string_view(session.arg(1)));
    return false;
}

bool cmdVersion(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    const char* text = nullptr;
    // A failed query keeps the engine's error code.
    if (IN1_Get_Version_info(&text) != 1) return false;
    session.print("%s\n", text != nullptr ? text : "");
    return true;
}

bool cmdPath(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (count == 1) {
        const char* path = nullptr;
        LOAD_GetSearchPath(&path);
        session.print("SEARCH PATH:  %s\n", path != nullptr ? path : "");
        return true;
    }
    const char* list = session.arg(1);
    if (list == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
    // Saved so that a failure which leaves xdb_err untouched can be told apart from one that set
    // its own code.
    const int32_t before = xdb_err;
    if (LOAD_SetSearchPath(list) != 1) {
        // A malformed list leaves no code of its own.
        if (xdb_err == before) xdb_err = CMD_ERR_SYNTAX;
        return false;
    }
    // The list is stored in the settings only after the engine accepts it, then the views are
    // told.
    platform::settings().writeString("INIT", "PATH", list);
    session.doc().Broadcast(kUpdateSearchPath);
    return true;
}

bool cmdCd(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (count == 2) {
        if (session.arg(1) == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
        // The argument as typed; a failed change is not reported.
        [[maybe_unused]] const int changed = ::chdir(session.arg(1));
    }
    // The directory is printed whether or not a change was asked for or succeeded. If getcwd
    // fails, an empty line is printed.
    std::array<char, kMaxDirectory + 1> directory{};
    if (::getcwd(directory.data(), kMaxDirectory) == nullptr) directory[0] = '\0';
    session.print("%s\n", directory.data());
    return true;
}

namespace {

// The name under which the loaded symbols know the source file at path (a file the
// search path resolves to the same file), else path itself.
std::string loadedSourceName(const std::string& path) {
    const ErrorKeeper keep;  // a source that cannot be found is no failure here
    // With the error_code overload, equivalent returns false instead of throwing when either file
    // is missing.
    std::error_code ec;
    for (const char* source = LOAD_GetSRCname(LOAD_SRC_FIRST); source != nullptr;
         source = LOAD_GetSRCname(LOAD_SRC_NEXT)) {
        const std::string name(source);
        const char* found = LOAD_GetFullPath(name.c_str());
        if (found != nullptr && std::filesystem::equivalent(found, path, ec)) return name;
    }
    return path;
}

}  // namespace

bool cmdFile(CommandSession& session) {
    if (session.argCount() != 2 || session.arg(1) == nullptr)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    // The name is resolved through the search path, and a failure keeps the loader's error.
    const std::string name = detail::unquote(session.arg(1));
    const char* full = LOAD_GetFullPath(name.c_str());
    if (full == nullptr) return false;
    const std::string path(full);
    SourceViewRequest& request = session.doc().sourceViewRequest();
    // The stored name is cut to 1023 characters.
    request.file = path.substr(0, 1023);
    request.shortValue = 1;
    request.longValue = 0;
    // The file shown is the current source of line references (#line, breakat), under
    // the name the symbol file gives it, since line queries compare names.
    LOAD_SetNowSrc(loadedSourceName(path).c_str());
    session.doc().Broadcast(kUpdateShowSource);
    return true;
}

bool cmdDate(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    // The current local time, formatted with the locale's %c representation.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::array<char, kMaxDate> text{};
    // The locale's own date and time representation is what the command shows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
    std::strftime(text.data(), text.size(), "%c", &local);
#pragma GCC diagnostic pop
    session.print("%s\n", text.data());
    return true;
}

bool cmdQuit(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    // Only "y" or "Y" quits; every other answer, including an empty one, returns to the prompt.
    session.print("Do you really want to exit ? (y/n) -> ");
    const auto answer = detail::askLine(session);
    if (!answer) {
        session.print("\n");  // cancelled: like any answer but yes
        return true;
    }
    if (*answer == "y" || *answer == "Y") {
        // The views are told before the quit is requested.
        session.doc().Broadcast(kUpdateQuitting);
        session.requestQuit();
    }
    return true;
}

bool cmdBit(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count < 2 || count > 3 || session.arg(1) == nullptr)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    int32_t bit = 0;
    int32_t address = 0;
    if (LOAD_BitToVal(session.arg(1), &bit, &address) != 1) return false;
    // A data address holds four bits, so only bits 0-3 exist.
    if (bit < 0 || bit > 3) return CommandSession::fail(IN_ERR_CHECK_BIT);
    Document& doc = session.doc();

    uint32_t value = 0;
    if (count == 3) {
        if (!session.evalValue(session.arg(2), value)) return false;
    } else {
        uint8_t nibble = 0;
        if (doc.GetRam(address, 1, &nibble) != 1) return false;
        session.print("B ZXY\n");
        // Example: bit 2 at address 0x1A with nibble 0x4 prints "2,01A  1   " under the header.
        session.print("%d,%03X  %d   ", static_cast<int>(bit), static_cast<unsigned>(address),
                      (nibble >> bit) & 1);
        bool answered = false;
        // An empty or cancelled answer leaves the bit as it is and the command succeeds.
        readBitAnswer(session, value, answered);
        if (!answered) return true;
    }
    // Only 0 and 1 are bit values; anything else is a data error.
    if (value > 1) return CommandSession::fail(IN_ERR_DATA);

    uint8_t nibble = 0;
    // Read again so the write works from the memory's contents at this point, after any prompt.
    if (doc.GetRam(address, 1, &nibble) != 1) return false;
    const auto mask = static_cast<uint8_t>(1u << bit);
    // Example: nibble 0x5 with bit 1 set becomes 0x7; with bit 2 cleared it becomes 0x1. The
    // result is kept to four bits.
    nibble = static_cast<uint8_t>(value != 0 ? (nibble | mask) : (nibble & ~mask)) & 0xF;
    // A failed write is shown, but the command still reports success.
    if (doc.PutRam(address, 1, &nibble) != 1) detail::showCurrentError(session);
    return true;
}

}  // namespace korvo::command
