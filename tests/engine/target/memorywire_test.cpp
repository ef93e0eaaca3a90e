// Memory, register and code-download exports on the wire: the engine over the
// real link library against the scripted fake emulator, with Q90A20's limits
// (ROM 0x000-0x7FF; RAM rows 0x000-0x03F, 0x100-0x13F, 0x200-0x23F,
// 0x300-0x33F).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include "wirefixture.h"

namespace korvo::engine {
namespace {

using platform::HostCall;
using test::FakeEmulator;
using test::Reply;
using test::Request;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Records of a code download frame "(0B" records "." ")", escapes removed.
// (The fake parses "0B" as an ordinary frame here: it takes a bare "(0B)"
// announcement for the start of a block transfer.)
std::vector<std::vector<uint8_t>> downloadRecords(const std::string& frame) {
    // Walks a download frame after its three leading characters "(0B": each record is a
    // ten-character header, then its data bytes, then two closing characters, and the loop ends at
    // the "." that closes the block.
    std::vector<std::vector<uint8_t>> records;
    std::size_t pos = 3;
    while (pos < frame.size() && frame[pos] != '.') {
        // The header's last four characters, at offsets 6 to 9, hold the record's data length in
        // hex; "0003", for example, makes the inner loop collect three bytes.
        const auto length = std::stoul(frame.substr(pos + 6, 4), nullptr, 16);
        pos += 10;
        std::vector<uint8_t> data;
        while (data.size() < length) {
            auto b = static_cast<uint8_t>(frame[pos++]);
            // An 0x1B byte escapes the next one, which was sent raised by 0x40, so undoing the
            // escape consumes two frame characters for one data byte.
            if (b == 0x1B) b = static_cast<uint8_t>(frame[pos++] - 0x40);
            data.push_back(b);
        }
        pos += 2;
        records.push_back(std::move(data));
    }
    return records;
}

class MemoryWireTest : public test::WireTest {
protected:
    MemoryWireTest() : WireTest({"04"}) {}
};

TEST_F(MemoryWireTest, RomReadSendsAddressAndCountAsFourDigitFields) {
    // The request is "30" followed by the address 0x100 as "0100" and the count 3 as "0003"; the
    // reply is the status "0" followed by one three-digit field per word: 1FF, 0A5, 003.
    emu.expect("(3001000003)", "(01FF0A5003)");
    std::array<uint16_t, 3> words{};
    ASSERT_EQ(IN1_Get_Rom(0x100, 3, words.data()), 1);
    EXPECT_THAT(words, ElementsAre(0x1FF, 0x0A5, 0x003));
    EXPECT_THAT(emu.packets(), ElementsAre("(3001000003)"));
}

TEST_F(MemoryWireTest, RomReadFailures) {
    std::array<uint16_t, 600> words{};
    // Arguments are checked before anything is sent.
    EXPECT_EQ(IN1_Get_Rom(0x800, 1, words.data()), 0);
    EXPECT_EQ(xdb_err, 1400);
    EXPECT_EQ(IN1_Get_Rom(0, 518, words.data()), 0);
    EXPECT_EQ(xdb_err, 1429);
    EXPECT_TRUE(emu.packets().empty());

    xdb_err = 0;
    // The reply "(4)" makes the read return 0 while leaving xdb_err at the 0 set just above.
    emu.expect("(3000000001)", "(4)");  // refused: a success character, but no data
    EXPECT_EQ(IN1_Get_Rom(0, 1, words.data()), 0);
    EXPECT_EQ(xdb_err, 0);
    // Two words need six digits after the status, and "123" supplies only one word, so the read
    // fails with 1421; the next case shows a bare "(8)" failing with 1429.
    emu.expect("(3000000002)", "(0123)");  // one word short
    EXPECT_EQ(IN1_Get_Rom(0, 2, words.data()), 0);
    EXPECT_EQ(xdb_err, 1421);
    emu.expect("(3000000001)", "(8)");
    EXPECT_EQ(IN1_Get_Rom(0, 1, words.data()), 0);
    EXPECT_EQ(xdb_err, 1429);
}

TEST_F(MemoryWireTest, RamReadSplitsUnmappedRunsAndZeroesTheGap) {
    // 0x030-0x10F: mapped 0x030-0x03F, unmapped 0x040-0x0FF, mapped 0x100-0x10F.
    emu.expect("(40030010)", "(0123456789ABCDEF0)");
    emu.expect("(40100010)", "(0FEDCBA9876543210)");
    std::vector<uint8_t> nibbles(0xE0, 0xEE);
    ASSERT_EQ(IN1_Get_Ram(0x030, 0xE0, nibbles.data()), 1);
    // The reply digits "123456789ABCDEF0" land at indices 0 to 15, so index i holds (i + 1) & 0xF
    // and index 15 holds 0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(nibbles[i], (i + 1) & 0xF) << i;
    // The gap's 0xC0 nibbles occupy indices 16 to 0xCF and read as 0, although the buffer started
    // filled with 0xEE.
    for (int i = 16; i < 0xD0; ++i) ASSERT_EQ(nibbles[i], 0) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(nibbles[0xD0 + i], 15 - i) << i;
    EXPECT_EQ(frames().size(), 2u);
}

TEST_F(MemoryWireTest, RamReadOfMappedRangeIsOneCommandAndChecksItsReply) {
    emu.expect("(40000004)", "(0A5F0)");
    std::array<uint8_t, 4> nibbles{};
    ASSERT_EQ(IN1_Get_Ram_NC(0x000, 4, nibbles.data()), 1);
    EXPECT_THAT(nibbles, ElementsAre(0xA, 0x5, 0xF, 0x0));

    // Only a reply starting with "0" counts as success; the read of 0x340 that follows is one past
    // the last row (0x33F) and fails with 1400 before sending, which is why only two frames
    // arrive.
    emu.expect("(40000004)", "(3)");  // not "0"
    EXPECT_EQ(IN1_Get_Ram(0x000, 4, nibbles.data()), 0);
    EXPECT_EQ(IN1_Get_Ram(0x340, 1, nibbles.data()), 0);
    EXPECT_EQ(xdb_err, 1400);
    EXPECT_EQ(frames().size(), 2u);
}

TEST_F(MemoryWireTest, RomWriteIsOneFillPerWordAndKeepsWordsWrittenBeforeAFailure) {
    // Each word is its own "31" command: address "0100", count "0001", value "00A".
    emu.expect("(310100000100A)", "(0)");
    // The second word's fill gets "(8)", so IN1_Put_Rom stops and returns 0 with 1429; the first
    // word's fill is not undone.
    emu.expect("(3101010001155)", "(8)");
    const std::array<uint16_t, 3> words = {0x00A, 0x155, 0x1FF};
    EXPECT_EQ(IN1_Put_Rom(0x100, 3, words.data()), 0);
    EXPECT_EQ(xdb_err, 1429);
    EXPECT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 2u);  // the third word was not sent

