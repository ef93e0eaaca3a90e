// The upload writer on its own: record layout, the file order, cancel and failure paths,
// and that a standard tool reads the result (objcopy, started without a shell).
#include <gtest/gtest.h>
#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command/uploadwriter.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using korvo::command::hexRecord;
using korvo::command::kUploadPageWords;
using korvo::command::UploadResult;
using korvo::command::writeUploadHex;

namespace {

// The word the fake program memory holds at address a (all nine bits used).
uint16_t wordAt(uint32_t a) {
    // Gives each address a different nine-bit word, so misplaced words show up; e.g. a = 1 gives
    // 37 + 5 = 42 = 0x02A.
    return static_cast<uint16_t>((a * 37 + 5) & 0x1FF);
}

// Delivers pages as the emulator does: upper chunks 0x80 + bits 5-8, lower 0x40 + bits 0-4.
bool fakePage(uint32_t page, std::span<char, kUploadPageWords> upper,
              std::span<char, kUploadPageWords> lower) {
    // Splits every word into the two chunk forms; e.g. 0x02A gives upper 0x80 + 1 = 0x81 and lower
    // 0x40 + 0x0A = 0x4A.
    for (uint32_t i = 0; i < kUploadPageWords; ++i) {
        const uint16_t w = wordAt(page * kUploadPageWords + i);
        upper[i] = static_cast<char>(0x80 + ((w >> 5) & 0xF));
        lower[i] = static_cast<char>(0x40 + (w & 0x1F));
    }
    // Every page read succeeds here; the failure tests wrap this function to fail on chosen pages.
    return true;
}

// Reads a file into lines without their newlines; a missing file gives an empty vector.
std::vector<std::string> lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs argv without a shell; returns the exit status (-1 when it could not run).
int runProgram(std::vector<std::string> argv) {
    // The char pointers point into argv's strings, which stay unchanged until the child has run.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(raw[0], raw.data());
        // A program that cannot be started exits the child with 127, so it appears as exit status
        // 127 rather than -1.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Death by a signal also returns -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UploadWriterTest : public testing::Test {
protected:
    // Each test gets its own upload directory, and TMPDIR points into its tmp subdirectory so that
    // scratch files created through TMPDIR land where scratchLeft looks.
    void SetUp() override {
        dir = fs::path(korvo::test::enterSandbox()) / "upload";
        fs::create_directories(dir / "tmp");
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    }
    bool scratchLeft() const { return !fs::is_empty(dir / "tmp"); }

    fs::path dir;
    korvo::platform::ScriptedHost host;
    // Declared after host, so it is built from a constructed host and destroyed before it.
    korvo::platform::ScopedHost scoped{host};
};

// A record is ':', byte count, four-digit address, type 00, the data and a checksum that brings
// the byte sum to zero.
TEST(HexRecord, LayoutAndChecksum) {
    const std::array<uint8_t, 16> zeros{};
    // With all-zero data only the count 0x10 adds up, so the checksum is 0x100 - 0x10 = 0xF0.
    EXPECT_EQ(hexRecord(0x0000, zeros), ":10000000" + std::string(32, '0') + "F0\n");
    std::array<uint8_t, 16> data{};
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xF0 + i);
    // 10 + 10 + 70 + sum(F0..FF) = 0x1008 → checksum 0xF8
    EXPECT_EQ(hexRecord(0x1070, data), ":10107000F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFFF8\n");
}

// Addresses 0 to 0 still write all of page 0: eight 16-byte records of low bytes from 0000, eight
// of high bytes from 1000, then the end record.
TEST_F(UploadWriterTest, OnePageGivesLowThenHighRecordsAndTheEndRecord) {
    const fs::path out = dir / "rom.hex";
    ASSERT_EQ(writeUploadHex(out, 0, 0, fakePage), UploadResult::Written);
    const auto text = lines(out);
    ASSERT_EQ(text.size(), 17u);
    for (int k = 0; k < 8; ++k) {
        char low[8], high[8];
        std::snprintf(low, sizeof low, ":10%04X", 16 * k);
        std::snprintf(high, sizeof high, ":10%04X", 0x1000 + 16 * k);
        EXPECT_EQ(text[k].substr(0, 7), low);
        EXPECT_EQ(text[8 + k].substr(0, 7), high);
    }
    EXPECT_EQ(text[16], ":00000001FF");
    EXPECT_FALSE(scratchLeft());
    EXPECT_FALSE(host.progressIsOpen());
    // The first host call opens the progress dialog, and it is closed again once the write
    // returns.
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().front().caption, "Upload");
    EXPECT_EQ(host.calls().front().text, "Wait...");
}

