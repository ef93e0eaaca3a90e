// Where q90ice finds an MCU information file: the current directory, then
// $Q90DAT, then the shipped data directories of every korvo program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mcufile.h"
#include "sandbox.h"

namespace korvo::sim {
namespace {

namespace fs = std::filesystem;

class McuFileLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(korvo::test::sandboxDirectory()) / "lookup";
        fs::remove_all(root);  // several cases may share one process
        for (const char* dir : {"cwd", "q90dat", "data"}) fs::create_directories(root / dir);
        ASSERT_EQ(::chdir((root / "cwd").c_str()), 0);
        setenv("Q90DAT", (root / "q90dat").c_str(), 1);
        // Only this directory: the build's share/korvo stays out of the test.
        setenv("KORVO_DATA_DIR", (root / "data").c_str(), 1);
    }
    void put(const char* dir, const char* name) { std::ofstream(root / dir / name) << "D\n"; }
    std::string in(const char* dir, const char* name) { return (root / dir / name).string(); }

    fs::path root;
};

TEST_F(McuFileLookupTest, CurrentDirectoryThenQ90DatThenTheDataDirectory) {
    EXPECT_EQ(findMcuFile("Q90X"), "");
    put("data", "Q90X.DAT");
    EXPECT_EQ(findMcuFile("Q90X"), in("data", "Q90X.DAT"));
    put("q90dat", "Q90X.DAT");
    EXPECT_EQ(findMcuFile("Q90X"), in("q90dat", "Q90X.DAT"));
    put("cwd", "Q90X.DAT");
    EXPECT_EQ(findMcuFile("Q90X"), "Q90X.DAT");
    // $Q90DAT unset or empty is skipped.
    fs::remove(root / "cwd" / "Q90X.DAT");
    fs::remove(root / "q90dat" / "Q90X.DAT");
    setenv("Q90DAT", "", 1);
    EXPECT_EQ(findMcuFile("Q90X"), in("data", "Q90X.DAT"));
    unsetenv("Q90DAT");
    EXPECT_EQ(findMcuFile("Q90X"), in("data", "Q90X.DAT"));
}

TEST_F(McuFileLookupTest, NamesWithPathsAndDirectoriesAreNotFiles) {
    put("data", "Q90X.DAT");
    fs::create_directories(root / "cwd" / "Q90Y.DAT");  // a directory of that name
    put("data", "Q90Y.DAT");
    EXPECT_EQ(findMcuFile("Q90Y"), in("data", "Q90Y.DAT"));
    EXPECT_EQ(findMcuFile("../data/Q90X"), "");
    EXPECT_EQ(findMcuFile(""), "");
}

TEST_F(McuFileLookupTest, TheProgramsOwnDataDirectoriesWithoutKorvoDataDir) {
    // Without $KORVO_DATA_DIR the lookup ends in the program's directory and
    // <program dir>/../share/korvo; a file in neither is not found.
    unsetenv("KORVO_DATA_DIR");
    EXPECT_EQ(findMcuFile("Q90NOSUCH"), "");
    put("data", "Q90X.DAT");
    EXPECT_EQ(findMcuFile("Q90X"), "");
}

}  // namespace
}  // namespace korvo::sim
