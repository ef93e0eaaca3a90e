// Aliases: definition rules, dispatch, listing and persistence.
#include "command/aliastable.h"
#include "command/commandtable.h"
#include "commandfixture.h"
#include "langfixture.h"

#include <korvo/platform/settings.h>

namespace korvo::test {
namespace {

using korvo::command::AliasTable;

// Has no members of its own, so each test runs on the LangTest fixture's session, or on a
// standalone AliasTable where a session is not needed.
class AliasTest : public LangTest {};

TEST_F(AliasTest, DefinitionRules) {
    struct Case {
        const char* line;
        int32_t error;
    };
    // Each line is paired with the xdb_err code it must leave; 0 marks a line that must be
    // accepted. The last case redefines dd, which an earlier case already created.
    const std::vector<Case> cases = {
        {"alias dd, d", 0},          {"alias EE, ECHO", 0},      {"alias d, dump", 1211},
        {"alias ver, echo", 1211},   {"alias x1, dd", 1203},     {"alias if, dump", 1211},
        {"alias While, dump", 1211}, {"alias a-b, dump", 1200},  {"alias , dump", 1200},
        {"alias x2", 1200},          {"alias x3, nosuch", 1203}, {"alias dd, echo", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared before every line so that a code left by the previous case cannot make an
        // accepted line look like it failed.
        xdb_err = 0;
        // executeLine returns 1 for an accepted line and 0 for a refused one, so the expected
        // result follows from whether the case's code is 0.
        EXPECT_EQ(session.executeLine(c.line), c.error == 0 ? 1 : 0);
        EXPECT_EQ(xdb_err, c.error);
    }
    // dd was repointed, not added twice.
    ASSERT_EQ(session.aliases().entries().size(), 2u);
    // FindAlias yields the command entry the alias points to. The entry for "d" was first, but the
    // final case moved dd to echo.
    EXPECT_STREQ(session.aliases().FindAlias("dd")->name, "echo");
}

TEST_F(AliasTest, AnAliasRunsItsCommandAndIsListedSorted) {
    ASSERT_EQ(session.executeLine("alias zz_1, echo"), 1);
    ASSERT_EQ(session.executeLine("alias aa, dump"), 1);
    // Dispatch ignores case: "ZZ_1" reaches the alias defined as "zz_1" and runs echo with the
    // quoted text.
    EXPECT_EQ(run("ZZ_1 \"via alias\""), "via alias\n");
    // Each alias is right-aligned in ten columns, then three spaces and the full command name. For
    // example, "aa" becomes eight spaces plus "aa", then "   dump".
    EXPECT_EQ(run("alias"), "        aa   dump\n      zz_1   echo\n");
    // The listing sorted the table itself.
    EXPECT_EQ(session.aliases().entries().front().alias, "aa");

    ASSERT_EQ(session.executeLine("unalias AA"), 1);
    // Removing an unknown name still returns 1; the size check below shows that only aa was
    // removed.
    ASSERT_EQ(session.executeLine("unalias nothing"), 1);
    EXPECT_EQ(session.aliases().entries().size(), 1u);
    // With no name to remove, the line is refused.
    EXPECT_EQ(session.executeLine("unalias"), 0);
    ASSERT_EQ(session.executeLine("unaliasall"), 1);
    EXPECT_TRUE(session.aliases().entries().empty());
    // Once unaliasall has run, zz_1 no longer resolves to a command, so the line fails with 1201.
    EXPECT_EQ(session.executeLine("zz_1 \"x\""), 0);
    EXPECT_EQ(xdb_err, 1201);
}

TEST_F(AliasTest, The257thAliasIsRefused) {
    AliasTable table;
    // Fills the table to its limit of 256 distinct names, "a0" through "a255".
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table.AddAlias("a" + std::to_string(i), "dump"), 0);
    EXPECT_EQ(table.AddAlias("one_more", "dump"), 1202);
    // Repointing replaces the target of an existing entry instead of adding one, so the full table
    // still accepts it.
    EXPECT_EQ(table.AddAlias("a7", "echo"), 0);  // an existing one can still be repointed
}

TEST_F(AliasTest, SavedAndLoadedThroughTheSettingsSection) {
    platform::ProfileFile file(path("aliases.ini"));
    ASSERT_TRUE(file.writeString("ALIAS", "alias009", "stale dump"));
    AliasTable table;
    ASSERT_EQ(table.AddAlias("zz", "d"), 0);
    ASSERT_EQ(table.AddAlias("aa", "echo"), 0);
    // The save rewrites the whole section, so the stale alias009 key is gone. Keys are numbered
    // from alias000 in table order.
    ASSERT_TRUE(table.SaveAliases(file));
    EXPECT_EQ(file.keys("ALIAS"), (std::vector<std::string>{"alias000", "alias001"}));
    // The value stores the full command name, so an alias made with the abbreviation "d" is
    // written as "zz dump".
    EXPECT_EQ(file.getString("ALIAS", "alias000", ""), "zz dump");

    AliasTable loaded;
    ASSERT_EQ(loaded.AddAlias("gone", "dump"), 0);
    // Loading replaces the table: "gone" disappears, and the entries keep the order of the keys in
    // the file instead of being sorted.
    loaded.LoadAliases(file);
    ASSERT_EQ(loaded.entries().size(), 2u);
    EXPECT_EQ(loaded.entries()[0].alias, "zz");
    EXPECT_STREQ(loaded.entries()[1].command->name, "echo");

    // An invalid pair stops the loading; the pairs before it stay.
    ASSERT_TRUE(file.writeString("ALIAS", "alias001", "bad nosuch"));
    ASSERT_TRUE(file.writeString("ALIAS", "alias002", "later echo"));
    // alias001 now names an unknown command, so loading stops there; alias002 is never reached,
    // even though it is valid.
    loaded.LoadAliases(file);
    ASSERT_EQ(loaded.entries().size(), 1u);
    EXPECT_EQ(loaded.entries()[0].alias, "zz");

    // An empty table leaves an empty section.
    ASSERT_TRUE(AliasTable().SaveAliases(file));
    EXPECT_TRUE(file.keys("ALIAS").empty());
}

TEST_F(AliasTest, DefaultSettingsFileIsKorvoIni) {
    session.aliases().AddAlias("qq", "echo");
    // With no argument, SaveAliases and LoadAliases use the file behind platform::settings().
    ASSERT_TRUE(session.aliases().SaveAliases());
    EXPECT_EQ(platform::settings().getString("ALIAS", "alias000", ""), "qq echo");
    AliasTable table;
    table.LoadAliases();
    EXPECT_NE(table.FindAlias("qq"), nullptr);
}

// Against q90ice: an alias of dump is dump, including while the target runs.
class AliasDumpTest : public CommandTest {};

TEST_F(AliasDumpTest, AliasOfDumpBehavesLikeDump) {
    // dd aliases the abbreviation "d", so the test covers an alias whose target was itself given
    // in short form.
    ASSERT_EQ(session.executeLine("alias dd, d"), 1);
    const std::string expected = run("dump 0,1f");
    ASSERT_EQ(lastResult, 1) << expected;
    // The broadcast puts the session into its running state, so dd is dispatched as it would be
    // while the target runs. The matching stop broadcast at the end restores the state.
    document.Broadcast(korvo::command::kUpdateRunStarted);
    EXPECT_EQ(run("dd 0,1f"), expected);
    EXPECT_EQ(lastResult, 1);
    document.Broadcast(korvo::command::kUpdateRunStopped);
}

}  // namespace
}  // namespace korvo::test
