// Utility commands: radix, version, bit, file, path, date, help, express, quit, cd.
#include <korvo/platform/settings.h>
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

constexpr std::size_t kMaxDirectory = 1024;
constexpr std::size_t kMaxDate = 256;
constexpr int32_t kErrAssertion = 1220;

// ---- help ------------------------------------------------------------------------------

// One entry of the help table: the display name (its lower-case form is the command's
// name), the abbreviation in upper case ("" for none), the syntax line and the overview.
struct HelpEntry {
    std::string_view name;
    std::string_view abbreviation;
    std::string_view syntax;
    std::string_view overview;         // Japanese
    std::string_view englishOverview;  // English
};

constexpr std::array<HelpEntry, 66> kHelp{{
    {"Alias", "", "Alias [ alias-name, command ]",
     "コマンドの別名を定義します。引数を省略すると、定義済みの別名を一覧表示します。",
     "Defines an alias of a command. Without arguments, lists the aliases defined."},
    {"Assemble", "A", "Assemble [ start-address ]",
     "入力した命令を 1 行ずつアセンブルし、プログラムメモリに書き込みます。\n"
     "空の行を入力すると終了します。",
     "Assembles the instructions entered, one line at a time, into program memory.\nAn empty line "
     "ends the input."},
    {"Assert", "", "Assert expression [, \"message\" ]",
     "式を計算し、結果が 0 のときはコマンドを失敗させます（メッセージを指定するとそれを表示します）。\n"
     "スクリプトでファームウェアの動作を確認するのに使います。",
     "Evaluates an expression and fails the command when the result is 0, showing the\nmessage "
     "if one is given. Scripts use it to check what the firmware has done."},
    {"Bit", "", "Bit bit-symbol [, value ]",
     "ビットシンボルの値を表示または設定します。値は 0 または 1 です。",
     "Shows or sets the value of a bit symbol. The value is 0 or 1."},
    {"BreakAt", "", "BreakAt line-number [, source-file ]",
     "ソースファイルの行番号にソフトウェアブレークポイントを設定します。\n"
     "ソースファイルを省略すると、表示中のソースファイルを使います。",
     "Sets a software breakpoint at a line number of a source file.\nWithout a source file, the "
     "source file shown now is used."},
    {"BreakMode", "BM", "BreakMode [ { HARDWARE | SOFTWARE } ]",
     "ブレークモード（ソフトウェアまたはハードウェア）を表示または設定します。",
     "Shows or sets the break mode (software or hardware)."},
    {"CD", "", "CD [ directory in double quotes ]", "カレントディレクトリを表示または変更します。",
     "Shows or changes the current directory."},
    {"CoVerage", "CV",
     "CoVerage [{ LOCAL | GLOBAL | TOTAL }[, start-address, end-address]] and CoVerage CLEAR",
     "カバレッジを表示します。CLEAR を指定するとカバレッジをクリアします。",
     "Shows the coverage. CLEAR clears the coverage."},
    {"CoverageExport", "CVX",
     "CoverageExport [ --cobertura ] file-name [, start-address, end-address ]",
     "プログラムのカバレッジをソース行ごとに lcov 形式（--cobertura では Cobertura XML）で\n"
     "ファイルに書き出します。",
     "Writes the coverage of the program by source line to a file as an lcov tracefile\n(with "
     "--cobertura, as Cobertura XML)."},
    {"Date", "", "Date", "現在の日付、曜日、時刻を表示します。",
     "Shows the present date, weekday and time."},
    {"DisAssemble", "L", "DisAssemble [ start-address [, end-address ] ]",
     "プログラムメモリを逆アセンブルして表示します。\n"
     "終了アドレスを省略すると 10 行表示します。",
     "Disassembles program memory.\nWithout an end address, 10 lines are shown."},
    {"Dump", "D", "Dump [ start-address [, end-address ] ]",
     "プログラムメモリの内容を表示します。\n"
     "終了アドレスを省略すると 128 ワード表示します。",
     "Shows the contents of program memory.\nWithout an end address, 128 words are shown."},
    {"DumpNibble", "DI", "DumpNibble [ start-address [, end-address ] ]",
     "データメモリの内容をニブル単位で表示します。\n"
     "終了アドレスを省略すると 128 ニブル表示します。",
     "Shows the contents of data memory in nibbles.\nWithout an end address, 128 nibbles are "
     "shown."},
    {"Echo", "", "Echo message-in-double-quotes", "メッセージを表示します。", "Shows a message."},
    {"Exit", "", "Exit", "実行中のスクリプトファイルを終了します。",
     "Ends the running script file."},
    {"Express", "EXP", "Express expression", "式を計算し、結果を 16 進数で表示します。",
     "Evaluates an expression and shows the result in hexadecimal."},
    {"File", "", "File source-file-in-double-quotes",
     "ソースファイルの内容をソースウィンドウに表示します。",
     "Shows the contents of a source file in the source window."},
    {"Fill", "F", "Fill start-address, end-address, data",
     "プログラムメモリの範囲をデータで埋めます。",
     "Fills a range of program memory with the data."},
    {"FillNibble", "FI", "FillNibble start-address, end-address, data",
     "データメモリの範囲をデータで埋めます。", "Fills a range of data memory with the data."},
    {"Go", "G", "Go [ start-address ] [, break-address [ :pass-count ] ]",
     "プログラムを実行します。ブレークアドレスを指定すると、\n"
     "そのアドレスをパスカウント回通過したときに停止します。",
     "Runs the program. With a break address, the program stops\nwhen it has passed that address "
     "pass-count times."},
    {"GoBreak", "GB", "GoBreak [ start-address ]",
     "現在のブレークモードのブレークポイントを有効にしてプログラムを実行します。",
     "Runs the program with the breakpoints of the present break mode."},
    {"HardwareBreak", "HB",
     "HardwareBreak [ { A1 | A2 }, address[:pass-count] | { T | H | L }[:pass-count] | "
     "{ AND | OR | SEQ }, event [, event [, event ] ] | MODE, flags [, timer [, source [, count "
     "] ] ] ]\n\tHardwareBreakArea { A1 | A2 }, start-address, end-address[:pass-count]",
     "ハードウェアブレークイベントを表示または設定します。",
     "Shows or sets the hardware break events."},
    {"Help", "H", "Help [ command-name ]",
     "コマンドの一覧、またはコマンドの入力形式と概要を表示します。",
     "Lists the commands, or shows the syntax and overview of a command."},
    {"Load", "I", "Load file-name[ .hex | .hel | .heu | .sym ]",
     "プログラム（HEX ファイル）とシンボルファイルをロードします。\n"
     "拡張子を省略すると、HEX ファイルと同名のシンボルファイルをロードします。",
     "Loads a program (hex file) and a symbol file.\nWithout an extension, the hex file and the "
     "symbol file of the same name are loaded."},
    {"LogOff", "", "LogOff", "ログファイルへの出力を終了します。",
     "Ends the output to the log file."},
    {"LogOn", "", "LogOn [ file-name [ .extension ] ]", "出力をログファイルに記録し始めます。",
     "Starts recording the output in a log file."},
    {"Move", "M", "Move start-address, end-address, destination-address",
     "プログラムメモリの範囲を転送先アドレスにコピーします。",
     "Copies a range of program memory to the destination address."},
    {"MoveNibble", "MI", "MoveNibble start-address, end-address, destination-address",
     "データメモリの範囲を転送先アドレスにコピーします。",
     "Copies a range of data memory to the destination address."},
    {"MeasurementPoint", "MP",
     "MeasurementPoint [ { START | END }, address | MODE, number | SOURCE, { TIME | CYCLE } | "
     "SHOW ]",
     "実行時間測定の設定を表示または変更します。",
     "Shows or changes the settings of the execution time measurement."},
    {"OverStep", "TM", "OverStep [ count ]",
     "サブルーチン呼び出しを 1 ステップとして、ソース行単位でステップ実行します。",
     "Steps by source line, taking a subroutine call as one step."},
    {"OverStepInstruction", "", "OverStepInstruction [ count ]",
     "サブルーチン呼び出しを 1 ステップとして、命令単位でステップ実行します。",
     "Steps by instruction, taking a subroutine call as one step."},
    {"Path", "", "Path [ search-path [; search-path ... ] ]",
     "ソースファイルの検索パスを表示または設定します。",
     "Shows or sets the search path of source files."},
    {"Pause", "", "Pause message-in-double-quotes",
     "メッセージを表示し、ユーザーの応答を待ちます。",
     "Shows a message and waits for the user's answer."},
    {"Quit", "", "Quit", "確認のうえデバッガを終了します。",
     "Ends the debugger after confirmation."},
    {"Radix", "", "Radix [ { 2 | 8 | 10 | 16 ]", "データ値と式の既定の基数を表示または設定します。",
     "Shows or sets the default radix of data values and expressions."},
    {"Register", "X", "Register [ register-name [, data ] ]",
     "レジスタの内容を表示または変更します。", "Shows or changes the contents of the registers."},
    {"Reset", "Z", "Reset", "ターゲット MCU をリセットします。", "Resets the target MCU."},
    {"Return", "", "Return", "現在のサブルーチンから戻るまで実行し、ソース行の先頭で停止します。",
     "Runs until the present subroutine returns and stops at the start of a source line."},
    {"ReturnInstruction", "", "ReturnInstruction", "現在のサブルーチンから戻るまで実行します。",
     "Runs until the present subroutine returns."},
    {"Script", "", "Script script-file-name", "スクリプトファイルを実行します。",
     "Runs a script file."},
    {"Set", "S", "Set start-address [, data [, ... ] ]",
     "プログラムメモリの内容を変更します。データを省略すると対話形式になります。\n"
     "\".\" で終了、\"-\" で前のアドレスに戻ります。",
     "Changes the contents of program memory. Without data, asks for each address.\n\".\" ends the "
     "input, \"-\" goes back to the previous address."},
    {"SetNibble", "SI", "SetNibble start-address [, data [, ... ] ]",
     "データメモリの内容を変更します。データを省略すると対話形式になります。\n"
     "\".\" で終了、\"-\" で前のアドレスに戻ります。",
     "Changes the contents of data memory. Without data, asks for each address.\n\".\" ends the "
     "input, \"-\" goes back to the previous address."},
    {"Sleep", "", "Sleep seconds", "指定した秒数だけ待ちます。",
     "Waits the given number of seconds."},
    {"SoftwareBreak", "SB", "SoftwareBreak [ address ]",
     "ソフトウェアブレークポイントを設定します。アドレスを省略すると一覧を表示します。",
     "Sets a software breakpoint. Without an address, lists the breakpoints."},
    {"SoftwareBreakClear", "SBC", "SoftwareBreakClear address",
     "ソフトウェアブレークポイントを削除します。", "Removes a software breakpoint."},
    {"SoftwareBreakClearAll", "SBCA", "SoftwareBreakClearAll",
     "すべてのソフトウェアブレークポイントを削除します。", "Removes all software breakpoints."},
    {"SoftwareBreakDisable", "SBD", "SoftwareBreakDisable address",
     "ソフトウェアブレークポイントを無効にします。", "Disables a software breakpoint."},
    {"SoftwareBreakDisableAll", "SBDA", "SoftwareBreakDisableAll",
     "すべてのソフトウェアブレークポイントを無効にします。", "Disables all software breakpoints."},
    {"SoftwareBreakEnable", "SBE", "SoftwareBreakEnable address",
     "ソフトウェアブレークポイントを有効にします。", "Enables a software breakpoint."},
    {"SoftwareBreakEnableAll", "SBEA", "SoftwareBreakEnableAll",
     "すべてのソフトウェアブレークポイントを有効にします。", "Enables all software breakpoints."},
    {"Status", "", "Status", "ターゲットが実行中か停止中かを表示します。",
     "Shows whether the target runs or is stopped."},
    {"Step", "T", "Step [ count ]", "ソース行単位でステップ実行します。", "Steps by source line."},
    {"StepInstruction", "", "StepInstruction [ count ]", "命令単位でステップ実行します。",
     "Steps by instruction."},
    {"Stop", "", "Stop", "実行中のプログラムを停止します。", "Stops the running program."},
    {"Time", "MTD", "Time [ { ON | OFF } ]", "停止時の実行時間表示を表示または切り替えます。",
     "Shows or switches the display of the execution time at a stop."},
    {"TraceData", "RD", "TraceData [ start-cycle ][, end-cycle]",
     "トレースメモリの内容をバスデータとして表示します。",
     "Shows the contents of the trace memory as bus data."},
    {"TraceList", "RL", "TraceList [ start-cycle ][, end-cycle]",
     "トレースメモリの内容を逆アセンブルして表示します。",
     "Shows the contents of the trace memory disassembled."},
    {"QD", "", "TraceData [ start-cycle ][, end-cycle]", "TraceData と同じです。",
     "The same as TraceData."},
    {"QL", "", "TraceList [ start-cycle ][, end-cycle]", "TraceList と同じです。",
     "The same as TraceList."},
    {"TracePoint", "RP",
     "TracePoint [ { A1 | A2 }, address[:pass-count] | { T | H | L }[:pass-count] | "
     "{ AND | OR | SEQ }, event [, event [, event ] ] | MODE, range [, timer [, source [, count "
     "] ] ] ]\n\tTracePointArea { A1 | A2 }, start-address, end-address[:pass-count]",
     "トレースイベントを表示または設定します。", "Shows or sets the trace events."},
    {"TraceRange", "RR", "TraceRange", "トレースメモリの範囲を表示します。",
     "Shows the range of the trace memory."},
    {"UnAlias", "", "UnAlias alias-name", "別名を削除します。", "Removes an alias."},
    {"UnAliasAll", "", "UnAliasAll", "すべての別名を削除します。", "Removes all aliases."},
    {"Upload", "O", "Upload start-address, end-address, file-name",
     "プログラムメモリの範囲を HEX ファイルに保存します。",
     "Saves a range of program memory as a hex file."},
    {"Version", "VER", "Version", "バージョン情報を表示します。", "Shows the version information."},
    {"Wait", "", "Wait", "ターゲットが停止するまで待ちます。", "Waits until the target stops."},
}};

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void printHelpList(CommandSession& session) {
    for (std::size_t i = 0; i < kHelp.size(); ++i) {
        std::string label(kHelp[i].name);
        if (!kHelp[i].abbreviation.empty()) {
            label += " (";
            label += kHelp[i].abbreviation;
            label += ')';
        }
        if (i % 2 == 0) session.print("\n");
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

bool printHelpEntry(CommandSession& session, std::string_view name) {
    std::string wanted(name);
    if (const CommandEntry* entry = session.aliases().FindAlias(lower(name))) wanted = entry->name;
    for (const HelpEntry& help : kHelp) {
        if (equalNoCase(help.name, wanted) ||
            (!help.abbreviation.empty() && equalNoCase(help.abbreviation, wanted))) {
            const bool japanese = messageLanguage() == Language::Japanese;
            const std::string_view overview = japanese ? help.overview : help.englishOverview;
            session.print(japanese ? "[入力形式]\n\t%.*s\n[概要]\n%.*s\n"
                                   : "[Syntax]\n\t%.*s\n[Overview]\n%.*s\n",
                          int(help.syntax.size()), help.syntax.data(), int(overview.size()),
                          overview.data());
            return true;
        }
    }
    return CommandSession::fail(1201);
}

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

bool cmdHelp(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(1200);
    if (count == 2 && session.arg(1) == nullptr) return CommandSession::fail(1200);
    if (count == 1) {
        printHelpList(session);
        return true;
    }
    return printHelpEntry(session, session.arg(1));
}

bool cmdRadix(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(1200);
    Document& doc = session.doc();
    if (count == 1) {
        session.print("RADIX:  %ld\n", static_cast<long>(doc.ChangeRadix(0)));
        return true;
    }
    uint32_t radix = 0;
    if (!session.evalCount(session.arg(1), radix)) return false;
    if (radix != 2 && radix != 8 && radix != 10 && radix != 16) return CommandSession::fail(1200);
    doc.ChangeRadix(radix);
    return true;
}

bool cmdExpress(CommandSession& session) {
    if (session.argCount() != 2 || session.arg(1) == nullptr) return CommandSession::fail(1200);
    uint32_t value = 0;
    Document& doc = session.doc();
    if (doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_LABEL, &value) != 1 &&
        doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_RAM, &value) != 1)
        return false;
    session.print("%lXH\n", static_cast<unsigned long>(value));
    return true;
}

