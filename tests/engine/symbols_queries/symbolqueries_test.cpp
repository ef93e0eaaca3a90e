// Value and name queries, bit symbols and symbol definition by the line
// assembler, on the fixture program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korvoeng/symbols.h>
#include <korvoeng/types.h>

#include "symfixture.h"

namespace {

class SymbolQueries : public testing::Test {
protected:
    // Each test starts with the fixture program freshly loaded.
    void SetUp() override { ASSERT_EQ(symtest::loadText(symtest::kProgramSym), 1); }
};

struct NameCase {
    int32_t kind;
    const char* name;
    int32_t value;  // -1: not found
};

TEST_F(SymbolQueries, SymToValWithFallbackKinds) {
    // Kinds 0 and 1 answer each other, and kind 10 also finds PORTA and FLAG; kind 8 finds PORTA
    // and FLAG but not NIB, kind 5 finds PORTA but not FLAG, and name lookup is case-sensitive
    // ("Main").
    const std::vector<NameCase> cases = {
        {0, "main", 0x100},   {1, "main", 0x100},  {0, "COUNT", 0x12},  {1, "COUNT", 0x12},
        {1, "GMAX", 0xFF},    {0, "gstart", 0x180}, {1, "Main", -1},     {0, "NIB", -1},
        {8, "PORTA", 0x45},   {8, "FLAG", 0x123},  {8, "NIB", -1},      {9, "FLAG", 0x123},
        {9, "PORTA", 0x45},   {9, "NIB", -1},      {10, "NIB", 0x23},   {10, "FLAG", 0x123},
        {10, "PORTA", 0x45},  {10, "main", -1},    {5, "PORTA", 0x45},  {5, "FLAG", -1},
        {256, "main", -1},    {0, "", -1},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.name);
        // Starting at -7 proves a failed lookup leaves the output untouched.
        int32_t value = -7;
        xdb_err = 0;
        if (c.value < 0) {
            EXPECT_EQ(LOAD_SymToVal(c.kind, c.name, &value), 0);
            EXPECT_EQ(xdb_err, LOAD_ERR_NO_SYMBOL);
            // The first error info text is the name that was not found.
            EXPECT_STREQ(xdb_err_info[0].text, c.name);
            EXPECT_EQ(value, -7);
        } else {
            EXPECT_EQ(LOAD_SymToVal(c.kind, c.name, &value), 1);
            EXPECT_EQ(value, c.value);
        }
    }
}

struct ValueCase {
    int32_t kind;
    int32_t value;
    const char* name;  // nullptr: none
};

