// libFuzzer target for the expression evaluator. The first input byte picks
// the radix and the symbol context; the rest is the text, given to EXP_Eval
// and, when it starts with "%", to EXP_Eassign. A small symbol file with line
// tables is loaded once so that symbols and line references resolve; registers
// and data memory come from a fixed stand-in source.
//
// Checked on every input: the default radix is restored, a success leaves the
// error cell alone, and a failure reports one of the codes the evaluator and
// its lookups can give.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include <korvoeng/expr.h>
#include <korvoeng/memory.h>
#include <korvoeng/symbols.h>

#include "expr/evaluator.h"

// Fuzzed without MCU information: no name is an MCU name.
namespace korvo::symbols {
bool isMcuName(std::string_view) {
    return false;
}
}  // namespace korvo::symbols

// The target interface is not part of this target; the evaluator is given its
// own source below, so these are never reached.
namespace korvo::engine {
int32_t getRegister(int32_t, char*, int32_t*, int32_t*) {
    __builtin_trap();
}
int32_t getRam(int32_t, int32_t, uint8_t*) {
    __builtin_trap();
}
}  // namespace korvo::engine

namespace {

constexpr int32_t kReadFailure = 1406;

class StandInTarget final : public korvo::engine::expr::TargetSource {
public:
    bool readRegister(int32_t number, uint32_t& value) override {
        value = static_cast<uint32_t>(number) * 3 + 1;
        return true;
    }
    bool readRam(uint32_t address, std::span<uint8_t> nibbles) override {
        if (address >= 0x1000) {
            xdb_err = kReadFailure;
            return false;
        }
        for (std::size_t i = 0; i < nibbles.size(); ++i) nibbles[i] = (address + i) & 0xF;
        return true;
    }
};

constexpr std::string_view kProgram =
    "#TORQSQ90\n"
    "#FUNC 0001 main 0000 0100-0140\n"
    "#SOURCE 0001 main.c\n"
    "10 0100\n"
    "11 0102\n"
    "#SOURCE 0001 util.inc\n"
    "3 0110\n"
    "#LABEL\n"
    "main 0100\n"
    "ABC 0150\n"
    "#EQU\n"
    "COUNT 0012\n"
    "#SYMBOL\n"
    "FLAG 2 0123\n"
    "PORTA * 0045\n"
    "#END\n";

bool expectedFailure(int32_t code) {
    return (code >= 1300 && code <= 1314) || code == LOAD_ERR_NO_LINE || code == LOAD_ERR_NO_FILE ||
           code == LOAD_ERR_MEMORY || code == kReadFailure;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static StandInTarget target;
    korvo::engine::expr::evaluator().setTargetSource(&target);
    const std::string path = "/tmp/korvo-fuzz-expr-" + std::to_string(getpid()) + ".sym";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(kProgram.data(), 1, kProgram.size(), f);
        std::fclose(f);
    }
    const LoadSymProgress quiet{nullptr, nullptr, nullptr};
    LOAD_SymbolFile(path.c_str(), nullptr, &quiet);
    LOAD_SetNowSrc("main.c");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static constexpr std::array<uint32_t, 8> kRadixes{0, 2, 8, 10, 16, 1, 36, 0xFFFFFFFF};
    const uint32_t radix = kRadixes[data[0] & 7];
    const int32_t context = (data[0] >> 3) & 7;  // 0..3 and others that keep the context
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    EXP_Init();
    EXP_Change_RADIX(16);
    EXP_Eassign("%m=5", 0, 1);
    xdb_err = 0;
    uint32_t result = 0;
    if (EXP_Eval(text.c_str(), radix, context, &result) == 1) {
        if (xdb_err != 0) __builtin_trap();
    } else if (!expectedFailure(xdb_err)) {
        __builtin_trap();
    }
    if (EXP_Change_RADIX(0) != 16) __builtin_trap();

    if (!text.empty() && text[0] == '%') {
        const std::size_t before = korvo::engine::expr::evaluator().macros().size();
        xdb_err = 0;
        if (EXP_Eassign(text.c_str(), radix, context) == 1) {
            if (xdb_err != 0) __builtin_trap();
        } else {
            if (!expectedFailure(xdb_err)) __builtin_trap();
            if (korvo::engine::expr::evaluator().macros().size() != before) __builtin_trap();
        }
        if (EXP_Change_RADIX(0) != 16) __builtin_trap();
    }
    return 0;
}
