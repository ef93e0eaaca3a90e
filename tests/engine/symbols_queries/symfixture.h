// A symbol file written by the tests: functions, several source files (one
// named twice in different case), sections of several objects (one from a
// library), labels, equates and every bit-symbol form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <korvoeng/symbols.h>

#include "sandbox.h"

namespace symtest {

inline constexpr std::string_view kProgramSym =
    "#TORQSQ90\n"
    "#FUNC 0001 main 0000 0100-0140\n"
    "#FUNC 0002 blink 0000 0140 0180\n"
    "#FUNC 0003 util 0007 0180-01C0\n"
    "#SOURCE 0001 main.c  ; the rest of this line is skipped\n"
    "10 0100\n"
    "11 0102\n"
    "12 0105\n"
    "14 0108\n"
    "#SOURCE 0001 common.inc\n"
    "3 0110\n"
    "4 0111\n"
    "#SOURCE 0002 Blink.c\n"
    "20 0140\r\n"
    "21 0141\r\n"
    "25 0150\r\n"
    "#SOURCE 0003 MAIN.C\n"
    "40 0180\n"
    "41 0184\n"
    "#SECTION INFO\n"
    "0001 CODE main.obj REL ROM 0100 0080 main.c\n"
    "0002 DATA MAIN.OBJ ABS RAM 0000 0010 Main.C\n"
    "0003 CODE blink.obj REL ROM 0180 0040 blink.c\n"
    "0004 LIBCODE lib.lib REL ROM 01C0 0020 lib.c (util.obj)\n"
    "#LABEL\n"
    "main 0100\n"
    "blink 0140\n"
    "loop 0112\n"
    "#EQU\n"
    "COUNT 0012\n"
    "LIMIT 0112\n"
    "ALIAS 0100\n"
    "ONLYEQU 0077\n"
    "#SYMBOL\n"
    "FLAG 2 0123\n"
    "PORTA * 0045\n"
    "NIB ** 0023\n"
    "#GLOBAL LABEL\n"
    "gstart 0180\n"
    "#GLOBAL SYMBOL\n"
    "GMAX 00ff\n"
    "#GLOBAL BIT PUBLIC\n"
    "GBIT 3 0210\n"
    "#CALL\n"
    "CREG * 0310\n"
    "#END\n";

inline std::string pathIn(std::string_view name) {
    return korvo::test::sandboxDirectory() + "/" + std::string(name);
}

inline std::string writeFile(std::string_view name, std::string_view content) {
    const std::string path = pathIn(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// Loads content from a file of the sandbox without any progress display.
inline int32_t loadText(std::string_view content, int32_t* failPosition = nullptr,
                        std::string_view name = "prog.sym") {
    const std::string path = writeFile(name, content);
    const LoadSymProgress quiet{nullptr, nullptr, nullptr};
    return LOAD_SymbolFile(path.c_str(), failPosition, &quiet);
}

}  // namespace symtest