TEST_F(SymbolQueries, ValToSymPrefersTheWantedKind) {
    // At 0x100 kind 0 gives the label main and kind 1 the equate ALIAS; when the wanted kind has
    // nothing, the other answers, as 0x77 gives ONLYEQU for kind 0.
    const std::vector<ValueCase> cases = {
        {0, 0x100, "main"},  {1, 0x100, "ALIAS"},  {0, 0x112, "loop"},   {1, 0x112, "LIMIT"},
        {0, 0x12, "COUNT"},  {1, 0x12, "COUNT"},   {0, 0x77, "ONLYEQU"}, {1, 0x180, "gstart"},
        {10, 0x23, "NIB"},   {10, 0x45, "PORTA"},  {10, 0x123, "FLAG"},  {8, 0x45, "PORTA"},
        {8, 0x123, "FLAG"},  {8, 0x23, nullptr},   {9, 0x123, "FLAG"},   {9, 0x45, nullptr},
        {3, 0x210, "GBIT"},  {0, 0x999, nullptr},  {1, 0x45, nullptr},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.value);
        const char* name = LOAD_ValToSym(c.kind, c.value);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST_F(SymbolQueries, AddrToLabFindsLabelsOnly) {
    EXPECT_STREQ(LOAD_AddrToLab(0x100), "main");
    EXPECT_STREQ(LOAD_AddrToLab(0x112), "loop");
    EXPECT_EQ(LOAD_AddrToLab(0x77), nullptr);  // only an equate there
    EXPECT_EQ(LOAD_AddrToLab(0x45), nullptr);  // a RAM symbol
}

TEST(SymbolBuckets, SharedBucketKeepsFileOrder) {
    // No fixture: 0x12 and 0x112 share their low byte, and FIRST and SECOND share the value 5.
    ASSERT_EQ(symtest::loadText("#EQU\nFIRST 0005\nLOW 0012\nHIGH 0112\nSECOND 0005\n"), 1);
    EXPECT_STREQ(LOAD_ValToSym(1, 0x12), "LOW");
    EXPECT_STREQ(LOAD_ValToSym(1, 0x112), "HIGH");
    // Of the two names valued 5, the one earlier in the file answers.
    EXPECT_STREQ(LOAD_ValToSym(1, 5), "FIRST");
    // Duplicate names are kept; the first one in table order answers.
    ASSERT_EQ(symtest::loadText("#EQU\nDUP 0101\nDUP 0001\n"), 1);
    int32_t value = 0;
    ASSERT_EQ(LOAD_SymToVal(1, "DUP", &value), 1);
    EXPECT_EQ(value, 0x101);  // bucket 0x01, file order
    EXPECT_STREQ(LOAD_ValToSym(1, 0x001), "DUP");
}

TEST(SymbolBuckets, BitMarkersGiveTheirKinds) {
    // Marker "*" gives kind 8, "**" kind 10 and a digit kind 9 with that digit as bit number; B0
    // shows that 0 is a digit too.
    ASSERT_EQ(symtest::loadText("#SYMBOL\nB2 2 0123\nZXY * 0123\nXY ** 0123\nB0 0 0456\n"), 1);
    const struct {
        const char* name;
        int32_t kind;
    } cases[] = {{"B2", 9}, {"ZXY", 8}, {"XY", 10}, {"B0", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t value = 0;
        ASSERT_EQ(LOAD_SymToVal(c.kind, c.name, &value), 1);
        // Each name is the first of its own kind at its value.
        EXPECT_STREQ(LOAD_ValToSym(c.kind, value), c.name);
    }
    int32_t bit = -1, value = 0;
    // The bit number comes from the digit marker of B2.
    ASSERT_EQ(LOAD_BitToVal("B2", &bit, &value), 1);
    EXPECT_EQ(bit, 2);
    EXPECT_EQ(value, 0x123);
}

TEST_F(SymbolQueries, BitQueries) {
    int32_t bit = -1, value = -1;
    EXPECT_EQ(LOAD_BitToVal("FLAG", &bit, &value), 1);
    EXPECT_EQ(bit, 2);
    EXPECT_EQ(value, 0x123);
    // PORTA is a kind 8 symbol, not a bit symbol, so it is not found.
    EXPECT_EQ(LOAD_BitToVal("PORTA", &bit, &value), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_SYMBOL);
    EXPECT_STREQ(xdb_err_info[0].text, "PORTA");

    // Set to 1234 to show a miss in LOAD_GlobalBitToVal leaves xdb_err unchanged.
    xdb_err = 1234;
    EXPECT_EQ(LOAD_GlobalBitToVal("GBIT", &bit, &value), 0);
    EXPECT_EQ(bit, 3);
    EXPECT_EQ(value, 0x210);
    // A miss returns LOAD_BIT_NOT_FOUND instead of 0.
    EXPECT_EQ(LOAD_GlobalBitToVal("nothing", &bit, &value), LOAD_BIT_NOT_FOUND);
    EXPECT_EQ(xdb_err, 1234);

    EXPECT_STREQ(LOAD_ValToBit(2, 0x123), "FLAG");
    // The bit number must match: FLAG is bit 2, not 3.
    EXPECT_EQ(LOAD_ValToBit(3, 0x123), nullptr);
    EXPECT_EQ(LOAD_ValToBit(0, 0x45), nullptr);  // a Z:X:Y symbol is no bit
    EXPECT_STREQ(LOAD_ValToBitSym(0x123), "FLAG");
    EXPECT_STREQ(LOAD_ValToBitSym(0x45), "PORTA");
    EXPECT_EQ(LOAD_ValToBitSym(0x23), nullptr);  // X:Y symbols are not included
}

TEST_F(SymbolQueries, DisassemblerOperandForms) {
    const std::vector<ValueCase> cases = {
        {8, 3, "CREG"},     // Z part 3: the Z:X:Y symbol 0x310
        {8, 0, "PORTA"},    // Z part 0
        {8, 1, "FLAG"},     // no Z:X:Y symbol with Z 1: the bit symbol 0x123
        {8, 2, "GBIT"},     // 0x210
        {8, 5, nullptr},    //
        {10, 0x23, "NIB"},  // X:Y symbol first
        {10, 0x45, "PORTA"},
        {10, 0x10, "CREG"},  // 0x310 (Z:X:Y) before the bit symbol 0x210
        {10, 0x99, nullptr},
        {9, 3, "GBIT"},  // by bit number
        {9, 2, "FLAG"},
        {9, 7, nullptr},
        {7, 3, nullptr},  // no such form
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.value);
        // Kind 8 looks up by Z part, 9 by bit number, and 10 by X:Y value.
        const char* name = LOAD_ValToBit_L(c.kind, c.value);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            EXPECT_STREQ(name, c.name);
        }
    }
}

