// q90asm's assembler: whole source files in the line assembler's language (labels,
// instructions, ".EQU" in its four forms, comments) plus the directives of a file: ".ORG
// address", ".DW value, ..." (program words) and ".INCLUDE "file"". Every line is translated by
// the engine's own line translation (korvo_asmcore), in two passes:
//   1. labels get their addresses (each instruction's size comes from its table entry) and
//      ".EQU" names are defined in source order (a value may use names defined above it);
//   2. every instruction and data line is encoded; operands may use any name of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <korvo/asmcore/lineassembler.h>
#include <korvo/isa/mcudata.h>

#include "symtab.h"

namespace korvo::q90asm {

struct Diagnostic {
    std::string file;
    int line = 0;  // 1-based; 0 when the message concerns the whole file
    int32_t code = 0;
    std::string message;

    std::string text() const;  // "file:line: message"
};

// A source line that produced words.
struct LineAddress {
    std::size_t file = 0;  // index into Program::files
    int line = 0;
    uint32_t address = 0;
    int count = 0;
};

struct Program {
    std::vector<int32_t> rom;        // one entry per ROM word; -1 = not assembled
    std::vector<std::string> files;  // source names as written (command line, include directive)
    std::vector<LineAddress> lines;  // in source order
};

class Assembler {
public:
    explicit Assembler(const mcudata::McuData& mcu);
    ~Assembler();

    // Adds a source file (its includes are read now, relative to the including file's
    // directory, then to the current directory). false when it cannot be read.
    bool addFile(const std::string& path);
    // Adds source text under a name (includes relative to the current directory).
    bool addText(const std::string& name, std::string_view text);

    // Runs both passes over everything added. false when any line failed; the diagnostics say
    // which (at most kMaxDiagnostics are kept).
    bool assemble();

    const std::vector<Diagnostic>& diagnostics() const { return m_diagnostics; }
    const Program& program() const { return m_program; }
    const SymbolTable& symbols() const { return m_symbols; }
    const mcudata::McuData& mcu() const { return m_mcu; }

    static constexpr std::size_t kMaxDiagnostics = 100;
    static constexpr int kMaxIncludeDepth = 16;

private:
    struct Line {
        std::size_t file;
        int number;
        std::string text;
    };
    class Environment;

    bool readFile(const std::string& path, const std::string& shownName, int depth,
                  std::vector<std::string>& stack);
    bool addLines(std::size_t fileIndex, std::string_view text, const std::string& directory,
                  int depth, std::vector<std::string>& stack);
    void report(std::size_t file, int line, int32_t code, std::string_view detail = {});
    bool pass1();
    bool pass2();
    // Translates an instruction line; a failure is reported and gives false.
    bool translate(const Line& line, uint32_t address, const asmcore::TranslateSteps& steps,
                   asmcore::LineResult& result);
    void emit(const Line& line, uint32_t address, const uint16_t* words, int count);

    const mcudata::McuData& m_mcu;
    SymbolTable m_symbols;
    std::unique_ptr<Environment> m_env;
    std::vector<Line> m_lines;
    Program m_program;
    std::vector<Diagnostic> m_diagnostics;
    bool m_failed = false;
};

}  // namespace korvo::q90asm
