// korvo-demo: a short tour of the engine against an emulator (q90ice by
// default): connect, identify, load the MCU data and the demo program with its
// symbols, run to a breakpoint, step and show registers, memory and source
// lines. It is the run command's stand-in until the console debugger exists.
//
//   korvo-demo [SERIAL]          the tour (default serial SIM0001)
//   korvo-demo --probe SERIAL    exit 0 when an emulator with SERIAL is present
#include <korvoeng/korvoeng.h>
#include <korvoeng/asm.h>
#include <korvoeng/breakpoints.h>
#include <korvoeng/connection.h>
#include <korvoeng/debugdata.h>
#include <korvoeng/execution.h>
#include <korvoeng/mcuinfo.h>
#include <korvoeng/memory.h>
#include <korvoeng/symbols.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "korvo/platform/system.h"
#include "korvo/platform/vusb.h"

namespace {

// Upper-cases a copy byte by byte. The cast to unsigned char keeps std::toupper defined for bytes
// above 127.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Matches the serial case-insensitively as a substring of each enumerated device's last path
// component, so "sim0001" matches a name containing "SIM0001".
bool emulatorPresent(const std::string& serial) {
    for (const std::string& path : korvo::platform::vusb::enumerateDevices()) {
        // rfind gives npos for a path without a slash, and npos + 1 wraps to 0, so the whole path
        // is used.
        const std::string name = path.substr(path.rfind('/') + 1);
        if (upper(name).find(upper(serial)) != std::string::npos) return true;
    }
    return false;
}

// Prints xdb_err, and ": " with xdb_err_info[0].text only when that text is non-empty. It then
// closes the link and returns exit status 1, so callers can write return fail(...).
int fail(const char* what) {
    std::fprintf(stderr, "korvo-demo: %s failed (error %d%s%s)\n", what, xdb_err,
                 xdb_err_info[0].text[0] ? ": " : "", xdb_err_info[0].text);
    IN1_Dis_Connect();
    return 1;
}

// Parses digits hex characters starting at pos. It returns -1 when the line is too short or a
// character is not a hex digit. Example: "1F" gives 1*16 + 15 = 31.
int hexValue(const std::string& line, std::size_t pos, std::size_t digits) {
    if (pos + digits > line.size()) return -1;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = line[pos + i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                           : std::toupper(c) - 'A' + 10);
    }
    return value;
}

// Reads the byte layout of q90asm's Intel HEX output: bits 0-7 of word A at A,
// bit 8 in bit 0 of the byte at 0x1000 + A. Returns the words (0 where none).
bool readProgram(const std::string& path, std::size_t romWords, std::vector<uint16_t>& words) {
    std::ifstream in(path);
    if (!in) return false;
    // Words start at 0, so ROM words that no record touches stay 0, and the vector always holds
    // romWords entries.
    words.assign(romWords, 0);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] != ':') continue;
        // Record fields are the count at column 1, the address at 3, the type at 7 and data bytes
        // from 9. Type 1 stops reading, and other non-data types are skipped.
        const int count = hexValue(line, 1, 2), address = hexValue(line, 3, 4),
                  type = hexValue(line, 7, 2);
        if (count < 0 || address < 0 || type < 0) return false;
        if (type == 1) break;
        if (type != 0) continue;
        for (int i = 0; i < count; ++i) {
            const int byte = hexValue(line, 9 + 2 * static_cast<std::size_t>(i), 2);
            if (byte < 0) return false;
            const std::size_t a = static_cast<std::size_t>(address + i);
            // The low byte and bit 8 arrive in separate records in either order, so each write
            // keeps the other part. Example: byte 0x3A at 5, then 0x01 at 0x1005, gives word 5 =
            // 0x13A. Bytes outside both ranges are dropped.
            if (a < romWords) words[a] = static_cast<uint16_t>((words[a] & 0x100) | byte);
            else if (a >= 0x1000 && a - 0x1000 < romWords)
                words[a - 0x1000] = static_cast<uint16_t>((words[a - 0x1000] & 0xFF) | ((byte & 1) << 8));
        }
    }
    return true;
}

void showRegisters() {
    // Each register is printed at the width its Register entry gives. Nothing is printed when the
    // read fails.
    int32_t values[KORVO_MAIN_REGISTERS] = {};
    if (!IN1_Get_all_reg(values)) return;
    std::printf("  ");
    for (int i = 0; i < KORVO_MAIN_REGISTERS; ++i)
        std::printf("%s=%0*X ", Register[i].name, static_cast<int>(Register[i].digits), values[i]);
    std::printf("\n");
}

