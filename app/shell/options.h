#pragma once
// The command line of both debuggers: korvo-cli and korvo read the same options (--ini, --sim,
// --setup, a start-up script); korvo-cli adds --batch and --junit. One parser serves both, so
// the two programs cannot come to read an option differently.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::shell {

struct ProgramOptions {
    std::string ini;                   // --ini: the settings file
    bool sim = false;                  // --sim: a private q90ice
    bool setup = false;                // --setup: ask for the emulator and the MCU again
    bool batch = false;                // --batch (and --junit): run the script and end
    std::string script;                // the start-up script
    std::string junit;                 // --junit: the report file
    std::vector<std::string> scripts;  // --junit: the test scripts
};

// The program whose command line is read.
struct ProgramSyntax {
    std::string_view name;          // in the messages: "korvo-cli: ..."
    bool batchOptions = false;      // --batch and --junit are options of this program
    void (*usage)(std::FILE* out);  // the program's usage text
};

// Exit statuses of both programs.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotStarted = 2;

// The options of argv[1..argc-1]; nullopt when the program ends at once with `status`: after
// --help (the usage on standard output, status 0) or a mistake (its message and the usage on
// standard error, status 2).
std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv,
                                                  const ProgramSyntax& syntax, int& status);

}  // namespace korvo::shell
