// Shared set-up of the assembler tests: a shipped MCU file in the engine's record, empty symbol
// tables, and helpers around ASM_TranslateAsm and ASM_TranslateUnAsm.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korvo/isa/mcudata.h>
#include <korvoeng/asm.h>
#include <korvoeng/symbols.h>

#include "symbols/mcurecord.h"

namespace korvo::test {

inline std::string dataFile(const std::string& name) { return std::string(KORVO_DATA_DIR) + "/" + name; }

inline korvo::mcudata::McuData readMcu(const std::string& name) {
    korvo::mcudata::McuData data;
    const auto r = korvo::mcudata::readMcuDataFile(dataFile(name + ".DAT"), data);
    EXPECT_TRUE(r.ok()) << r.reason;
    return data;
}

// Puts data/<name>.DAT into the engine's record and forgets all symbols.
inline void useMcu(const std::string& name) {
    korvo::engine::mcuRecordStore().publish(readMcu(name), name, true);
    LOAD_Inval();
    xdb_err = 0;
}

struct Assembled {
    int32_t result = 0;
    int32_t error = 0;
    std::vector<uint16_t> words;
};

inline Assembled assemble(const std::string& line, int32_t address = 0) {
    Assembled out;
    uint16_t words[ASM_MAX_WORDS] = {};
    int32_t count = -1;
    xdb_err = 0;
    out.result = ASM_TranslateAsm(address, line.c_str(), words, &count);
    out.error = xdb_err;
    if (out.result == 1) out.words.assign(words, words + count);
    return out;
}

struct Disassembled {
    std::string address, object, text;
    int32_t next = 0;
};

inline Disassembled disassemble(int32_t address, std::vector<uint16_t> words) {
    Disassembled out;
    const char* a = nullptr;
    const char* o = nullptr;
    const char* t = nullptr;
    out.next = address;
    EXPECT_EQ(ASM_TranslateUnAsm(&out.next, words.data(), static_cast<int32_t>(words.size()), &a, &o, &t), 1);
    out.address = a;
    out.object = o;
    out.text = t;
    return out;
}

}  // namespace korvo::test
