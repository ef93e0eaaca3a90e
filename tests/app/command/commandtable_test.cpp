// The command table ties each command to its help: every row has its texts, the listing is
// the table's listed rows in order, and no name or abbreviation is used twice.
#include "command/commandtable.h"

#include <cstdlib>
#include <set>
#include <string>

#include "langfixture.h"

namespace korvo::test {
namespace {

using korvo::command::CommandEntry;
using korvo::command::commandTable;
using korvo::command::Listing;

// Supplies a helper that switches the message language for the lines run after it.
class CommandTableTest : public LangTest {
protected:
    void language(const char* lang) {
        // LC_ALL and LC_MESSAGES take precedence over LANG in locale lookup, so both are cleared
        // for LANG to decide the language.
        setenv("LANG", lang, 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
};

// A byte of 0x80 or above lies outside 7-bit ASCII. Every byte of UTF-8 Japanese text is in that
// range, so this tells the two help texts apart.
bool hasNonAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

TEST(CommandTable, EveryRowHasItsHelpAndAUniqueWord) {
    // Names and abbreviations share one set, so an abbreviation equal to any command's name fails
    // as well as a repeated name.
    std::set<std::string> words;
    const auto table = commandTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandEntry& row = table[i];
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.handler, nullptr);
        EXPECT_TRUE(words.insert(row.name).second);
        if (row.abbreviation[0] != '\0') {
            EXPECT_TRUE(words.insert(row.abbreviation).second);
        }
        std::string title(row.help.title);
        for (char& c : title) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Names are stored in lower case: the title "Alias" lowered to "alias" must equal the
        // row's name.
        EXPECT_EQ(title, row.name);
        EXPECT_FALSE(row.help.syntax.empty());
        // A FormOfPrevious row must not be first, and the row before it must be listed. It skips
        // the text checks below because it has no help entry of its own.
        if (row.listing == Listing::FormOfPrevious) {
            // A further form is shown inside the entry of the row it follows.
            ASSERT_GT(i, 0u);
            EXPECT_NE(table[i - 1].listing, Listing::Unlisted);
        } else {
            EXPECT_FALSE(row.help.english.empty());
            EXPECT_FALSE(hasNonAscii(row.help.english));
            EXPECT_TRUE(hasNonAscii(row.help.japanese));
        }
    }
}

// The listing is the same in both languages: the listed titles in table order, two columns.
TEST_F(CommandTableTest, ListingIsTheListedRowsInTableOrder) {
    // Each title is padded to a fixed column width, two per line, with every line starting with
    // "\n". The odd title count leaves "Wait" alone on the last line. Abbreviations appear in
    // parentheses after the title.
    const std::string expected =
        "\nAlias                                    Assemble (A)                             "
        "\nAssert                                   Bit                                      "
        "\nBreakAt                                  BreakMode (BM)                           "
        "\nCD                                       CoVerage (CV)                            "
        "\nCoverageExport (CVX)                     Date                                     "
        "\nDisAssemble (L)                          Dump (D)                                 "
        "\nDumpNibble (DI)                          Echo                                     "
        "\nExit                                     Express (EXP)                            "
        "\nFile                                     Fill (F)                                 "
        "\nFillNibble (FI)                          Go (G)                                   "
        "\nGoBreak (GB)                             HardwareBreak (HB)                       "
        "\nHelp (H)                                 Load (I)                                 "
        "\nLogOff                                   LogOn                                    "
        "\nMove (M)                                 MoveNibble (MI)                          "
        "\nMeasurementPoint (MP)                    OverStep (TM)                            "
        "\nOverStepInstruction                      Path                                     "
        "\nPause                                    Quit                                     "
        "\nRadix                                    Register (X)                             "
        "\nReset (Z)                                Return                                   "
        "\nReturnInstruction                        Script                                   "
        "\nSet (S)                                  SetNibble (SI)                           "
        "\nSleep                                    SoftwareBreak (SB)                       "
        "\nSoftwareBreakClear (SBC)                 SoftwareBreakClearAll (SBCA)             "
        "\nSoftwareBreakDisable (SBD)               SoftwareBreakDisableAll (SBDA)           "
        "\nSoftwareBreakEnable (SBE)                SoftwareBreakEnableAll (SBEA)            "
        "\nStatus                                   Step (T)                                 "
        "\nStepInstruction                          Stop                                     "
        "\nTime (MTD)                               TraceData (RD)                           "
        "\nTraceExport (RX)                         TraceList (RL)                           "
        "\nQD                                       QL                                       "
        "\nTracePoint (RP)                          TraceRange (RR)                          "
        "\nUnAlias                                  UnAliasAll                               "
        "\nUpload (O)                               Version (VER)                            "
        "\nWait                                     "
        "\n";
    // Both locales must give the same listing, since only titles, which are ASCII, are shown.
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
        language(lang);
        EXPECT_EQ(run("help"), expected) << lang;
        EXPECT_EQ(lastResult, 1);
    }
}

TEST_F(CommandTableTest, EveryCommandShowsItsHelpInBothLanguages) {
    for (const CommandEntry& row : commandTable()) {
        if (row.listing == Listing::FormOfPrevious) continue;
        SCOPED_TRACE(row.name);
        language("C");
        // The entry starts with the "[Syntax]" heading, a tab and the row's syntax, and the
        // English description appears later as a whole line.
        const std::string english = run(std::string("help ") + row.name);
        EXPECT_EQ(english.rfind("[Syntax]\n\t" + std::string(row.help.syntax), 0), 0u) << english;
        EXPECT_NE(english.find(std::string(row.help.english) + "\n"), std::string::npos);
        language("ja_JP.UTF-8");
        const std::string japanese = run(std::string("help ") + row.name);
        EXPECT_EQ(japanese.rfind("[入力形式]\n\t" + std::string(row.help.syntax), 0), 0u);
        EXPECT_NE(japanese.find(std::string(row.help.japanese) + "\n"), std::string::npos);
        if (row.abbreviation[0] != '\0') {
            // An abbreviation must give the same entry, byte for byte, as the full name in the
            // same language.
            EXPECT_EQ(run(std::string("help ") + row.abbreviation), japanese);
        }
    }
}

// The area forms have no entry of their own: their syntax is a line of the event command's.
TEST_F(CommandTableTest, AreaFormsAreLinesOfTheirEventCommand) {
    language("C");
    // The area syntax line sits between the last syntax line of "hb" and the "[Overview]" heading.
    // This shows that the abbreviation "hb" reaches the HardwareBreak entry.
    EXPECT_NE(run("help hb").find("] ] ]\n\tHardwareBreakArea { A1 | A2 }, start-address, "
                                  "end-address[:pass-count]\n[Overview]\n"),
              std::string::npos);
    EXPECT_NE(run("help TracePoint").find("\n\tTracePointArea { A1 | A2 }"), std::string::npos);
    for (const char* word : {"hardwarebreakarea", "rpa"}) {
        run(std::string("help ") + word);
        EXPECT_EQ(lastResult, 0) << word;
        // Neither the area command's full name nor its abbreviation has a help entry.
        EXPECT_EQ(xdb_err, 1201) << word;
    }
}

// Rows marked to pass the gate first are refused before their arguments are read.
TEST_F(CommandTableTest, GatedRowsAreRefusedBeforeTheirArguments) {
    for (const CommandEntry& row : commandTable()) {
        if (row.gate != korvo::command::Gate::First) continue;
        // Eight arguments are more than an argument check would accept, so the gate's code 1704,
        // and not a syntax code, shows the refusal came before the arguments were read.
        run(std::string(row.name) + " 1,2,3,4,5,6,7,8");
        EXPECT_EQ(lastResult, 0) << row.name;
        EXPECT_EQ(xdb_err, 1704) << row.name;
    }
}

}  // namespace
}  // namespace korvo::test
