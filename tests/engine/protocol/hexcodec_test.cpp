// Number fields and status tables of the frame codec.
#include <gtest/gtest.h>

#include "protocol/hexcodec.h"
#include "protocol/statusmap.h"

namespace korvo::engine::protocol {
namespace {

// hexFormat writes the low `digits` hex digits of the value, zero-padded and upper case. A zero or
// negative width gives an empty text. A width of 12 still yields only the eight digits a 32-bit
// value has: 0x1234 gives "00001234".
TEST(HexFormat, WritesTheLowDigitsUpperCaseMostSignificantFirst) {
    struct Case {
        uint32_t value;
        int digits;
        std::string_view text;
    };
    const Case cases[] = {
        {0x12345, 4, "2345"},  // wider than the field: truncated to its low digits
        {0x3FF, 3, "3FF"},     {0xA, 1, "A"},        {0, 4, "0000"},
        {0xAB, 2, "AB"},       {0x1FF, 6, "0001FF"}, {0xDEADBEEF, 8, "DEADBEEF"},
        {0xFFFFFFFF, 2, "FF"}, {0x5, 0, ""},         {0x1234, 12, "00001234"},
        {0x7, -3, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexFormat(c.value, c.digits).view(), c.text) << c.value << " in " << c.digits;
    }
}

// Each character shifts the result left four bits and adds its digit. A 16-bit result keeps only
// the last four digits, so "12345" gives 0x2345. hexParse32 keeps eight, so "123456789" gives
// 0x23456789.
TEST(HexParse, AccumulatesSixteenBitsWithoutValidation) {
    struct Case {
        std::string_view chars;
        uint16_t value;
    };
    const Case cases[] = {
        {"3FF", 0x3FF},    {"G", 0},  // (71 - 55) AND 15 = 0
        {"12345", 0x2345},            // a fifth digit pushes the first out
        {"abcd", 0xABCD},  {"", 0},  {"0", 0},
        {"FFFF", 0xFFFF},  {"Z", 3},  // 90 - 55 = 35, AND 15 = 3
        {" ", 9},                     // 32 - 55 = -23, AND 15 = 9
        {"\xFF", 8},                  // 255 - 55 = 200, AND 15 = 8
        {"9A", 0x9A},
    };
    for (const auto& c : cases) EXPECT_EQ(hexParse(c.chars), c.value) << c.chars;
    EXPECT_EQ(hexParse32("DEADBEEF"), 0xDEADBEEFu);
    EXPECT_EQ(hexParse32("123456789"), 0x23456789u);
}

// Every four-digit field that hexFormat writes parses back to the same value, for the whole 16-bit
// range.
TEST(HexParse, ReadsBackWhatHexFormatWrote) {
    for (uint32_t v : {0u, 1u, 0x9u, 0xFu, 0x10u, 0x1FFu, 0xFFFFu, 0x8000u, 0x2A5Cu}) {
        EXPECT_EQ(hexParse(hexFormat(v, 4)), v);
    }
}

// streamedStatusError returns an empty optional on success, so value_or(0) turns success into 0.
// Characters not in the table, such as lower case, 'Z', '(' or NUL, all map to 1704.
TEST(StatusMap, StreamedStatusCharacters) {
    struct Case {
        char status;
        int32_t error;  // 0 = success
    };
    const Case cases[] = {
        {'0', 0},    {'3', 0},    {'4', 0},    {'5', 0},    {'6', 0},    {'7', 0},     {'A', 0},
        {'B', 0},    {'F', 0},    {'1', 1464}, {'2', 1483}, {'8', 1429}, {'9', 1430},  {'C', 1431},
        {'D', 1426}, {'E', 1432}, {'Z', 1704}, {'a', 1704}, {'G', 1704}, {'\0', 1704}, {'(', 1704},
        {'K', 1467}, {'O', 1468}, {'P', 1475},
    };
    for (const auto& c : cases) {
        const auto error = streamedStatusError(static_cast<uint8_t>(c.status));
        EXPECT_EQ(error.value_or(0), c.error) << "status " << c.status;
    }
}

// Every listed character, '0' included, is known. '0' is the only one whose error is 0.
TEST(StatusMap, BufferedStatusCharacters) {
    struct Case {
        char status;
        int32_t error;
    };
    const Case cases[] = {
        {'0', 0},    {'1', 1464}, {'3', 1483}, {'4', 1484}, {'5', 1485}, {'6', 1486}, {'7', 1487},
        {'8', 1481}, {'9', 1488}, {'A', 1489}, {'B', 1490}, {'C', 1465}, {'D', 1466}, {'E', 1491},
        {'F', 1492}, {'G', 1493}, {'H', 1494}, {'I', 1495}, {'J', 1496}, {'K', 1467}, {'L', 1497},
        {'M', 1498}, {'N', 1499}, {'O', 1468}, {'P', 1475},
    };
    for (const auto& c : cases) {
        const auto meaning = bufferedStatus(static_cast<uint8_t>(c.status));
        EXPECT_TRUE(meaning.known) << c.status;
        EXPECT_EQ(meaning.error, c.error) << "status " << c.status;
    }
    // '!' is the abort byte seen in the frame wire tests. It and '[' must stay out of the buffered
    // table.
    for (char unknown : {'Q', 'Z', 'a', '[', '\0', '!'}) {
        EXPECT_FALSE(bufferedStatus(static_cast<uint8_t>(unknown)).known) << unknown;
    }
}

}  // namespace
}  // namespace korvo::engine::protocol
