// Save Disasm's listing against q90ice with the larger program: the lines as the engine
// formats them, the progress box, and a cancelled or impossible save leaving no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "codefixture.h"
#include "windows/model/disasmlisting.h"

namespace {

namespace fs = std::filesystem;
using korvo::test::CodeViewTest;
using korvo::windows::ListingResult;
using korvo::windows::writeDisasmListing;

using DisasmListingTest = CodeViewTest;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(DisasmListingTest, TheRangeIsWrittenLineByLineAndCancelLeavesTheOldFile) {
    loadBig();
    const fs::path directory = korvo::test::sandboxDirectory();
    const fs::path file = directory / "listing.txt";
    ASSERT_EQ(writeDisasmListing(file.string(), 0, 0), ListingResult::Written);
    int32_t address = 0;
    const char* line = nullptr;
    ASSERT_EQ(ASM_MakeUnLasm(&address, &line), 1);
    EXPECT_EQ(read(file), line) << "one line, as the engine formats it";
    EXPECT_NE(read(file).find("f0_0:"), std::string::npos);

    host.clearCalls();
    ASSERT_EQ(writeDisasmListing(file.string(), 0x7F0, 0x7FF), ListingResult::Written);
    const std::string tail = read(file);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 16);
    EXPECT_EQ(tail.substr(0, 4), "07F0");
    EXPECT_EQ(host.progressTitle(), "Save Disasm");
    EXPECT_FALSE(host.progressIsOpen());

    // Cancel in the middle: the file from before stays as it was, nothing else is left.
    host.cancelAtDispatch(host.dispatchCount() + 5);
    ASSERT_EQ(writeDisasmListing(file.string(), 0, 0x7FF), ListingResult::Cancelled);
    EXPECT_EQ(read(file), tail);
    EXPECT_FALSE(host.progressIsOpen());
    const fs::path fresh = directory / "fresh.txt";
    int calls = 0;
    EXPECT_EQ(writeDisasmListing(fresh.string(), 0, 0x100, [&] { return ++calls == 3; }),
              ListingResult::Cancelled);
    EXPECT_FALSE(fs::exists(fresh));
    for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_EQ(entry.path().filename().string().find(".listing"), std::string::npos)
            << entry.path();

    EXPECT_EQ(writeDisasmListing((directory / "no" / "such.txt").string(), 0, 0),
              ListingResult::CannotWrite);
}

}  // namespace
