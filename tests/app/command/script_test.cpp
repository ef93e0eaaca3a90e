// The script interpreter and the script commands.
#include "langfixture.h"

#include <korvo/platform/scriptedhost.h>

#include <vector>

namespace korvo::test {
namespace {

using korvo::command::ScriptRunner;

class ScriptTest : public LangTest {
protected:
    ScriptRunner& scripts() { return session.scripts(); }

    // Evaluates a macro name in decimal through the symbol context. The EXPECT fails the test if
    // the name is undefined.
    uint32_t macro(const char* name) {
        uint32_t value = 0;
        EXPECT_EQ(EXP_Eval(name, 10, EXP_CONTEXT_SYMBOL, &value), 1) << name;
        return value;
    }
    // The search resumes one character past each hit, so overlapping occurrences are counted too.
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(ScriptTest, IfElseRunsOneBranchStepByStep) {
    const std::string script = "if (1)\necho \"a\"\nelse\necho \"b\"\nendi\n";
    // Each line is echoed as it runs, with the prompt ">" before the lines after the first. The
    // else branch is neither echoed nor run.
    EXPECT_EQ(runScript(script), "if (1)\n>echo \"a\"\na\n>");
    EXPECT_FALSE(scripts().isOpen());
    // Keywords are case-insensitive, and a ";" comment may follow the condition.
    EXPECT_EQ(runScript("IF (0) ; comment\necho \"a\"\nElse\necho \"b\"\nENDI\n"),
              "IF (0) ; comment\n>echo \"b\"\nb\n>");
}

TEST_F(ScriptTest, WhileRepeatsFromItsWhileLine) {
    const std::string out =
        runScript("%i=0\nwhile (%i < 3)\n%i=%i+1\necho \"x\"\nendw\necho \"done\"\n");
    // The while line is echoed 4 times, three true tests and one false, and the body runs 3 times.
    EXPECT_EQ(count(out, "while (%i < 3)\n"), 4u);
    EXPECT_EQ(count(out, "\nx\n"), 3u);
    EXPECT_NE(out.find("done\n"), std::string::npos);
    EXPECT_EQ(macro("%i"), 3u);
}

TEST_F(ScriptTest, BreakInsideIfEndsTheInnermostLoopAndNestedLoopsReplay) {
    const std::string out = runScript(
        "%i=0\n"
        "while (1)\n"
        "  %i=%i+1\n"
        "  if (%i == 3)\n"
        "    break\n"
        "  endi\n"
        "  %j=0\n"
        "  while (%j < 2)\n"
        "    %j=%j+1\n"
        "    echo \"inner\"\n"
        "  endw\n"
        "endw\n"
        "echo \"end\"\n");
    // Trace: outer passes with %i 1 and 2 each run the inner loop twice (4 "inner"). At %i 3,
    // break inside the if leaves the outer loop, and the skipped endi raises no error.
    EXPECT_EQ(count(out, "\ninner\n"), 4u);
    EXPECT_EQ(macro("%i"), 3u);
    EXPECT_NE(out.find("\nend\n"), std::string::npos);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST_F(ScriptTest, FailingCommandsAreReportedAndTheScriptGoesOn) {
    const std::string out =
        runScript("nosuch 1\nif (%undefined)\necho \"no\"\nendi\necho \"after\"\n");
    // An unknown command and an undefined macro in a condition are reported. The if body is
    // skipped, and the script carries on to "after".
    EXPECT_NE(out.find("nosuch 1\nERROR 1201: Command name is wrong.\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR 1308: Macro constant (undefined) isn't defined.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("no\n"), std::string::npos);
    EXPECT_NE(out.find("after\n"), std::string::npos);
}

struct StructureCase {
    std::string text;
    int32_t error;
    int32_t line;
};

TEST_F(ScriptTest, StructureErrorsCarryFileAndLine) {
    std::string deep;
    for (int i = 0; i < 33; ++i) deep += "if (1)\n";
    const std::vector<StructureCase> cases = {
        {"endi\n", 300, 1},
        {"echo \"a\"\nendw\n", 301, 2},
        {"if (1)\necho \"a\"\n", 304, 3},
        {"while (0)\n", 310, 2},
        {"endi x\n", 309, 1},
        {"if 1\n", 309, 1},
        {"while (1))\n", 309, 1},
        {"if (1)\nwhile (1)\nendi\n", 309, 3},
        {"while (1)\nelse\n", 309, 2},
        {std::string(4097, 'x') + "\n", 305, 1},
        {deep, 306, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::string file = writeFile("structure.scr", c.text);
        ASSERT_EQ(scripts().OpenScript(file), 1);
        int32_t result = 1;
        // Steps are capped at 100, so a case that never fails cannot hang the test.
        for (int step = 0; step < 100 && result == 1; ++step) result = scripts().StepScript();
        EXPECT_EQ(xdb_err, c.error);
        EXPECT_STREQ(xdb_err_info[0].text, file.c_str());
        EXPECT_EQ(xdb_err_info[1].number, c.line);
        scripts().CloseScript();
        output.take();
    }
}

TEST_F(ScriptTest, MissingEndiIsReportedOnceThenTheScriptEnds) {
    ASSERT_EQ(scripts().OpenScript(writeFile("a.scr", "\n\nif (0)\n")), 1);
    std::string name;
    int32_t line = 0;
    ASSERT_EQ(scripts().GetScriptPosition(name, line), 1);
    EXPECT_EQ(line, 3);  // the empty lines at the start are passed over
    EXPECT_EQ(scripts().StepScript(), 1);
    EXPECT_EQ(scripts().StepScript(), 0);
    EXPECT_EQ(xdb_err, 304);
    EXPECT_EQ(xdb_err_info[1].number, 4);
    EXPECT_EQ(scripts().StepScript(), 0);
    EXPECT_EQ(xdb_err, 302);
    ASSERT_EQ(scripts().CloseScript(), 1);
    EXPECT_EQ(scripts().StepScript(), 0);
    EXPECT_EQ(xdb_err, 312);
    EXPECT_EQ(scripts().GetScriptPosition(name, line), 0);
}

TEST_F(ScriptTest, OpenFailuresAndNestingLimit) {
    // A missing file fails with 307 and its path in record 0's text.
    EXPECT_EQ(scripts().OpenScript(path("missing.scr")), 0);
    EXPECT_EQ(xdb_err, 307);
    EXPECT_EQ(std::string(xdb_err_info[0].text), path("missing.scr"));
    const std::string file = writeFile("n.scr", "echo \"n\"\n");
    // The same file may be opened five times over. A sixth open fails with 311, the limit 5 goes
    // in record 0's number, and the depth stays at 5.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(scripts().OpenScript(file), 1);
    EXPECT_EQ(scripts().OpenScript(file), 0);
    EXPECT_EQ(xdb_err, 311);
    EXPECT_EQ(xdb_err_info[0].number, 5);
    EXPECT_EQ(scripts().depth(), 5u);
}

TEST_F(ScriptTest, NestedScriptsRunInsideTheOuterOneAndExitClosesOnlyTheInner) {
    writeFile("inner.scr", "echo \"i1\"\nexit\necho \"never\"\n");
    // The script command runs the inner file inside the outer one. Its exit closes only the inner
    // file, so "never" is skipped and the outer file resumes with o2.
    const std::string out =
        runScript("echo \"o1\"\nscript " + path("inner.scr") + "\necho \"o2\"\n");
    const auto o1 = out.find("\no1\n");
    const auto i1 = out.find("\ni1\n");
    const auto o2 = out.find("\no2\n");
    ASSERT_NE(o1, std::string::npos) << out;
    ASSERT_NE(i1, std::string::npos) << out;
    ASSERT_NE(o2, std::string::npos) << out;
    EXPECT_LT(o1, i1);
    EXPECT_LT(i1, o2);
    EXPECT_EQ(out.find("never"), std::string::npos);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST_F(ScriptTest, QuestionsAreAnsweredFromTheScriptThenFromTheHost) {
    ASSERT_EQ(scripts().OpenScript(writeFile("q.scr", "if (0)\nskipped\nendi\nanswer 1\n")), 1);
    // The answer comes from the open script: the if (0) block is echoed but its body is passed
    // over. Once the script is used up it is closed and the host answers.
    EXPECT_EQ(session.ReadInteractiveLine(), std::optional<std::string>("answer 1"));
    EXPECT_EQ(output.take(), "if (0)\nanswer 1\n");
    host.queueInput(std::string("typed"));
    EXPECT_EQ(session.ReadInteractiveLine(), std::optional<std::string>("typed"));
    EXPECT_FALSE(scripts().isOpen());
    EXPECT_EQ(output.take(), "typed\n");
}

TEST_F(ScriptTest, RunStopsOnCancelBetweenSteps) {
    ASSERT_EQ(scripts().OpenScript(writeFile("loop.scr", "while (1)\necho \"x\"\nendw\n")), 1);
    int dispatches = 0;
    // The fifth dispatch requests a cancel, so the endless loop stops. runToEnd returns 0 and
    // leaves the script open.
    host.onDispatch([&](int) {
        if (++dispatches == 5) session.requestCancel();
        return false;
    });
    EXPECT_EQ(scripts().runToEnd(), 0);
    EXPECT_TRUE(scripts().isOpen());
}

TEST_F(ScriptTest, ScriptCommandArguments) {
    struct Case {
        const char* line;
        int32_t error;
        const char* printed;
    };
    // echo needs exactly one quoted argument and exit takes none, failing with 5902. sleep refuses
    // 0, 10001 and no value. pause needs quoted text.
    const std::vector<Case> cases = {
        {"echo \"hello, world\"", 0, "hello, world\n"},
        {"echo hello", 1200, ""},
        {"echo", 1200, ""},
        {"echo \"a\",\"b\"", 1200, ""},
        {"exit", 5902, ""},
        {"exit 1", 1200, ""},
        {"script", 1200, ""},
        {"sleep 0", 1200, ""},
        {"sleep 10001", 1200, ""},
        {"sleep", 1200, ""},
        {"pause hi", 1200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        xdb_err = 0;
        EXPECT_EQ(session.executeLine(c.line), c.error == 0 ? 1 : 0);
        EXPECT_EQ(xdb_err, c.error);
        EXPECT_EQ(output.take(), c.printed);
    }
}

TEST_F(ScriptTest, PauseShowsTheTextAndSleepEndsOnCancel) {
    EXPECT_EQ(session.executeLine("pause \"look\""), 1);
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].caption, "Pause");
    EXPECT_NE(host.calls()[0].text.find("look"), std::string::npos);

    host.clearCalls();
    // A cancel at the first dispatch ends the sleep with result 1, after the "Sleep" progress has
    // been shown and closed.
    host.cancelAtDispatch(1);
    EXPECT_EQ(session.executeLine("sleep 100"), 1);
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().front().caption, "Sleep");
    EXPECT_FALSE(host.progressIsOpen());
}

}  // namespace
}  // namespace korvo::test