    // A range running past the ROM or a word above 0x1FF sends nothing.
    EXPECT_EQ(IN1_Put_Rom(0x7FF, 2, words.data()), 0);
    EXPECT_EQ(xdb_err, 1400);
    const std::array<uint16_t, 1> wide = {0x200};
    EXPECT_EQ(IN1_Put_Rom(0, 1, wide.data()), 0);
    EXPECT_EQ(xdb_err, 1404);
    EXPECT_EQ(frames().size(), 2u);
}

TEST_F(MemoryWireTest, RamWriteChecksEveryAddressIsMappedFirst) {
    const std::array<uint8_t, 2> nibbles = {0x3, 0xC};
    // Every address is checked before the first write, so even 0x03F, which is mapped, is not
    // sent.
    EXPECT_EQ(IN1_Put_Ram(0x03F, 2, nibbles.data()), 0);  // 0x040 is unmapped
    EXPECT_EQ(xdb_err, 1406);
    EXPECT_TRUE(emu.packets().empty());

    // RAM writes go one nibble per "41" command: address "100", count "001", value "3".
    emu.expect("(411000013)", "(0)");
    emu.expect("(41101001C)", "(0)");
    EXPECT_EQ(IN1_Put_Ram(0x100, 2, nibbles.data()), 1);
}

TEST_F(MemoryWireTest, FillsAreOneCommandWithTheRangeCount) {
    // The fill sends the range as a count: 0x100-0x11F is 0x20 words, "0020", with the value
    // "0AB"; the RAM fill of 0x100-0x13F sends count "040" and value "F".
    emu.expect("(31010000200AB)", "(0)");
    EXPECT_EQ(IN1_Fill_Rom(0x100, 0x11F, 0xAB), 1);
    emu.expect("(41100040F)", "(0)");
    EXPECT_EQ(IN1_Fill_Ram(0x100, 0x13F, 0xF), 1);
    EXPECT_TRUE(emu.waitIdle());

    // Reversed ranges and unmapped RAM are refused before sending.
    EXPECT_EQ(IN1_Fill_Rom(0x11F, 0x100, 0), 0);
    EXPECT_EQ(xdb_err, 1400);
    EXPECT_EQ(IN1_Fill_Ram(0x030, 0x100, 0), 0);
    EXPECT_EQ(xdb_err, 1406);
    EXPECT_EQ(frames().size(), 2u);
}

TEST_F(MemoryWireTest, CopiesGoInPiecesOf1024) {
    // A copy that would end past the ROM is refused before sending.
    EXPECT_EQ(IN1_Move_Rom(0x000, 0x5DB, 0x300), 0);
    EXPECT_EQ(xdb_err, 1400);
    EXPECT_EQ(IN1_Move_Rom(0x010, 0x00F, 0x300), 0);  // reversed range
    EXPECT_EQ(xdb_err, 1400);
    EXPECT_TRUE(emu.packets().empty());

    // 1500 words downward: 1024 then 476, ascending.
    emu.expect("(32010004000000)", "(0)");
    emu.expect("(32050001DC0400)", "(0)");
    ASSERT_EQ(IN1_Move_Rom(0x100, 0x6DB, 0x000), 1);
    // Upward into an overlapping destination: the top piece first, so that
    // no source word is overwritten before it is copied.
    emu.expect("(32040001DC0500)", "(0)");
    emu.expect("(32000004000100)", "(0)");
    ASSERT_EQ(IN1_Move_Rom(0x000, 0x5DB, 0x100), 1);
    // RAM copies use three-digit fields.
    emu.expect("(42100040200)", "(0)");
    ASSERT_EQ(IN1_Move_Ram(0x100, 0x13F, 0x200), 1);
    // A failed piece ends the copy.
    emu.expect("(32010004000000)", "(8)");
    EXPECT_EQ(IN1_Move_Rom(0x100, 0x6DB, 0x000), 0);
    EXPECT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 6u);
}

