// Shared fixture of the wire tests: the engine over the real link library
// against the scripted fake emulator: a fresh engine (stopped, software break
// mode) with Q90A20's limits.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include "core/engine.h"
#include "fakeemulator.h"
#include "targetfixture.h"

namespace korvo::test {

class WireTest : public testing::Test {
protected:
    // blockCodes: the codes whose frames the fake parses as block transfers.
    explicit WireTest(std::set<std::string> blockCodes = {"04", "0B"})
        : emu(std::string(FakeEmulator::kDefaultSerial), std::move(blockCodes)) {}

    void SetUp() override {
        engine::freshEngineForTests();
        ASSERT_TRUE(loadMcu("Q90A20"));
        ASSERT_TRUE(emu.ok()) << emu.error();
        ASSERT_EQ(COM_Open(11, emu.serial().c_str(), 1), 1) << COM_GetLastError();
    }
    void TearDown() override {
        COM_Close();
        EXPECT_THAT(emu.mismatches(), testing::IsEmpty());
    }
    // The frames the fake received, as sent.
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (const auto& f : emu.frames()) out.push_back(f.bytes);
        return out;
    }

    FakeEmulator emu;
    platform::ScriptedHost host;
    platform::ScopedHost hostInstalled{host};
};

}  // namespace korvo::test
