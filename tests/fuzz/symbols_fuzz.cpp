// libFuzzer target for the symbol file loader and the lazy line table reads.
// Each input is written to a file and loaded; a file that loads is then asked
// for every source file's lines, which reads the line tables back from it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <korvoeng/symbols.h>

// The loader is fuzzed without MCU information: no name is an MCU name.
namespace korvo::symbols {
bool isMcuName(std::string_view) { return false; }
}  // namespace korvo::symbols

namespace {

const std::string& inputPath() {
    static const std::string path = "/tmp/korvo-fuzz-symbols-" + std::to_string(getpid()) + ".sym";
    return path;
}

void exerciseQueries() {
    int32_t value = 0, line = 0, bit = 0;
    const char* file = nullptr;
    for (const char* name = LOAD_GetSRCname(LOAD_SRC_FIRST); name != nullptr;
         name = LOAD_GetSRCname(LOAD_SRC_NEXT)) {
        int32_t address = 0;
        LOAD_NearLineToAddr(name, 0, &address);  // the file's first block
        LOAD_AddrToLine(address, &line, &file);  // reads that block
        LOAD_LineToAddr(name, line, &value);
        LOAD_LineToAddr(name, line + 1, &value);
    }
    for (int32_t v : {0, 1, 0x100, 0x123}) {
        LOAD_ValToSym(0, v);
        LOAD_ValToSym(10, v);
        LOAD_ValToBit_L(8, v & 0xF);
        LOAD_ValToBit_L(10, v & 0xFF);
        LOAD_SetAddrScope(v);
    }
    LOAD_BitToVal("B", &bit, &value);
    LOAD_SymToVal(1, "A", &value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = inputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const LoadSymProgress quiet{nullptr, nullptr, nullptr};
    int32_t position = 0;
    if (LOAD_SymbolFile(path.c_str(), &position, &quiet) == 1) {
        exerciseQueries();
    } else if (position < 0 || static_cast<size_t>(position) > size) {
        __builtin_trap();  // the failure position lies inside the file
    } else if (LOAD_GetSRCname(LOAD_SRC_FIRST) != nullptr || LOAD_ChkSrcInfo() != 0) {
        __builtin_trap();  // a failed load leaves nothing behind
    }
    LOAD_Inval();
    return 0;
}