TEST_F(MemoryWireTest, RegisterFieldsAndChecks) {
    // PC is written as "26", register number "00", and four digits "001F", and the register table
    // is updated as well.
    emu.expect("(2600001F)", "(0)");
    EXPECT_EQ(IN1_Put_PC(0x1F), 1);
    EXPECT_EQ(Register[0].value, 0x1F);
    emu.expect("(260C)", "(0A5)");
    int32_t value = 0, digits = 0;
    EXPECT_EQ(IN1_Get_reg(12, nullptr, &value, &digits), 1);
    EXPECT_EQ(value, 0xA5);
    EXPECT_EQ(digits, 2);
    emu.expect("(2609)", "(03)");
    char name[20] = {};
    EXPECT_EQ(IN1_Get_reg(9, name, &value, &digits), 1);
    EXPECT_STREQ(name, "SP");
    EXPECT_EQ(value, 3);
    // E is sent with two digits taken from the register table even though the caller passed 0.
    emu.expect("(260712)", "(0)");  // E: two digits
    EXPECT_EQ(IN1_Put_reg(7, 0x12, 0), 1);
    emu.expect("(2610FF)", "(0)");  // TM (file value 0): the caller's digits
    EXPECT_EQ(IN1_Put_reg(16, 0xFF, 2), 1);
    EXPECT_TRUE(emu.waitIdle());
    const auto sent = frames().size();

    struct Refused {
        int32_t number, value, code;
    } cases[] = {
        {9, 0, 1428},       // SP never
        {17, 1, 1428},      // TC: read-only in the register table
        {16, 0x100, 1408},  // TM above its maximum
        {1, 2, 1408},       // CY
        {2, 16, 1408},      // A
        {4, 4, 1408},       // Z above its maximum 3
        {0, 0x800, 1408},   // PC past the ROM
    };
    // Each refused write must fail with its code and send nothing, which is checked by the frame
    // count staying at sent.
    for (const auto& c : cases) {
        xdb_err = 0;
        EXPECT_EQ(IN1_Put_reg(c.number, c.value, 2), 0) << c.number;
        EXPECT_EQ(xdb_err, c.code) << c.number;
    }
    EXPECT_EQ(IN1_Get_reg(19, nullptr, &value, &digits), 0);  // PS cannot be read
    EXPECT_EQ(xdb_err, 1433);
    EXPECT_EQ(frames().size(), sent);
}

