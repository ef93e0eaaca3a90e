// Tokeniser, dispatch and gate of the command language.
#include "command/commandtable.h"
#include "commandfixture.h"
#include "langfixture.h"

#include <optional>
#include <vector>

namespace korvo::test {
namespace {

using Tokens = std::vector<std::optional<std::string>>;

// Builds "zz" followed by count arguments, so the line has count + 1 tokens. manyArguments(4095)
// gives 4096 tokens, and manyArguments(4096) gives 4097.
std::string manyArguments(std::size_t count) {
    std::string line = "zz 1";
    for (std::size_t i = 1; i < count; ++i) line += ",1";
    return line;
}

class ParserTest : public LangTest {
protected:
    // Converts the session's argument vector to optionals, so an empty argument between commas (a
    // null entry) can be compared as nullopt.
    Tokens tokens() const {
        Tokens result;
        for (const char* token : session.args()) {
            result.push_back(token ? std::optional<std::string>(token) : std::nullopt);
        }
        return result;
    }
};

struct TokenCase {
    std::string line;
    // Some cases fail with 1200 when the line cannot be tokenised.
    int32_t error;  // 0: the line is empty; 1201: tokenised, then no command "zz"
    Tokens tokens;
};

// The cases show the rules. The command word is lower-cased while arguments keep their case.
// Blanks around commas are dropped. Quoted text keeps its commas and escaped quotes. A newline
// ends the line. An empty middle argument is null. A trailing comma, an open quote, or a comma
// straight after the command word is a syntax error.
TEST_F(ParserTest, TokenisesLinesAsTheRulesSay) {
    const std::vector<TokenCase> cases = {
        {"", 0, {}},
        {" \t  ", 0, {}},
        {"\n", 0, {}},
        {"ZZ", 1201, {"zz"}},
        {"zz   ", 1201, {"zz"}},
        {"zz \t ", 1201, {"zz"}},
        {"\tzz a, b ,c\t", 1201, {"zz", "a", "b", "c"}},
        {"zz\ta", 1201, {"zz", "a"}},
        {"zz Mixed,Case", 1201, {"zz", "Mixed", "Case"}},
        {"zz \"x, y\",z", 1201, {"zz", "\"x, y\"", "z"}},
        {"zz \"a\\\",b\",c", 1201, {"zz", "\"a\\\",b\"", "c"}},
        {"zz 0,,5", 1201, {"zz", "0", std::nullopt, "5"}},
        {"zz a\nb,c", 1201, {"zz", "a"}},
        {"zz\nb,c", 1201, {"zz"}},
        {"zz \"abc", 1200, {}},
        {"zz \"a\\\"", 1200, {}},
        {"zz 0,10,", 1200, {}},
        {"zz 0,10,  ", 1200, {}},
        {"zz ,", 1200, {}},
        {"zz,100", 1200, {}},
        {"d,100", 1200, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        xdb_err = 0;
        std::string line = c.line;
        // ExecuteCommandLine takes a non-const char pointer, so each case runs on its own copy.
        const int32_t result = session.ExecuteCommandLine(line.data());
        EXPECT_EQ(result, c.error == 0 ? 1 : 0);
        EXPECT_EQ(xdb_err, c.error);
        // Tokens are compared only when tokenising succeeded; a 1200 case makes no claim about the
        // argument vector.
        if (c.error != 1200) {
            EXPECT_EQ(tokens(), c.tokens);
        }
    }
}

// 4096 tokens are accepted and reach the lookup, which fails with 1201. 4097 are refused as a
// syntax error before any lookup.
TEST_F(ParserTest, BoundsTheArgumentVectorAt4096Tokens) {
    EXPECT_EQ(session.executeLine(manyArguments(4095)), 0);
    EXPECT_EQ(xdb_err, 1201);
    EXPECT_EQ(session.argCount(), 4096u);
    EXPECT_EQ(session.executeLine(manyArguments(4096)), 0);
    EXPECT_EQ(xdb_err, 1200);
}

TEST_F(ParserTest, FindsCommandsByExactNameOrAbbreviationOnly) {
    const std::vector<std::pair<std::string, const char*>> words = {
        {"dump", "dump"},     {"DUMP", "dump"},   {"Dump", "dump"},   {"D", "dump"},
        {"di", "dumpnibble"}, {"ver", "version"}, {"qd", "qd"},       {"mtd", "time"},
        {"du", nullptr},      {"dum", nullptr},   {"dumpx", nullptr}, {"versio", nullptr},
    };
    for (const auto& [word, name] : words) {
        SCOPED_TRACE(word);
        std::string lower = word;
        // The tokeniser lower-cases the command word, so the lookup is given lower-case text. "D"
        // finds dump, but prefixes such as "du" or "dum" find nothing.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
        const auto* entry = korvo::command::findCommand(lower);
        if (name == nullptr) {
            EXPECT_EQ(entry, nullptr);
            // The original mixed-case word is run through the whole parser and must still fail as
            // an unknown command.
            EXPECT_EQ(session.executeLine(word + " 100"), 0);
            EXPECT_EQ(xdb_err, 1201);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->name, name);
        }
    }
}

// Outside script mode the failure is printed to the output as an error line, while a blank line
// prints nothing and succeeds.
TEST_F(ParserTest, InteractiveFailureIsPrintedAsAnErrorLine) {
    EXPECT_EQ(run("du 100"), "ERROR 1201: Command name is wrong.\n");
    EXPECT_EQ(lastResult, 0);
    EXPECT_FALSE(document.scriptMode());
    EXPECT_EQ(run("   "), "");
    EXPECT_EQ(lastResult, 1);
}

TEST_F(ParserTest, GatedCommandsFailWithoutATarget) {
    // The gate names the link's failure.
    EXPECT_EQ(run("dump 0"), "The connection with the target isn't created.\nERROR(1704)\n");
    // Ungated commands still run.
    EXPECT_EQ(run("echo \"a,b\""), "a,b\n");
}

// Text printed without an output view is dropped. Setting the view back does not replay it.
TEST_F(ParserTest, PrintIsDiscardedWithoutAnOutputView) {
    session.setOutput(nullptr);
    session.print("%s\n", "lost");
    session.setOutput(&output);
    session.print("%d-%s\n", 7, "kept");
    EXPECT_EQ(output.take(), "7-kept\n");
}

// The cancel request is consumed by the first poll, so a second poll reports nothing.
TEST_F(ParserTest, PollOutputBreakReportsTheCancelOnce) {
    EXPECT_FALSE(session.PollOutputBreak());
    session.requestCancel();
    EXPECT_TRUE(session.PollOutputBreak());
    EXPECT_FALSE(session.PollOutputBreak());
}

// With no script open, the host is asked with the prompt "Enter command data:". The answer is
// echoed with a newline, untrimmed. A cancelled answer returns nullopt and echoes nothing.
TEST_F(ParserTest, ReadInteractiveLineAsksTheHostWithoutAScript) {
    host.queueInput(std::string("  42 "));
    host.queueInput(std::nullopt);
    EXPECT_EQ(session.ReadInteractiveLine(), std::optional<std::string>("  42 "));
    EXPECT_EQ(output.take(), "  42 \n");
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().back().text, "Enter command data:");
    EXPECT_EQ(session.ReadInteractiveLine(), std::nullopt);
    EXPECT_EQ(output.take(), "");
}

// The gate against q90ice: running is the document's run state, the engine's until the
// views heard of the stop.
class GateTest : public CommandTest {};

// A run the views were not told of (broadcasts still off, as before the start-up ends)
// closes the gate all the same.
TEST_F(GateTest, FollowsTheEngineWhileBroadcastsAreOff) {
    // Broadcasts are off, so the views hear nothing of the run. The gate must still see the engine
    // running and refuse go with 1204. Broadcasts are turned back on before the test ends.
    ASSERT_EQ(document.SetBroadcast(0), 1);
    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
    EXPECT_TRUE(session.targetRunning());
    run("go");
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1204);
    ASSERT_EQ(document.Stop(), 1) << xdb_err;
    EXPECT_FALSE(session.targetRunning());
    document.SetBroadcast(1);
}

TEST_F(GateTest, WhileRunningOnlyCommandsAllowedWhileRunningPass) {
    EXPECT_FALSE(session.targetRunning());
    // Broadcasting run-started alone sets the document's run state. Go is refused, while dump and
    // status, which are allowed while running, pass.
    document.Broadcast(korvo::command::kUpdateRunStarted);
    EXPECT_TRUE(session.targetRunning());

    run("go");
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1204);
    const std::string dump = run("dump 0,f");
    EXPECT_EQ(lastResult, 1) << dump;
    run("status");
    EXPECT_EQ(lastResult, 1);

    document.Broadcast(korvo::command::kUpdateRunStopped);
    EXPECT_FALSE(session.targetRunning());
    int32_t status = -1;
    // CheckCommandAllowed checks the session's current command, so status is run first. After
    // run-stopped it is allowed with status 0.
    run("status");  // the current command
    EXPECT_EQ(session.CheckCommandAllowed(status), 1);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace korvo::test
