// q90asm as a program (options, exit status, "file:line: message" errors, the output files and
// their layouts) and its assembler's directives in-process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler.h"
#include "output.h"
#include "sandbox.h"

// Handed to posix_spawn so the child gets this process's environment, including any variables set
// with setenv.
extern char** environ;

namespace korvo::test {
namespace {

// Requires enterSandbox() to have run earlier in the process.
std::string sandboxPath(const std::string& name) { return sandboxDirectory() + "/" + name; }

void writeText(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before a spawned program reads it.
    std::ofstream(path, std::ios::binary) << text;
}
std::string readText(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    // Stays -1 when the spawn fails or the child does not exit normally.
    int status = -1;
    std::string err;
};

// Runs q90asm (no shell) in the sandbox with stderr captured in a file.
Outcome q90asm(std::vector<std::string> args) {
    // posix_spawn does no PATH search, so Q90ASM_PROGRAM must be a path to the program.
    args.insert(args.begin(), Q90ASM_PROGRAM);
    const std::string errPath = sandboxPath("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stderr goes to a truncated file so each run reads only its own messages; stdout is
    // discarded.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv points into args, which must outlive the spawn; it does, as a local of this function.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto cwd = std::filesystem::current_path();
    // The child inherits the working directory, so relative input and default output names resolve
    // in the sandbox; this is process-wide and is restored after the wait.
    std::filesystem::current_path(sandboxDirectory());
    pid_t pid = 0;
    Outcome run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    run.err = readText(errPath);
    return run;
}

const std::string kMcu = std::string(KORVO_DATA_DIR) + "/Q90A20.DAT";

TEST(Q90asmProgramTest, WritesImageAndSymbolsInEachLayout) {
    writeText(sandboxPath("p.asm"), "start: LA 5\n BL far\n .ORG 345H\nfar: B far\n");
    // With no -o the outputs take the input's base name, here p.hex and p.sym.
    ASSERT_EQ(q90asm({"--mcu", kMcu, "p.asm"}).status, 0);
    EXPECT_EQ(readText(sandboxPath("p.hex")),
              ":03000000A53645DD\r\n:03100000000000ED\r\n:01034500C5F2\r\n:0113450001A6\r\n"
              ":00000001FF\r\n");
    const std::string sym = readText(sandboxPath("p.sym"));
    // rfind at position 0 is a starts-with check on the symbol file.
    EXPECT_EQ(sym.rfind("#TORQSQ90\n#FUNC 0001 start 0000 0000-0003\n#FUNC 0002 far 0000 0345-0346\n", 0), 0u)
        << sym;
    EXPECT_NE(sym.find("#SOURCE 0001 p.asm\n1 0000\n2 0001\n#SOURCE 0002 p.asm\n4 0345\n"),
              std::string::npos) << sym;
    EXPECT_NE(sym.find("#LABEL\nstart 0000\nfar 0345\n"), std::string::npos) << sym;

    ASSERT_EQ(q90asm({"--mcu", kMcu, "--layout", "chunk", "-o", "c.hex", "--no-sym", "p.asm"}).status, 0);
    const std::string chunk = readText(sandboxPath("c.hex"));
    EXPECT_NE(chunk.find(":03000000051605"), std::string::npos) << chunk;  // bits 0-4
    EXPECT_NE(chunk.find(":03400000050102"), std::string::npos) << chunk;  // bits 5-8 at 4000
    EXPECT_FALSE(std::filesystem::exists(sandboxPath("c.sym")));

    ASSERT_EQ(q90asm({"--mcu", kMcu, "--layout", "halves", "-o", "h.hex", "p.asm"}).status, 0);
    // The halves layout writes .hel and .heu files named after -o; only their first record is
    // compared.
    EXPECT_EQ(readText(sandboxPath("h.hel")).substr(0, 17), ":03000000A53645DD");
    EXPECT_EQ(readText(sandboxPath("h.heu")).substr(0, 17), ":03000000000000FD");
}

TEST(Q90asmProgramTest, ErrorsNameFileAndLineAndWriteNothing) {
    writeText(sandboxPath("bad.asm"), "  LA 5\n  LA 10\nlab: NOP\nlab: NOP\n  FOO\n");
    const Outcome run = q90asm({"--mcu", kMcu, "bad.asm"});
    // Status 1 marks assembly or MCU file errors, and 2 marks usage errors such as a missing --mcu
    // or an unknown layout.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.asm:4: Symbol is multiple defined."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("bad.asm:5: Description of Assembly language is illegal."), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(sandboxPath("bad.hex")));

    writeText(sandboxPath("range.asm"), "  LA 5\n  LA 10\n");
    const Outcome range = q90asm({"--mcu", kMcu, "range.asm"});
    EXPECT_EQ(range.status, 1);
    EXPECT_NE(range.err.find("range.asm:2: Operand value is out of range."), std::string::npos) << range.err;

    EXPECT_EQ(q90asm({"p.asm"}).status, 2);                       // no MCU
    EXPECT_EQ(q90asm({"--mcu", "NOSUCH", "p.asm"}).status, 1);    // no MCU file
    EXPECT_EQ(q90asm({"--mcu", kMcu, "--layout", "odd", "p.asm"}).status, 2);
    EXPECT_EQ(q90asm({"--help"}).status, 0);
}

TEST(Q90asmLibraryTest, DirectivesIncludesAndOverlaps) {
    mcudata::McuData mcu;
    ASSERT_TRUE(mcudata::readMcuDataFile(kMcu, mcu).ok());
    writeText(sandboxPath("inc.asm"), "VALUE .EQU 7\nsub: RT\n");
    writeText(sandboxPath("main.asm"),
              "  .INCLUDE \"inc.asm\"\n  LA VALUE\ntable: .DW 1FFH, VALUE * 2, table\n");
    q90asm::Assembler a(mcu);
    ASSERT_TRUE(a.addFile(sandboxPath("main.asm")));
    // front() is only reached when assemble failed, so at least one diagnostic is expected then.
    ASSERT_TRUE(a.assemble()) << a.diagnostics().front().text();
    const auto& rom = a.program().rom;
    // The include comes first, so sub takes address 0 and LA takes 1. table is therefore 2, VALUE
    // * 2 gives 14, and the sixth word, which nothing filled, reads -1.
    EXPECT_EQ(std::vector<int32_t>(rom.begin(), rom.begin() + 6),
              (std::vector<int32_t>{0x044, 0x0A7, 0x1FF, 14, 2, -1}));
    // The main file is listed by the path it was added with, and the included file by the name
    // written in its directive.
    EXPECT_EQ(a.program().files, (std::vector<std::string>{sandboxPath("main.asm"), "inc.asm"}));

    struct Bad {
        const char* source;
        const char* message;
    };
    const Bad cases[] = {
        {"  NOP\n  .ORG 0\n  NOP\n", "t.asm:3: The program overlaps code assembled before at this address."},
        {"  .DW 200H\n", "t.asm:1: Data word value is out of range."},
        {"  .ORG 800H\n", "t.asm:1: Address value is out of range."},
        {"  .ORG 7FFH\n  SEA 1\n", "t.asm:2: Address value is out of range."},
        {"  .INCLUDE nofile\n", "t.asm:1: A file name in double quotation marks is expected."},
        {"  .INCLUDE \"missing.asm\"\n", "missing.asm: Can't read the source file (missing.asm)."},
        {"  LA later\nlater .EQU 1\n", ""},  // instructions may use names defined further down
        {"A .EQU B2\nB2 .EQU 1\n", "t.asm:1: Operand expression is not completed."},
        {"  B nowhere\n", "t.asm:1: Symbol (nowhere) isn't defined."},
    };
    for (const Bad& c : cases) {
        // A fresh assembler per case keeps diagnostics and symbols from carrying over.
        q90asm::Assembler b(mcu);
        b.addText("t.asm", c.source);
        const bool ok = b.assemble();
        // An empty message marks a source that must assemble.
        if (*c.message == '\0') {
            EXPECT_TRUE(ok) << c.source;
            continue;
        }
        EXPECT_FALSE(ok) << c.source;
        ASSERT_FALSE(b.diagnostics().empty()) << c.source;
        // Only the first diagnostic is compared.
        EXPECT_EQ(b.diagnostics().front().text(), c.message) << c.source;
    }
    writeText(sandboxPath("self.asm"), "  .INCLUDE \"self.asm\"\n");
    q90asm::Assembler self(mcu);
    // A file that includes itself is rejected when it is added, before any assembly.
    EXPECT_FALSE(self.addFile(sandboxPath("self.asm")));
}

}  // namespace
}  // namespace korvo::test