TEST_F(MemoryWireTest, RegisterWritesWhileRunningChangeNothing) {
    // With the running flag set, each call first sends a status request "(22)"; an answer of
    // "(000)" keeps the target treated as running.
    Info[KORVO_INFO_RUNNING] = 1;
    emu.expect("(22)", "(000)");
    // While running, a register write returns 1 but sends no write command; PC writes are refused
    // with 1409 instead.
    EXPECT_EQ(IN1_Put_reg(2, 5, 1), 1);
    emu.expect("(22)", "(000)");
    EXPECT_EQ(IN1_Put_PC(0), 0);
    EXPECT_EQ(xdb_err, 1409);
    // The PC read while running is the last value known.
    Register[0].value = 0x123;
    emu.expect("(22)", "(000)");
    int32_t pc = 0;
    EXPECT_EQ(IN1_Get_PC(&pc), 1);
    EXPECT_EQ(pc, 0x123);
    EXPECT_TRUE(emu.waitIdle());
    EXPECT_THAT(frames(), ElementsAre("(22)", "(22)", "(22)"));
}

TEST_F(MemoryWireTest, AllRegistersReadIntoTheRegisterTable) {
    Register[7].value = 0x5A;  // E as last read or written
    // After the status "0", the reply holds PC in four digits "0123", then one digit each for CY,
    // A, B, Z, X, Y and SP; E and D are not in it and keep their table values.
    emu.expect("(26)", "(001231AB3218)");
    std::array<int32_t, 10> values{};
    ASSERT_EQ(IN1_Get_all_reg(values.data()), 1);
    EXPECT_THAT(values, ElementsAre(0x123, 1, 0xA, 0xB, 3, 2, 1, 0x5A, Register[8].value, 8));
    // A reply too short for all the fields fails with 1421.
    emu.expect("(26)", "(00123)");
    EXPECT_EQ(IN1_Get_all_reg(values.data()), 0);
    EXPECT_EQ(xdb_err, 1421);
}

