// The command line that korvo-cli and korvo share: one table of command lines for both
// programs, with what each reads from them or the status it ends with.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "shell/options.h"

namespace {

using korvo::shell::ProgramOptions;
using korvo::shell::ProgramSyntax;

// Writes nothing to the stream it is given, so anything the parser prints through the syntax's
// callback stays out of the test output.
void noUsage(std::FILE*) {}

// The two syntaxes differ only in name and flag; the last test shows the difference: korvo-cli
// accepts --batch and --junit, while korvo ends with status 2.
constexpr ProgramSyntax kCli{"korvo-cli", true, &noUsage};
constexpr ProgramSyntax kGui{"korvo", false, &noUsage};

// When options is empty, the parse ended the program and status holds its exit code; the tests
// read status only then.
struct Parsed {
    std::optional<ProgramOptions> options;
    int status = -1;
};

// Words is taken by value so the char pointers into it stay valid for the call; {"--sim"} gives
// argc 2 and argv {"korvo-cli", "--sim", nullptr}.
Parsed parse(const ProgramSyntax& syntax, std::vector<std::string> words) {
    words.insert(words.begin(), std::string(syntax.name));
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Parsed p;
    p.options = korvo::shell::parseProgramOptions(static_cast<int>(words.size()), argv.data(),
                                                  syntax, p.status);
    return p;
}

TEST(ProgramOptions, BothProgramsReadTheCommonOptionsAlike) {
    struct Case {
        std::vector<std::string> words;
        std::string ini;
        bool sim;
        bool setup;
        std::string script;
    };
    // A lone "-" counts as a script, "--" ends the options so "-odd.scr" is a script too, and a
    // bare "--" leaves the script empty.
    const Case cases[] = {
        {{}, "", false, false, ""},
        {{"--ini", "a.ini", "--sim", "start.scr"}, "a.ini", true, false, "start.scr"},
        {{"--setup", "--", "-odd.scr"}, "", false, true, "-odd.scr"},
        {{"-", "--ini", "b.ini"}, "b.ini", false, false, "-"},
        {{"--"}, "", false, false, ""},
    };
    for (const Case& c : cases) {
        for (const ProgramSyntax* syntax : {&kCli, &kGui}) {
            SCOPED_TRACE(std::string(syntax->name) + " " + testing::PrintToString(c.words));
            const Parsed p = parse(*syntax, c.words);
            ASSERT_TRUE(p.options);
            EXPECT_EQ(p.options->ini, c.ini);
            EXPECT_EQ(p.options->sim, c.sim);
            EXPECT_EQ(p.options->setup, c.setup);
            EXPECT_EQ(p.options->script, c.script);
            EXPECT_FALSE(p.options->batch);
        }
    }
}

TEST(ProgramOptions, HelpAndMistakesEndTheProgramWithTheirStatus) {
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    // Help read first wins over a later unknown option (status 0); a missing or empty --ini value,
    // two scripts, or --sim with --setup each give status 2.
    const Case cases[] = {
        {{"--help"}, 0},           {{"-h", "--bogus"}, 0}, {{"--ini"}, 2},
        {{"--ini", ""}, 2},        {{"--bogus"}, 2},       {{"a.scr", "b.scr"}, 2},
        {{"--sim", "--setup"}, 2},
    };
    for (const Case& c : cases) {
        for (const ProgramSyntax* syntax : {&kCli, &kGui}) {
            SCOPED_TRACE(std::string(syntax->name) + " " + testing::PrintToString(c.words));
            const Parsed p = parse(*syntax, c.words);
            EXPECT_FALSE(p.options);
            EXPECT_EQ(p.status, c.status);
        }
    }
}

// --batch and --junit are korvo-cli's alone.
TEST(ProgramOptions, BatchAndJUnitBelongToTheConsoleProgram) {
    Parsed p = parse(kCli, {"--batch", "s.scr"});
    ASSERT_TRUE(p.options);
    EXPECT_TRUE(p.options->batch);
    EXPECT_EQ(p.options->script, "s.scr");

    // Scripts before and after --junit are all test cases.
    p = parse(kCli, {"first.scr", "--junit", "r.xml", "second.scr", "third.scr"});
    ASSERT_TRUE(p.options);
    EXPECT_TRUE(p.options->batch);
    EXPECT_EQ(p.options->junit, "r.xml");
    EXPECT_EQ(p.options->script, "");
    EXPECT_EQ(p.options->scripts,
              (std::vector<std::string>{"first.scr", "second.scr", "third.scr"}));

    // --junit needs both a file name and at least one script; either one missing is a mistake.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--junit"}, {"--junit", "r.xml"}}) {
        SCOPED_TRACE(testing::PrintToString(words));
        p = parse(kCli, words);
        EXPECT_FALSE(p.options);
        EXPECT_EQ(p.status, 2);
    }
    for (const char* option : {"--batch", "--junit"}) {
        SCOPED_TRACE(option);
        p = parse(kGui, {option, "r.xml"});
        EXPECT_FALSE(p.options);
        EXPECT_EQ(p.status, 2);
    }
}

}  // namespace
