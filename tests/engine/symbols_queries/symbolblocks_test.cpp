// Line pairs and bit-record entries that straddle the loader's 256 KB read
// blocks: the in-buffer fast paths hand over to token-by-token reading there,
// and the result must not depend on where a block ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <korvoeng/symbols.h>
#include <korvoeng/types.h>

#include "symfixture.h"

namespace {

using symtest::loadText;

// The loader reads the file in pieces of this size.
constexpr std::size_t kBlock = 4 * 65536;
constexpr int kPairs = 36000;

struct Entry {
    std::string name;
    const char* marker;
    int32_t value;
    std::size_t start;  // offset in the file
};

// A FUNC with one line table of kPairs pairs (line i + 1 at address i),
// then a bit record whose entries have names of varying length. pad blanks
// after the family mark shift every byte behind them.
std::string makeFile(int pad, std::vector<Entry>& entries) {
    static const char* const kMarkers[] = {"0", "*", "9", "**", "5"};
    std::string s = "#TORQSQ90" + std::string(static_cast<std::size_t>(pad), ' ') + "\n";
    s += "#FUNC 0001 f 0000 0000-FFFF\n#SOURCE 0001 a.c\n";
    char line[64];
    for (int i = 0; i < kPairs; ++i) {
        std::snprintf(line, sizeof line, "%d\t%X\r\n", i + 1, i);
        s += line;
    }
    s += "#SYMBOL\n";
    entries.clear();
    for (int i = 0; s.size() < 2 * kBlock + 200; ++i) {
        Entry e{"b" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 23), '_'),
                kMarkers[i % 5], 0x100 + i, s.size()};
        std::snprintf(line, sizeof line, " %s %X\n", e.marker, e.value);
        s += e.name + line;
        entries.push_back(std::move(e));
    }
    return s;
}

TEST(SymbolLoadBlocks, PairsAndBitEntriesReadAlikeWhereverABlockEnds) {
    std::vector<Entry> entries;
    for (int pad = 0; pad < 24; ++pad) {
        SCOPED_TRACE("pad " + std::to_string(pad));
        const std::string content = makeFile(pad, entries);
        ASSERT_EQ(loadText(content), 1) << xdb_err;
        for (int i = 0; i < kPairs; ++i) {
            int32_t line = 0;
            const char* file = nullptr;
            ASSERT_EQ(LOAD_AddrToLine(i, &line, &file), 1) << i;
            ASSERT_EQ(line, i + 1) << i;
        }
        // The entries around each block end.
        for (const Entry& e : entries) {
            const std::size_t inBlock = e.start % kBlock;
            if (inBlock > 64 && inBlock < kBlock - 64) {
                continue;
            }
            SCOPED_TRACE(e.name);
            int32_t value = 0;
            int32_t bit = -1;
            const std::string marker = e.marker;
            if (marker == "*") {
                ASSERT_EQ(LOAD_SymToVal(8, e.name.c_str(), &value), 1);
                EXPECT_EQ(LOAD_BitToVal(e.name.c_str(), &bit, &value), 0);
            } else if (marker == "**") {
                ASSERT_EQ(LOAD_SymToVal(10, e.name.c_str(), &value), 1);
                EXPECT_EQ(LOAD_SymToVal(8, e.name.c_str(), &value), 0);
            } else {
                ASSERT_EQ(LOAD_BitToVal(e.name.c_str(), &bit, &value), 1);
                EXPECT_EQ(bit, marker[0] - '0');
            }
            EXPECT_EQ(value, e.value);
        }
    }
}

// A pair out of order is refused wherever it lies, also when it is the first
// pair after a block end.
TEST(SymbolLoadBlocks, PairOutOfOrderAtABlockEndIsRefused) {
    std::vector<Entry> entries;
    const std::string good = makeFile(0, entries);
    // The pair that straddles the first block end, the one after it, and one
    // early in the first block.
    const std::size_t straddling = good.rfind('\n', kBlock - 1) + 1;
    const std::size_t next = good.find('\n', kBlock) + 1;
    ASSERT_LT(next, good.find("#SYMBOL"));
    for (const std::size_t where : {straddling, next, good.find("\n3\t") + 1}) {
        std::string bad = good;
        const std::size_t end = bad.find('\t', where);
        bad.replace(where, end - where, "1");  // line 1 again
        int32_t position = 0;
        EXPECT_EQ(loadText(bad, &position), 0) << where;
        EXPECT_EQ(xdb_err, LOAD_ERR_ILLEGAL);
        // Just after the offending pair's address.
        EXPECT_EQ(static_cast<std::size_t>(position), bad.find('\r', where)) << where;
    }
}

}  // namespace