TEST_F(MemoryWireTest, HexReadBackFillsLowAndHighGroupsAndChecksTheSum) {
    const std::string lowGroup(128, 'A'), highGroup(128, '\x85');
    uint32_t sum = 0;
    for (char c : lowGroup + " " + highGroup + " ") sum += static_cast<uint8_t>(c);
    // The check byte is the two's complement of the low byte of the sum, so the sum plus the check
    // is 0 modulo 256; for one group of 128 'A' plus a space, 8352 leaves 0xA0, giving check "60".
    const auto check = [](uint32_t s) {
        char t[3];
        std::snprintf(t, sizeof t, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
        return std::string(t);
    };
    // "02", block "03", "01" requests the block; the reply holds the low group, a space, the high
    // group, a space and the check.
    emu.expect("(020301)", "(0" + lowGroup + " " + highGroup + " " + check(sum) + ")");
    std::array<char, 128> high{}, low{};
    ASSERT_EQ(IN1_Store_Hex(3, high.data(), low.data()), 1);
    EXPECT_EQ(std::string(low.data(), 128), lowGroup);
    EXPECT_EQ(std::string(high.data(), 128), highGroup);

    // Block 0x7F ends at 0x4000: one group only.
    uint32_t one = 0;
    for (char c : lowGroup + " ") one += static_cast<uint8_t>(c);
    emu.expect("(027F01)", "(0" + lowGroup + " " + check(one) + ")");
    ASSERT_EQ(IN1_Store_Hex(0x7F, high.data(), low.data()), 1);
    // A wrong check fails.
    emu.expect("(020001)", "(0" + lowGroup + " " + highGroup + " " + check(sum + 1) + ")");
    EXPECT_EQ(IN1_Store_Hex(0, high.data(), low.data()), 0);
    EXPECT_EQ(xdb_err, 1483);
}

TEST_F(MemoryWireTest, CodeDownloadShowsProgressInWholeTensAndSendsEveryRecord) {
    // Twenty records of three bytes each at addresses i * 3 are chained through their first field,
    // and the last one's link is null.
    std::vector<std::vector<uint8_t>> data(20);
    std::vector<KorvoCodeRecord> list(20);
    for (std::size_t i = 0; i < list.size(); ++i) {
        data[i] = {static_cast<uint8_t>(i), 0x11, 0x21};
        if (i == 5) data[i].clear();  // an empty record is skipped
        list[i] = {i + 1 < list.size() ? &list[i + 1] : nullptr, static_cast<uint32_t>(i * 3),
                   static_cast<uint32_t>(data[i].size()), data[i].data()};
    }
    emu.expect("(0B)", "(0)");
    // "(0B)" opens the block and is answered before the frame carrying the records is sent.
    emu.expect(Request::code("0B"), "(0)");
    xdbCreateGenericDialog(0, "HEX File Download", "Now HEX File Downloading", 26, EVT_Cancel);
    ASSERT_EQ(IN2_Put_code_data(list.data(), 20), 1)
        << xdb_err << " " << testing::PrintToString(frames());
    ASSERT_TRUE(emu.waitIdle());

    const auto received = frames();
    ASSERT_EQ(received.size(), 2u);
    const auto records = downloadRecords(received[1]);
    // Record 5 is empty and is not sent, so 19 records arrive and the last one is data[19].
    ASSERT_EQ(records.size(), 19u);
    EXPECT_EQ(records[0], data[0]);
    EXPECT_EQ(records[18], data[19]);

    std::vector<std::string> texts;
    for (const HostCall& call : host.calls()) {
        if (call.kind == HostCall::Kind::ProgressText) texts.push_back(call.text);
    }
    // Redrawn only when the text changes: 0, 10, ... 90, 100.
    std::vector<std::string> expected;
    // Each progress text is eleven spaces, the percentage and " %"; the eleven steps from 0 to 100
    // appear once each.
    for (int p = 0; p <= 100; p += 10) expected.push_back("           " + std::to_string(p) + " %");
    EXPECT_THAT(texts, ElementsAreArray(expected));
}

TEST_F(MemoryWireTest, CodeDownloadCancelClosesTheTransferAndReports1453) {
    std::vector<uint8_t> bytes = {1, 2, 3};
    std::vector<KorvoCodeRecord> list(10);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = {i + 1 < list.size() ? &list[i + 1] : nullptr, static_cast<uint32_t>(i * 3), 3,
                   bytes.data()};
    emu.expect("(0B)", "(0)");
    emu.expect(Request::code("0B"), "(0)");
    xdbCreateGenericDialog(0, "HEX File Download", "Now HEX File Downloading", 26, EVT_Cancel);
    // The Cancel button is pressed while the progress after the third record is drawn.
    host.onDispatch([&](int) {
        for (const HostCall& call : host.calls()) {
            if (call.kind == HostCall::Kind::ProgressText && call.text == "           10 %") {
                EVT_Cancel();
                return false;
            }
        }
        return false;
    });
    EXPECT_EQ(IN2_Put_code_data(list.data(), 10), 0);
    EXPECT_EQ(xdb_err, 1453);
    ASSERT_TRUE(emu.waitIdle());
    const auto received = frames();
    ASSERT_EQ(received.size(), 2u);
    // After a cancel the frame still ends with the "." and ")" of a normal end, and it holds the
    // two records sent before it.
    EXPECT_EQ(received[1].substr(received[1].size() - 2), ".)");  // closed, not aborted
    EXPECT_EQ(downloadRecords(received[1]).size(), 2u);
}

TEST_F(MemoryWireTest, CodeDownloadRefusedBeforeTheBlockLeavesNothingOpen) {
    Info[KORVO_INFO_RUNNING] = 1;
    // While the target is running the download is refused with 1463 before "(0B)" is sent; when
    // "(0B)" itself is answered "(1)", the download fails with 1464.
    emu.expect("(22)", "(000)");  // still running
    std::vector<uint8_t> bytes = {1};
    KorvoCodeRecord record{nullptr, 0, 1, bytes.data()};
    EXPECT_EQ(IN2_Put_code_data(&record, 1), 0);
    EXPECT_EQ(xdb_err, 1463);
    Info[KORVO_INFO_RUNNING] = 0;
    emu.expect("(0B)", "(1)");
    EXPECT_EQ(IN2_Put_code_data(&record, 1), 0);
    EXPECT_EQ(xdb_err, 1464);
    EXPECT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 2u);
}