// The expression is evaluated as `express` does (labels, then data addresses), so that what
// `express` shows is what `assert` tests.
bool cmdAssert(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count < 2 || count > 3 || session.arg(1) == nullptr) return CommandSession::fail(1200);
    std::string message;
    if (count == 3) {
        const char* text = session.arg(2);
        if (text == nullptr || text[0] != '"') return CommandSession::fail(1200);
        message = detail::unquote(text);
    }
    uint32_t value = 0;
    Document& doc = session.doc();
    if (doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_LABEL, &value) != 1 &&
        doc.EvalExpression(session.arg(1), 0, EXP_CONTEXT_RAM, &value) != 1)
        return false;
    if (value != 0) return true;
    doc.SetErrorText(kErrAssertion, count == 3 ? std::string_view(message)
                                               : std::string_view(session.arg(1)));
    return false;
}

bool cmdVersion(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(1200);
    const char* text = nullptr;
    if (IN1_Get_Version_info(&text) != 1) return false;
    session.print("%s\n", text != nullptr ? text : "");
    return true;
}

bool cmdPath(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(1200);
    if (count == 1) {
        const char* path = nullptr;
        LOAD_GetSearchPath(&path);
        session.print("SEARCH PATH:  %s\n", path != nullptr ? path : "");
        return true;
    }
    const char* list = session.arg(1);
    if (list == nullptr) return CommandSession::fail(1200);
    const int32_t before = xdb_err;
    if (LOAD_SetSearchPath(list) != 1) {
        // A malformed list leaves no code of its own.
        if (xdb_err == before) xdb_err = 1200;
        return false;
    }
    platform::settings().writeString("INIT", "PATH", list);
    session.doc().Broadcast(kUpdateSearchPath);
    return true;
}

