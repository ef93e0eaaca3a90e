// libFuzzer target for the line assembler's lexer and line translation: every input line is
// lexed to its end and translated at a few addresses against Q90A20's table, with an environment
// that knows a handful of names and accepts every definition.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <korvo/asmcore/lexer.h>
#include <korvo/asmcore/lineassembler.h>
#include <korvo/isa/mcudata.h>

namespace {

using namespace korvo::asmcore;

class Environment final : public AsmEnvironment {
public:
    bool ramSymbol(std::string_view name, Operand& out) override {
        if (name != "NIB") return false;
        out = {0x12, 2, kKindBit};
        return true;
    }
    int32_t evaluateOperand(std::string_view text, int32_t& value) override {
        value = static_cast<int32_t>(text.size() * 7);
        return text.size() % 5 == 0 ? EXP_ERR_NO_SYMBOL : kOk;
    }
    bool isLabelAt(std::string_view name, int32_t) override { return name == "loop"; }
    std::optional<int32_t> symbolValue(std::string_view name) override {
        if (name == "TEN") return 10;
        return std::nullopt;
    }
    bool labelOrSymbolExists(std::string_view name) override { return name == "TEN"; }
    int32_t defineLabel(std::string_view, int32_t) override { return kOk; }
    int32_t defineSymbol(std::string_view, int32_t) override { return kOk; }
    int32_t defineRamSymbol(int, std::string_view, int32_t, int32_t) override { return kOk; }
};

const korvo::mcudata::McuData& mcu() {
    static const korvo::mcudata::McuData data = [] {
        korvo::mcudata::McuData d;
        korvo::mcudata::readMcuDataFile(KORVO_DATA_DIR "/Q90A20.DAT", d);
        return d;
    }();
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's bytes, so reads past the line's end are caught.
    const std::string line(reinterpret_cast<const char*>(data), size);
    Lexer lexer(line, mcu());
    for (int i = 0; i < 4096; ++i) {
        const Token t = lexer.next();
        if (t.offset > line.size() || t.text.size() > line.size()) __builtin_trap();
        if (t.kind == TokenKind::End || t.kind == TokenKind::Error) break;
    }
    Environment env;
    for (uint32_t address : {0u, 0x1A0u, 0x7FFu}) {
        LineResult result;
        translateLine(line, address, mcu(), env, TranslateSteps{}, result);
        if (result.code.count < 0 || result.code.count > 2) __builtin_trap();
    }
    return 0;
}