TEST(MemoryExports, ValidatorsConstantsAndPatterns) {
    ASSERT_TRUE(test::loadMcu("Q90A20"));
    // Each validator must accept the good value with xdb_err left at 0, and refuse the bad value
    // with its code.
    struct Case {
        int32_t (*check)(int32_t);
        int32_t good, bad, code;
    } cases[] = {
        {IN2_check_addressRom, 0x7FF, 0x800, 1450},
        {IN2_check_addressRam, 0x33F, 0x340, 1450},
        {IN2_check_pass, 255, 256, 1462},
        {IN2_check_pass, 1, 0, 1462},
        {IN2_check_data, 16383, 16384, 1454},
        {IN2_check_mask_data, 0, 16384, 1459},
        {IN2_check_bit, 7, 8, 1452},
        {IN2_check_compare, '8', '9', 1458},
        {IN2_check_readwrite, '2', '3', 1458},
    };
    for (const auto& c : cases) {
        xdb_err = 0;
        EXPECT_EQ(c.check(c.good), 1) << c.good;
        EXPECT_EQ(xdb_err, 0);
        EXPECT_EQ(c.check(c.bad), 0) << c.bad;
        EXPECT_EQ(xdb_err, c.code) << c.bad;
    }
    // A refusal also records the validator's name in xdb_err_info[0].text.
    IN2_check_compare('9');
    EXPECT_STREQ(xdb_err_info[0].text, "IN2_check_compare");

    EXPECT_EQ(IN1_Get_mcu_info(263), 16383);
    EXPECT_EQ(IN1_Get_mcu_info(265), 274);
    EXPECT_EQ(IN1_Get_mcu_info(272), 65535);
    EXPECT_EQ(IN1_Get_mcu_info(266), 0);

    char text[IN_SUFFIX_SIZE];
    IN1_Get_Suffix(text, 289);
    EXPECT_STREQ(text, "*.sym");
    IN1_Get_Suffix(text, 290);
    EXPECT_STREQ(text, "*");
    IN1_Set_Suffix("*.hel", 288);
    // 290 is not a slot that can be set, so this call is ignored and 290 still reads back "*".
    IN1_Set_Suffix("*.abc", 290);  // not a slot
    IN1_Get_Suffix(text, 288);
    EXPECT_STREQ(text, "*.hel");
    IN1_Get_Suffix(text, 290);
    EXPECT_STREQ(text, "*");
    const std::string longText(300, 'x');
    // Text longer than the slot is cut to IN_SUFFIX_SIZE - 1 characters, which leaves room for the
    // terminator.
    IN1_Set_Suffix(longText.c_str(), 287);
    IN1_Get_Suffix(text, 287);
    EXPECT_EQ(std::string(text), std::string(IN_SUFFIX_SIZE - 1, 'x'));
}

}  // namespace
}  // namespace korvo::engine