struct DefineCase {
    const char* what;
    bool bit;  // LOAD_StorBit, else LOAD_StorSym
    int32_t kind;
    const char* name;
    int32_t bitNumber;
    // The case list runs in order, so a case can rely on names defined by earlier ones.
    int32_t code;  // 0: defined
};

// Every definition uses the value 0x2AB; "defined just before" is refused because "new Z:X:Y
// symbol" already defined RAMZ.
TEST_F(SymbolQueries, DefiningSymbols) {
    const std::vector<DefineCase> cases = {
        {"plain symbol", false, 1, "NEWSYM", 0, 0},
        {"label (any kind but 1)", false, 0, "newlab", 0, 0},
        {"label of kind 5", false, 5, "lab5", 0, 0},
        {"all allowed characters", false, 1, "_a.b?9", 0, 0},
        {"reserved register SP", false, 1, "SP", 0, LOAD_ERR_BAD_NAME},
        {"reserved register in lower case", false, 1, "sp", 0, LOAD_ERR_BAD_NAME},
        {"reserved directive", false, 1, ".org", 0, LOAD_ERR_BAD_NAME},
        {"reserved Z", true, 8, "z", 0, LOAD_ERR_BAD_NAME},
        {"leading digit", false, 1, "1abc", 0, LOAD_ERR_BAD_NAME},
        {"minus sign", false, 1, "a-b", 0, LOAD_ERR_BAD_NAME},
        {"blank", false, 1, "a b", 0, LOAD_ERR_BAD_NAME},
        {"empty", false, 1, "", 0, LOAD_ERR_BAD_NAME},
        {"existing label", false, 1, "main", 0, LOAD_ERR_MULTIPLE},
        {"existing equate", false, 0, "COUNT", 0, LOAD_ERR_MULTIPLE},
        {"existing bit symbol", false, 1, "FLAG", 0, LOAD_ERR_MULTIPLE},
        {"Z:X:Y name free for a symbol", false, 1, "PORTA", 0, 0},
        {"case makes another name", false, 1, "Count", 0, 0},
        {"new Z:X:Y symbol", true, 8, "RAMZ", 0, 0},
        {"new X:Y symbol", true, 10, "RAMXY", 0, 0},
        {"new bit symbol", true, 9, "BITN", 3, 0},
        {"bit over 9", true, 9, "BITX", 10, LOAD_ERR_BAD_NAME},
        {"kind not a RAM kind", true, 1, "NOTRAM", 0, LOAD_ERR_BAD_NAME},
        {"existing X:Y symbol", true, 9, "NIB", 1, LOAD_ERR_MULTIPLE},
        {"existing label as RAM symbol", true, 8, "blink", 0, LOAD_ERR_MULTIPLE},
        {"defined just before", true, 10, "RAMZ", 0, LOAD_ERR_MULTIPLE},
    };
    for (const DefineCase& c : cases) {
        SCOPED_TRACE(c.what);
        xdb_err = 0;
        // LOAD_StorBit also takes a bit number; LOAD_StorSym takes none.
        const int32_t result = c.bit ? LOAD_StorBit(c.kind, c.name, 0x2AB, c.bitNumber)
                                     : LOAD_StorSym(c.kind, c.name, 0x2AB);
        EXPECT_EQ(result, c.code == 0 ? 1 : 0);
        // A successful definition leaves xdb_err at 0, equal to a code of 0.
        EXPECT_EQ(xdb_err, c.code);
    }
    int32_t value = 0, bit = 0;
    EXPECT_EQ(LOAD_SymToVal(1, "NEWSYM", &value), 1);
    EXPECT_EQ(value, 0x2AB);
    // newlab, defined with kind 0, is the only label at 0x2AB.
    EXPECT_STREQ(LOAD_AddrToLab(0x2AB), "newlab");
    // Several kind 1 names now hold 0x2AB; NEWSYM answers because it was defined first.
    EXPECT_STREQ(LOAD_ValToSym(1, 0x2AB), "NEWSYM");
    EXPECT_EQ(LOAD_BitToVal("BITN", &bit, &value), 1);
    EXPECT_EQ(bit, 3);
    EXPECT_STREQ(LOAD_ValToSym(10, 0x2AB), "RAMXY");
    EXPECT_STREQ(LOAD_ValToSym(8, 0x2AB), "RAMZ");
    // The old entry of PORTA (kind 8) still answers first for its own kind.
    EXPECT_EQ(LOAD_SymToVal(8, "PORTA", &value), 1);
    EXPECT_EQ(value, 0x45);
}

