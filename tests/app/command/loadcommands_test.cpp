// upload and load against q90ice: the file the upload writes and loading it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commandfixture.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

class LoadCommandTest : public CommandTest {
protected:
    // Tests run in the sandbox's files directory, with TMPDIR set to its tmp subdirectory so
    // leftover temporary files show.
    void SetUp() override {
        CommandTest::SetUp();
        dir = fs::path(sandboxDirectory()) / "files";
        fs::create_directories(dir / "tmp");
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    static std::vector<std::string> lines(const fs::path& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    fs::path dir;
};

TEST_F(LoadCommandTest, UploadOfAddressZeroWritesTheWholeFirstPage) {
    run("fill 0, 7F, 0");
    run("set 10, 1FF, 0A5");
    EXPECT_EQ(run("upload 0, 0, rom"), "\"rom.hex\"  Upload(hex) OK!\n");
    const auto text = lines(dir / "rom.hex");
    // Only address 0 was asked for, yet all of 0..7F is written: eight records of low bytes from
    // 0000, eight of high bits from 1000, then the end record.
    ASSERT_EQ(text.size(), 17u);
    // The only nonzero byte is the length 10, so the checksum is its two's complement, F0.
    EXPECT_EQ(text[0], ":10000000" + std::string(32, '0') + "F0");
    // 0x10: 1FF → low byte FF, high bit 1; 0x11: 0A5 → A5, 0.
    EXPECT_EQ(text[1].substr(0, 13), ":10001000FFA5");
    EXPECT_EQ(text[8].substr(0, 9), ":10100000");
    // Word 10 puts its high bit 1 at 1010, and word 11 puts a 0 at 1011.
    EXPECT_EQ(text[9].substr(0, 13), ":101010000100");
    EXPECT_EQ(text[15].substr(0, 9), ":10107000");
    EXPECT_EQ(text[16], ":00000001FF");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_EQ(run("o 0, 0, other.HEX"), "\"other.HEX\"  Upload(hex) OK!\n");
}

TEST_F(LoadCommandTest, UploadErrors) {
    struct Case {
        const char* line;
        int32_t code;
    };
    // Start after end, end past the ROM, a missing name and a missing directory each fail with
    // their own code.
    for (const Case& c : {Case{"upload 5, 1, x", 1410}, Case{"upload 0, 800, x", 1450},
                          Case{"upload 0, 1", 1200}, Case{"upload 0, 1, nodir/x", 1436}}) {
        run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.code) << c.line;
    }
}

TEST_F(LoadCommandTest, UploadedImageLoadsBack) {
    run("fill 0, FF, 155");
    // The upload adds .hex to the name image; clearing before the load shows the 155 at FF comes
    // from the file.
    run("upload 0, FF, image");
    ASSERT_EQ(lastResult, 1);
    run("fill 0, FF, 0");
    EXPECT_EQ(run("load image.hex"), "\"image.hex\"  Load OK!\n");
    uint16_t word = 0;
    ASSERT_EQ(IN1_Get_Rom(0xFF, 1, &word), 1);
    EXPECT_EQ(word, 0x155);
    EXPECT_EQ(document.lastLoadKind(), 6);
}

TEST_F(LoadCommandTest, LoadWithoutAnEndingAddsHex) {
    const std::string out = run("load missing");
    EXPECT_EQ(lastResult, 0);
    // The .hex ending is added and recorded even though the load fails.
    EXPECT_EQ(document.lastLoadedFile(), "missing.hex");
}

}  // namespace
}  // namespace korvo::test
