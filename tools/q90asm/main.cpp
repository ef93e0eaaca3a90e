// q90asm: assembles Q90 source files into a program image and a symbol file for the debugger.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"
#include "mcufind.h"
#include "output.h"

namespace {

// Printed unchanged for -h and --help.
constexpr const char* kUsage = R"(Usage: q90asm --mcu NAME [options] FILE...

Assembles Q90 source files (one program; includes with .INCLUDE "file") into a program
image and a symbol file for the korvo debugger.

Options:
  --mcu NAME        the MCU (for example Q90A20): NAME.DAT is looked for in the current
                    directory, in $Q90DAT and in the program's data directories; NAME may
                    also be the path of an MCU information file
  -o FILE           the program image (default: the first source's name with ".hex"); the
                    symbol file is written beside it with the extension ".sym"
  --layout KIND     byte   (default) Intel HEX, low bytes at the word address, high bytes
                           at 0x1000 + the word address
                    chunk  Intel HEX, bits 0-4 at the word address, bits 5-8 at 0x4000 + it
                    halves two files, FILE.hel (low bytes) and FILE.heu (high bytes)
  --sym FILE        write the symbol file to FILE
  --no-sym          write no symbol file
  -h, --help        show this text

Source lines: [label:] [MNEMONIC [operand[, operand...]]] [; comment]
              name .EQU value            a constant (0-FFFF)
              name .EQU x, y             an X:Y RAM symbol
              name .EQU z, x, y          a Z:X:Y RAM symbol
              name .EQU bit, z, x, y     a bit symbol
              .ORG address               continue at address
              [label:] .DW value, ...    program words (0-1FF)
              .INCLUDE "file"            the lines of another file
Operands are read in radix 16 (10 is 0x10; @10 is ten); .EQU, .ORG and .DW values are
decimal unless written with H, O or B (10H, 17O, 1010B).

Errors are reported as "file:line: message"; q90asm then exits with status 1 and
writes nothing. See docs/q90asm.md.
)";

// The first entry of sources names the default image file, and through it the symbol file.
struct Options {
    std::string mcu;
    std::string output;
    std::string symbols;
    bool noSymbols = false;
    korvo::q90asm::Layout layout = korvo::q90asm::Layout::Byte;
    std::vector<std::string> sources;
};

// Command-line mistakes exit with status 2, apart from status 1 for load, assembly and write
// failures.
int usageError(const std::string& message) {
    std::fprintf(stderr, "q90asm: %s\nTry 'q90asm --help'.\n", message.c_str());
    return 2;
}

// Only the last extension is replaced: "out/prog.hex" with ".sym" gives "out/prog.sym"; a name
// without one gets the extension appended.
std::string replaceExtension(const std::string& path, const std::string& extension) {
    return std::filesystem::path(path).replace_extension(extension).string();
}

}  // namespace

// Parses the arguments, loads the MCU, adds every source, assembles, prints the diagnostics and
// then writes the image and the symbol file. Exit status is 0 on success, 1 for load, assembly or
// write errors and 2 for usage errors.
int main(int argc, char** argv) {
    using namespace korvo::q90asm;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as the option's value by advancing i, so the loop doesn't see it
        // again; false when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Help exits at once, and arguments after it are never looked at.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--mcu") {
            if (!value(options.mcu)) return usageError("--mcu needs a name");
        } else if (arg == "-o") {
            if (!value(options.output)) return usageError("-o needs a file name");
        } else if (arg == "--sym") {
            if (!value(options.symbols)) return usageError("--sym needs a file name");
        } else if (arg == "--no-sym") {
            options.noSymbols = true;
        } else if (arg == "--layout") {
            std::string kind;
            if (!value(kind)) return usageError("--layout needs byte, chunk or halves");
            if (kind == "byte") options.layout = Layout::Byte;
            else if (kind == "chunk") options.layout = Layout::Chunk;
            else if (kind == "halves") options.layout = Layout::Halves;
            else return usageError("unknown layout " + kind);
        } else if (!arg.empty() && arg.front() == '-') {
            return usageError("unknown option " + std::string(arg));
        } else {
            options.sources.emplace_back(arg);
        }
    }
    // These checks run after the loop, so options and sources may come in any order.
    if (options.mcu.empty()) return usageError("no MCU given (--mcu NAME)");
    if (options.sources.empty()) return usageError("no source file given");

    korvo::mcudata::McuData mcu;
    std::string error;
    if (!loadMcu(options.mcu, mcu, error)) {
        std::fprintf(stderr, "q90asm: %s\n", error.c_str());
        return 1;
    }

    Assembler assembler(mcu);
    // The result of each add is not needed here: a failed add makes assemble return false.
    for (const std::string& source : options.sources) assembler.addFile(source);
    const bool ok = assembler.assemble();
    for (const Diagnostic& d : assembler.diagnostics()) std::fprintf(stderr, "%s\n", d.text().c_str());
    // Any error means no file is written at all.
    if (!ok) return 1;

    // The default drops the source's directory, so "src/main.asm" gives "main.hex" in the current
    // directory.
    const std::string output =
        options.output.empty()
            ? std::filesystem::path(options.sources.front()).filename().replace_extension(".hex").string()
            : options.output;
    bool written = true;
    if (options.layout == Layout::Halves) {
        // Halves writes two files named after output, low bytes to .hel and high bytes to .heu;
        // the && leaves .heu unwritten when .hel fails.
        written = writeFile(replaceExtension(output, ".hel"), hexText(assembler.program(), Layout::Halves, false), error) &&
                  writeFile(replaceExtension(output, ".heu"), hexText(assembler.program(), Layout::Halves, true), error);
    } else {
        written = writeFile(output, hexText(assembler.program(), options.layout), error);
    }
    // The symbol file is written only after the image was written.
    if (written && !options.noSymbols) {
        const std::string symPath = options.symbols.empty() ? replaceExtension(output, ".sym") : options.symbols;
        // "out/prog.hex" gives "prog.obj", the object name that symbolText puts in its section
        // line.
        const std::string object = std::filesystem::path(output).stem().string() + ".obj";
        written = writeFile(symPath, symbolText(assembler, object), error);
    }
    // error holds the message of the write that failed.
    if (!written) {
        std::fprintf(stderr, "q90asm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