TEST(SymbolDefinitions, WorkWithoutALoadedFile) {
    // Empties the tables, so the definition below runs with no file loaded.
    LOAD_Inval();
    ASSERT_EQ(LOAD_StorSym(1, "K", 0x40), 1);
    int32_t value = 0;
    EXPECT_EQ(LOAD_SymToVal(1, "K", &value), 1);
    EXPECT_EQ(value, 0x40);
    // A defined symbol alone gives no source information.
    EXPECT_EQ(LOAD_ChkSrcInfo(), 0);
}

}  // namespace

#include "symbols/mcurecord.h"

namespace {

// With the MCU information of a shipped MCU in the engine's record, its
// mnemonics and register names are refused, in any case.
TEST(SymbolDefinitions, MnemonicsAndRegisterNamesOfTheMcuAreRefused) {
    korvo::mcudata::McuData data;
    // Reads an MCU data file from the data directory into data; the test stops when reading fails.
    const auto result =
        korvo::mcudata::readMcuDataFile(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT", data);
    ASSERT_TRUE(result.ok()) << result.reason;
    korvo::engine::mcuRecordStore().publish(std::move(data), "Q90A20", true);
    LOAD_Inval();
    // Mixed-case spellings are refused as well as upper case.
    for (const char* name : {"NOP", "bla", "Xami", "TM", "ps"}) {
        SCOPED_TRACE(name);
        xdb_err = 0;
        EXPECT_EQ(LOAD_StorSym(1, name, 1), 0);
        EXPECT_EQ(xdb_err, LOAD_ERR_BAD_NAME);
        EXPECT_EQ(LOAD_StorBit(8, name, 1, 0), 0);
        EXPECT_EQ(xdb_err, LOAD_ERR_BAD_NAME);
    }
    // Names that only begin with a refused name, such as NOPE and TMX, are accepted.
    EXPECT_EQ(LOAD_StorSym(1, "NOPE", 1), 1);
    EXPECT_EQ(LOAD_StorSym(1, "TMX", 1), 1);
}

}  // namespace
