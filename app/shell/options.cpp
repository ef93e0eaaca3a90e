/*
 * Reads a command line into ProgramOptions for either program; only the options that ProgramSyntax
 * allows are known. A --help ends parsing with status 0, and each mistake goes through refuse,
 * which prints it and sets status 2. Once a --junit report or a test script has been seen, every
 * later plain argument becomes a test script. Before that, only one start-up script is allowed.
 */
#include "shell/options.h"

namespace korvo::shell {

namespace {

// The message of a mistake, then (when asked) the usage; the program ends with status 2.
std::nullopt_t refuse(const ProgramSyntax& syntax, std::string_view message, bool withUsage,
                      int& status) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(syntax.name.size()), syntax.name.data(),
                 static_cast<int>(message.size()), message.data());
    if (withUsage) syntax.usage(stderr);
    status = kExitNotStarted;
    return std::nullopt;
}

}  // namespace

std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv,
                                                  const ProgramSyntax& syntax, int& status) {
    ProgramOptions options;
    bool scriptSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            syntax.usage(stdout);
            status = kExitOk;
            return std::nullopt;
        }
        if (a == "--ini") {
            // Both a missing name and an empty one are refused.
            if (i + 1 >= argc || !*argv[i + 1])
                return refuse(syntax, "--ini needs a file name", false, status);
            options.ini = argv[++i];
        } else if (a == "--sim") {
            options.sim = true;
        } else if (a == "--setup") {
            options.setup = true;
        } else if (syntax.batchOptions && a == "--batch") {
            options.batch = true;
        } else if (syntax.batchOptions && a == "--junit") {
            if (i + 1 >= argc || !*argv[i + 1])
                return refuse(syntax, "--junit needs a report file name", false, status);
            options.junit = argv[++i];
            options.batch = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "--") {
            return refuse(syntax, "unknown option " + std::string(a), true, status);
        } else {
            if (a == "--") {
                // Only the one argument right after "--" escapes option parsing. Later ones are
                // checked again, and a trailing "--" just ends the loop.
                if (++i >= argc) break;
            }
            if (!options.junit.empty() || !options.scripts.empty()) {
                options.scripts.push_back(argv[i]);
                continue;
            }
            if (scriptSeen)
                return refuse(syntax, "only one start-up script can be named", true, status);
            options.script = argv[i];
            scriptSeen = true;
        }
    }
    // --sim chooses the emulator and its MCU itself.
    if (options.setup && options.sim)
        return refuse(syntax, "--setup and --sim cannot be combined", true, status);
    if (!options.junit.empty()) {
        // Scripts named before --junit are test cases too.
        if (scriptSeen) options.scripts.insert(options.scripts.begin(), options.script);
        // In a --junit run the start-up script only counts as a test case, so it is cleared here.
        options.script.clear();
        if (options.scripts.empty())
            return refuse(syntax, "--junit needs at least one script", true, status);
    }
    return options;
}

}  // namespace korvo::shell
