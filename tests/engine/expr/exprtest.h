// Shared pieces of the expression evaluator tests: a register and data memory
// source standing in for the target, and a table-driven check of EXP_Eval.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <korvoeng/expr.h>
#include <korvoeng/types.h>

#include "expr/evaluator.h"
#include "expr/targetsource.h"

namespace exprtest {

// Registers and 4096 nibbles of RAM; counts the reads; can be told to fail
// with a code as the engine's exports do.
class FakeTarget : public korvo::engine::expr::TargetSource {
public:
    std::array<uint32_t, 16> registers{};
    std::array<uint8_t, 4096> ram{};
    int32_t failCode = 0;
    std::vector<int32_t> registerReads;
    std::vector<std::pair<uint32_t, std::size_t>> ramReads;  // address, count

    bool readRegister(int32_t number, uint32_t& value) override {
        registerReads.push_back(number);
        if (failCode != 0) {
            xdb_err = failCode;
            return false;
        }
        value = registers.at(static_cast<std::size_t>(number));
        return true;
    }

    bool readRam(uint32_t address, std::span<uint8_t> nibbles) override {
        ramReads.emplace_back(address, nibbles.size());
        if (failCode != 0 || address + nibbles.size() > ram.size()) {
            xdb_err = failCode != 0 ? failCode : 1400;
            return false;
        }
        for (std::size_t i = 0; i < nibbles.size(); ++i) nibbles[i] = ram[address + i];
        return true;
    }
};

// A fresh evaluator state for each test: empty macro table, radix 16, the
// fake target in place of the emulator.
class ExprTest : public testing::Test {
protected:
    void SetUp() override {
        EXP_Init();
        EXP_Change_RADIX(16);
        korvo::engine::expr::evaluator().setTargetSource(&target);
        xdb_err = 0;
    }
    void TearDown() override { korvo::engine::expr::evaluator().setTargetSource(nullptr); }

    FakeTarget target;
};

struct Case {
    const char* text;
    uint32_t radix;               // 0: the default (16)
    uint32_t value;               // expected when error == 0
    int32_t error;                // 0: success
    const char* param = nullptr;  // expected xdb_err_info[0].text, when given
};

// Evaluates each case in the value context and checks value or error code.
inline void checkCases(const std::vector<Case>& cases, int32_t context = EXP_CONTEXT_SYMBOL) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" radix " << c.radix);
        xdb_err = 0;
        xdb_err_info[0].text[0] = '\0';
        uint32_t result = 0xDEADBEEF;
        const int32_t ok = EXP_Eval(c.text, c.radix, context, &result);
        if (c.error == 0) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(result, c.value);
            EXPECT_EQ(xdb_err, 0);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(xdb_err, c.error);
            if (c.param != nullptr) {
                EXPECT_STREQ(xdb_err_info[0].text, c.param);
            }
        }
        EXPECT_EQ(EXP_Change_RADIX(0), 16u) << "the default radix is restored";
    }
}

}  // namespace exprtest