void showPlace(int32_t pc) {
    int32_t address = pc;
    const char *addressText = nullptr, *objectText = nullptr, *text = nullptr;
    int32_t line = 0;
    const char* file = nullptr;
    std::string where;
    // The file:line column is filled only when the symbol data maps pc to a file. The address that
    // ASM_MakeUnAsm advances is discarded.
    if (LOAD_NearAddrToLine(pc, &line, &file) && file) where = std::string(file) + ":" + std::to_string(line);
    if (ASM_MakeUnAsm(&address, &addressText, &objectText, &text))
        std::printf("  %s  %-6s %-24s %s\n", addressText, objectText, text, where.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // In probe mode, exit status 0 means a matching device was enumerated. No connection is
    // opened.
    if (argc == 3 && std::string(argv[1]) == "--probe") return emulatorPresent(argv[2]) ? 0 : 1;
    const std::string serial = argc > 1 ? argv[1] : "SIM0001";
    const std::string mcu = "Q90A20";

    // The MCU information files are found through Q90DAT unless it is set already.
    if (!std::getenv("Q90DAT")) {
        const std::string dat = korvo::platform::findDataFile(mcu + ".DAT");
        // Sets Q90DAT to the directory of the found file, and leaves it unset when no file is
        // found.
        if (!dat.empty()) setenv("Q90DAT", dat.substr(0, dat.rfind('/')).c_str(), 1);
    }

    std::printf("Connecting to the emulator %s ...\n", serial.c_str());
    // 298 is IN1_KIND_USB, so the serial selects which emulator to open.
    if (!IN1_Init(298, serial.c_str(), 1)) return fail("IN1_Init");
    const char* version = nullptr;
    if (IN1_Get_Version_info(&version)) std::printf("%s\n", version);

    // LOAD_Dat takes writable buffers. Copying at most 79 characters into the zeroed array keeps
    // the terminating NUL.
    char name[80] = {};
    char info[80] = {};
    mcu.copy(name, sizeof name - 1);
    if (!LOAD_Dat(name, info)) return fail("LOAD_Dat");
    IN2_SetDbgFileName(korvo::platform::findDataFile("q90.dbg").c_str(), mcu.c_str());
    if (!IN2_SetMcuDbgDat()) return fail("IN2_SetMcuDbgDat");
    std::printf("MCU %s: ROM 0x000-0x%03X, RAM up to 0x%03X\n", mcu.c_str(),
                LOAD_Get_McuInfo(200), LOAD_Get_McuInfo(204));

    const std::string hex = korvo::platform::findDataFile("examples/demo.hex");
    const std::string sym = korvo::platform::findDataFile("examples/demo.sym");
    std::vector<uint16_t> words;
    // The image size is the value of item 200 plus one, because the code treats item 200 as the
    // last ROM address.
    if (hex.empty() || !readProgram(hex, static_cast<std::size_t>(LOAD_Get_McuInfo(200)) + 1, words)) {
        std::fprintf(stderr, "korvo-demo: the demo program (examples/demo.hex) is missing\n");
        IN1_Dis_Connect();
        return 1;
    }
    // Writes the whole image from address 0, including words the file left at 0.
    if (!IN1_Put_Rom(0, static_cast<int32_t>(words.size()), words.data())) return fail("IN1_Put_Rom");
    LOAD_Init();
    if (sym.empty() || !LOAD_SymbolFile(sym.c_str(), nullptr, nullptr)) return fail("LOAD_SymbolFile");
    std::printf("Loaded %s and its symbols.\n\n", hex.c_str());

    int32_t target = 0;
    // The breakpoint address comes from the symbol table, so the symbols must be loaded first.
    if (!LOAD_SymToVal(0, "on_tick", &target)) return fail("LOAD_SymToVal(on_tick)");
    if (!IN1_Reset() || !IN1_Set_BP(target)) return fail("setting the breakpoint");
    std::printf("Breakpoint at on_tick (0x%04X); running from reset ...\n", target);
    if (!IN1_Gb_exe(0)) return fail("IN1_Gb_exe");
    int32_t state = KORVO_RUNNING;
    // Polls every 100 ms, at most 100 times, which gives the target about ten seconds before it is
    // stopped by force.
    for (int polls = 0; polls < 100 && state == KORVO_RUNNING; ++polls) {
        korvo::platform::sleepMs(100);
        if (!IN1_Check_run(&state)) return fail("IN1_Check_run");
    }
    if (state == KORVO_RUNNING) {
        IN1_Stop_exe();
        std::printf("The target did not reach the breakpoint; stopped it.\n");
    }
    int32_t pc = 0;
    // The read's result is not checked, so pc stays 0 if it fails.
    IN1_Get_PC(&pc);
    std::printf("Stopped at 0x%04X:\n", pc);
    showPlace(pc);
    showRegisters();
    std::printf("Stepping five instructions:\n");
    for (int i = 0; i < 5; ++i) {
        // Each single step returns the new pc, which showPlace then disassembles.
        if (!IN1_Step_exe(&pc, 1)) return fail("IN1_Step_exe");
        showPlace(pc);
    }
    showRegisters();
    uint8_t ram[16] = {};
    // Dumps the first 16 RAM bytes in unpadded hex, and is skipped silently when the read fails.
    if (IN1_Get_Ram(0, 16, ram)) {
        std::printf("  RAM 000:");
        for (uint8_t n : ram) std::printf(" %X", n);
        std::printf("\n");
    }
    // The results of clearing the breakpoint and disconnecting are ignored, so the exit status
    // stays 0.
    IN1_Reset_BP(target);
    IN1_Dis_Connect();
    std::printf("\nDisconnected.\n");
    return 0;
}
