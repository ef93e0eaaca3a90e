// Register and indirect references through the engine's own exports, over the
// real link library against the scripted fake emulator (Q90A20's RAM map).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <korvo/isa/mcudata.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include "exprtest.h"
#include "fakeemulator.h"
#include "symbols/mcurecord.h"

namespace {

using korvo::test::FakeEmulator;
using testing::ElementsAre;
using testing::IsEmpty;

// Each test starts with the Q90A20 record published, hex as the default radix and the serial link
// open to the fake emulator. TearDown closes the link first and then requires that no frame the
// emulator received differed from what the test expected.
class ExprWire : public testing::Test {
protected:
    void SetUp() override {
        korvo::mcudata::McuData data;
        ASSERT_TRUE(
            korvo::mcudata::readMcuDataFile(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT", data)
                .ok());
        korvo::engine::mcuRecordStore().publish(std::move(data), "Q90A20", true);
        korvo::engine::expr::evaluator().setTargetSource(nullptr);
        // With radix 16, the bare "10" in "[10].w" is address 0x10, the nibble pair named in the
        // first test.
        EXP_Change_RADIX(16);
        ASSERT_TRUE(emu.ok()) << emu.error();
        ASSERT_EQ(COM_Open(11, emu.serial().c_str(), 1), 1) << COM_GetLastError();
        // Cleared so that each test's checks of xdb_err see only its own failures.
        xdb_err = 0;
    }
    void TearDown() override {
        COM_Close();
        EXPECT_THAT(emu.mismatches(), IsEmpty());
    }

    FakeEmulator emu{std::string(FakeEmulator::kDefaultSerial), {"04"}};
    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost hostInstalled{host};
};

TEST_F(ExprWire, RegistersAndMemoryAreReadFromTheEmulator) {
    emu.expect("(2602)", "(07)");       // A
    emu.expect("(40010002)", "(03A)");  // nibbles at 0x10 and 0x11
    uint32_t result = 0;
    ASSERT_EQ(EXP_Eval("%a*0x100+[10].w", 0, EXP_CONTEXT_SYMBOL, &result), 1) << xdb_err;
    // 0x7A3 = 0x07 * 0x100 + 0xA3, so the word read from the reply "(03A)" is 0xA3, with the
    // nibble at 0x11 as its high nibble.
    EXPECT_EQ(result, 0x7A3u);
    EXPECT_TRUE(emu.waitIdle());
}

TEST_F(ExprWire, FailedReadsPassTheirCodesOn) {
    uint32_t result = 0;
    EXPECT_EQ(EXP_Eval("[0x1000]", 0, EXP_CONTEXT_SYMBOL, &result), 0);  // above the RAM
    EXPECT_EQ(xdb_err, IN_ERR_ADDRESS);
    // The address is refused before anything is sent: the emulator sees no frame at all.
    EXPECT_THAT(emu.frames(), IsEmpty());
}

}  // namespace
