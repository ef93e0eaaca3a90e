// q90asm's output files: the program image in the layouts the debugger's loader reads, and the
// symbol file its symbol loader reads.
#pragma once

#include <string>
#include <string_view>

#include "assembler.h"

namespace korvo::q90asm {

enum class Layout {
    Byte,    // ".hex": low bytes at the word address, high bytes (bit 0 = word bit 8) at 0x1000 +
             // the word address; a word's low record comes before its high record
    Chunk,   // ".hex": word bits 0-4 at the word address, bits 5-8 at 0x4000 + the word address
    Halves,  // ".hel" low bytes and ".heu" high bytes, both at the word address
};

// Intel HEX text of the program (16 data bytes per record, an end record). For Halves, high
// selects the ".heu" file's text, else the ".hel" file's.
std::string hexText(const Program& program, Layout layout, bool high = false);

// The symbol file: family mark, FUNC records (one per run of consecutive program words, named
// after the label at its start), SOURCE records with the line tables, a SECTION record for the
// whole ROM, then the LABEL, EQU and SYMBOL (RAM and bit symbol) sections.
std::string symbolText(const Assembler& assembler, std::string_view objectName);

// Writes text to path; false with a message in error.
bool writeFile(const std::string& path, std::string_view text, std::string& error);

}  // namespace korvo::q90asm