bool cmdCd(CommandSession& session) {
    const std::size_t count = session.argCount();
    if (count > 2) return CommandSession::fail(1200);
    if (count == 2) {
        if (session.arg(1) == nullptr) return CommandSession::fail(1200);
        // The argument as typed; a failed change is not reported.
        [[maybe_unused]] const int changed = ::chdir(session.arg(1));
    }
    std::array<char, kMaxDirectory + 1> directory{};
    if (::getcwd(directory.data(), kMaxDirectory) == nullptr) directory[0] = '\0';
    session.print("%s\n", directory.data());
    return true;
}

namespace {

// The name under which the loaded symbols know the source file at path (a file the
// search path resolves to the same file), else path itself.
std::string loadedSourceName(const std::string& path) {
    const detail::ErrorKeeper keep;  // a source that cannot be found is no failure here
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
    if (session.argCount() != 2 || session.arg(1) == nullptr) return CommandSession::fail(1200);
    const std::string name = detail::unquote(session.arg(1));
    const char* full = LOAD_GetFullPath(name.c_str());
    if (full == nullptr) return false;
    const std::string path(full);
    SourceViewRequest& request = session.doc().sourceViewRequest();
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
    if (session.argCount() != 1) return CommandSession::fail(1200);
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
    if (!session.passGate()) return false;
    if (session.argCount() != 1) return CommandSession::fail(1200);
    session.print("Do you really want to exit ? (y/n) -> ");
    const auto answer = detail::askLine(session);
    if (!answer) {
        session.print("\n");  // cancelled: like any answer but yes
        return true;
    }
    if (*answer == "y" || *answer == "Y") {
        session.doc().Broadcast(kUpdateQuitting);
        session.requestQuit();
    }
    return true;
}

bool cmdBit(CommandSession& session) {
    if (!session.passGate()) return false;
    const std::size_t count = session.argCount();
    if (count < 2 || count > 3 || session.arg(1) == nullptr) return CommandSession::fail(1200);
    int32_t bit = 0;
    int32_t address = 0;
    if (LOAD_BitToVal(session.arg(1), &bit, &address) != 1) return false;
    if (bit < 0 || bit > 3) return CommandSession::fail(IN_ERR_CHECK_BIT);
    Document& doc = session.doc();

    uint32_t value = 0;
    if (count == 3) {
        if (!session.evalValue(session.arg(2), value)) return false;
    } else {
        uint8_t nibble = 0;
        if (doc.GetRam(address, 1, &nibble) != 1) return false;
        session.print("B ZXY\n");
        session.print("%d,%03X  %d   ", static_cast<int>(bit), static_cast<unsigned>(address),
                      (nibble >> bit) & 1);
        bool answered = false;
        readBitAnswer(session, value, answered);
        if (!answered) return true;
    }
    if (value > 1) return CommandSession::fail(IN_ERR_DATA);

    uint8_t nibble = 0;
    if (doc.GetRam(address, 1, &nibble) != 1) return false;
    const auto mask = static_cast<uint8_t>(1u << bit);
    nibble = static_cast<uint8_t>(value != 0 ? (nibble | mask) : (nibble & ~mask)) & 0xF;
    if (doc.PutRam(address, 1, &nibble) != 1) detail::showCurrentError(session);
    return true;
}

}  // namespace korvo::command
