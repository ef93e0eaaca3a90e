// The Script window's text rules: the output lines, the history and the script listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "windows/model/scriptlines.h"

namespace {

using namespace korvo::windows;

// Copies the model's lines into a vector, so the whole contents can be compared with EXPECT_EQ.
std::vector<std::string> lines(const OutputLines& out) {
    return {out.lines().begin(), out.lines().end()};
}

TEST(OutputLinesTest, OpenLinesAreContinuedByTheNextOutput) {
    OutputLines out;
    // ">" has no newline, so "d 100" continues it. "a" stays open, which makes the next piece
    // start with "ab". The two newlines in a row keep an empty line, and the final "d" is left
    // open.
    out.append(">");
    out.append("d 100\n");
    out.append("a");
    EXPECT_FALSE(out.lastComplete());
    out.append("b\nc\n\nd");
    EXPECT_EQ(lines(out), (std::vector<std::string>{">d 100", "ab", "c", "", "d"}));
    // Closing "d" makes "e" a sixth line instead of turning it into "de".
    out.completeLastLine();
    out.append("e");
    EXPECT_EQ(lines(out).back(), "e");
    EXPECT_EQ(out.size(), 6u);
    out.clear();
    EXPECT_EQ(out.size(), 0u);
    // After clear, the model counts as complete, so the next append starts a new line.
    EXPECT_TRUE(out.lastComplete());
}

TEST(OutputLinesTest, TabsExpandToTheNextMultipleOfEightAcrossPieces) {
    EXPECT_EQ(expandTabs("abc\tx"), "abc     x");  // five blanks at column 3
    EXPECT_EQ(expandTabs("\t"), std::string(8, ' '));
    // The second argument is the starting column: from column 5 the next stop is 8, so three
    // blanks.
    EXPECT_EQ(expandTabs("\t", 5), "   ");
    OutputLines out;
    out.append("ab");
    // The tab's column counts from the start of the line, across pieces: "ab" plus "c" puts it at
    // column 3.
    out.append("c\td\n");
    EXPECT_EQ(lines(out), (std::vector<std::string>{"abc     d"}));
    // A line never holds more than 4096 characters, tabs included.
    EXPECT_EQ(expandTabs(std::string(4095, 'x') + "\tyz").size(), kMaxLineLength);
    OutputLines longLine;
    longLine.append(std::string(3000, 'x'));
    // Two pieces of 3000 characters make one line of 6000, which is cut to kMaxLineLength.
    longLine.append(std::string(3000, 'y') + "\n");
    EXPECT_EQ(longLine.lines().front().size(), kMaxLineLength);
}

TEST(OutputLinesTest, TheThousandAndFirstLineDropsTheFirst) {
    OutputLines out;
    for (int i = 1; i <= 1001; ++i) out.append("line " + std::to_string(i) + "\n");
    EXPECT_EQ(out.size(), kMaxOutputLines);
    EXPECT_EQ(out.lines().front(), "line 2");
    EXPECT_EQ(out.lines().back(), "line 1001");
}

TEST(CommandHistoryTest, RepeatsMoveToTheNewestUnlessAddSame) {
    CommandHistory h;
    h.add("d 100", false);
    h.add("reg", false);
    // Without addSame, a repeated command moves from its earlier place to the newest end.
    h.add("d 100", false);
    EXPECT_EQ(std::vector<std::string>(h.entries().begin(), h.entries().end()),
              (std::vector<std::string>{"reg", "d 100"}));
    h.add("D 100", false);  // case matters
    // With addSame, "reg" is appended again even though it is already there.
    h.add("reg", true);
    EXPECT_EQ(std::vector<std::string>(h.entries().begin(), h.entries().end()),
              (std::vector<std::string>{"reg", "d 100", "D 100", "reg"}));

    CommandHistory full;
    // A 101st entry, with the cap at kMaxHistory, drops the oldest entry, c0.
    for (int i = 0; i < 101; ++i) full.add("c" + std::to_string(i), false);
    EXPECT_EQ(full.size(), kMaxHistory);
    EXPECT_EQ(full.entries().front(), "c1");
    EXPECT_EQ(full.entries().back(), "c100");
}

TEST(ListingTest, LinesAreCutExpandedAndEndedWithAnEmptyLine) {
    const std::string path = korvo::test::enterSandbox() + "/listing.scr";
    {
        std::ofstream out(path, std::ios::binary);
        // The file is written in binary, so the CRLF reaches the loader. The test expects the "\r"
        // dropped, the tab expanded, the 5000 z's cut, and the last line read even without its
        // newline.
        out << "d 100\r\n\tgo\n" << std::string(5000, 'z') << "\nlast";
    }
    std::vector<std::string> listing;
    ASSERT_TRUE(loadListing(path, listing));
    ASSERT_EQ(listing.size(), 5u);
    EXPECT_EQ(listing[0], "d 100");
    EXPECT_EQ(listing[1], "        go");
    EXPECT_EQ(listing[2], std::string(kMaxLineLength, 'z'));
    EXPECT_EQ(listing[3], "last");
    EXPECT_EQ(listing[4], "");
    // A missing file gives false and leaves the vector it was given empty.
    EXPECT_FALSE(loadListing(path + ".missing", listing));
    EXPECT_TRUE(listing.empty());
}

}  // namespace
