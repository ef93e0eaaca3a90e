// libFuzzer target for the MCU information loader (LOAD_Dat) and the record's accessors. Each
// input is written as "FUZZ.DAT" in a private directory that is made the current directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <korvoeng/connection.h>
#include <korvoeng/mcuinfo.h>

#include "symbols/mcurecord.h"

// The loader runs without an emulator: the program names the MCU (service 299 answers 1).
namespace korvo::engine {
int32_t serviceInfo(int32_t) {
    return 1;
}
int32_t identifyMcu(char*, char*) {
    return 1;
}
}  // namespace korvo::engine

namespace {

void enterWorkDirectory() {
    static bool done = false;
    if (done) return;
    const std::string dir = "/tmp/korvo-fuzz-mcudat-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    if (chdir(dir.c_str()) != 0) std::abort();
    unsetenv("Q90DAT");
    done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterWorkDirectory();
    std::FILE* f = std::fopen("FUZZ.DAT", "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    char name[16] = "FUZZ";
    char info[16] = {};
    LOAD_Dat(name, info);
    for (int32_t index = 199; index <= 216; ++index) LOAD_Get_McuInfo(index);
    McuDatRecord* record = nullptr;
    LOAD_Get_DatPtr(&record);
    int32_t number = 0, digits = 0;
    for (const McuDatRegister& r : record->registers) {
        if (r.name == nullptr) break;
        LOAD_StrToReg(r.name, &number, &digits);
        korvo::engine::findRegister(r.number);
    }
    for (const char* n : {"PC", "z", "E", "SP", "Q"}) LOAD_StrToReg(n, &number, &digits);
    for (uint32_t a : {0u, 0x3Fu, 0x13Fu, 0xFFFu}) korvo::engine::isRamAddress(a);
    return 0;
}