TEST_F(UploadWriterTest, ObjcopyReadsTheWordsBack) {
    const fs::path out = dir / "two.hex";
    const fs::path bin = dir / "two.bin";
    // Addresses inside pages 1 and 2: whole pages 0x80-0x17F are written.
    ASSERT_EQ(writeUploadHex(out, 0x90, 0x101, fakePage), UploadResult::Written);
    ASSERT_EQ(runProgram({"objcopy", "-I", "ihex", "-O", "binary", out, bin}), 0);
    std::ifstream in(bin, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The image starts at the lowest address (0x80) and ends with the last high byte.
    ASSERT_EQ(bytes.size(), 0x1180u - 0x80u);
    // Each word's low eight bits sit at offset a - 0x80 and its ninth bit 0x1000 further; e.g. a =
    // 0x80 gives (4736 + 5) & 0x1FF = 0x85, so low 0x85 and high 0.
    for (uint32_t a = 0x80; a < 0x180; ++a) {
        const uint16_t w = wordAt(a);
        ASSERT_EQ(static_cast<uint8_t>(bytes[a - 0x80]), w & 0xFF) << a;
        ASSERT_EQ(static_cast<uint8_t>(bytes[0x1000 + a - 0x80]), w >> 8) << a;
    }
}

TEST_F(UploadWriterTest, CancelKeepsTheWrittenPagesInACompleteFile) {
    // The range 0 to 0x2FF spans pages 0 to 5, yet only page 0 reaches the file; it is still
    // closed with the end record and the result is Cancelled.
    host.cancelAtDispatch(1);  // Cancel pressed while the first page is shown
    const fs::path out = dir / "part.hex";
    ASSERT_EQ(writeUploadHex(out, 0, 0x2FF, fakePage), UploadResult::Cancelled);
    const auto text = lines(out);
    ASSERT_EQ(text.size(), 17u);
    EXPECT_EQ(text[8].substr(0, 7), ":101000");
    EXPECT_EQ(text.back(), ":00000001FF");
    EXPECT_FALSE(scratchLeft());
}

// Page 0 succeeds and page 1 fails, so the partial data must be discarded: no output file, the
// reader's 1483 is kept and the dialog is closed.
TEST_F(UploadWriterTest, AFailedPageReadLeavesNothingBehind) {
    const fs::path out = dir / "bad.hex";
    const auto failing = [](uint32_t page, std::span<char, kUploadPageWords> upper,
                            std::span<char, kUploadPageWords> lower) {
        if (page == 1) {
            xdb_err = 1483;
            return false;
        }
        return fakePage(page, upper, lower);
    };
    EXPECT_EQ(writeUploadHex(out, 0, 0x17F, failing), UploadResult::Failed);
    EXPECT_EQ(xdb_err, 1483);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(scratchLeft());
    EXPECT_FALSE(host.progressIsOpen());
}

// The previous file survives a failed upload untouched, and a successful one replaces it
// whole, through a symbolic link too; no temporary file stays beside it.
TEST_F(UploadWriterTest, ThePreviousFileSurvivesAFailureAndIsReplacedWhole) {
    const fs::path out = dir / "keep.hex";
    const fs::path link = dir / "link.hex";
    std::ofstream(out) << "previous\n";
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(out, link);
    const auto failing = [](uint32_t page, std::span<char, kUploadPageWords> upper,
                            std::span<char, kUploadPageWords> lower) {
        if (page == 2) {
            xdb_err = 1483;
            return false;
        }
        return fakePage(page, upper, lower);
    };
    // The failing write goes through the file and then the link; both times the target keeps its
    // old content.
    for (const fs::path& path : {out, link}) {
        EXPECT_EQ(writeUploadHex(path, 0, 0x17F, failing), UploadResult::Failed);
        EXPECT_EQ(lines(out), std::vector<std::string>{"previous"}) << path;
    }
    // A good write through the link replaces the target rather than the link, keeps the target's
    // permission bits, and leaves no dot-named temporary beside it.
    ASSERT_EQ(writeUploadHex(link, 0, 0x7F, fakePage), UploadResult::Written);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(lines(out).back(), ":00000001FF");
    EXPECT_EQ(lines(out).size(), 17u);
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A path in a missing directory fails with 1436, and the first error argument names the path.
TEST_F(UploadWriterTest, AnUnwritableOutputFailsWith1436) {
    const fs::path out = dir / "missing" / "rom.hex";
    EXPECT_EQ(writeUploadHex(out, 0, 0, fakePage), UploadResult::Failed);
    EXPECT_EQ(xdb_err, 1436);
    EXPECT_EQ(std::string(xdb_err_info[0].text), out.string());
    EXPECT_FALSE(scratchLeft());
}

}  // namespace
