/*
 * Maps error numbers to message texts by a linear search of a fixed table, putting a detail string
 * in for the first "%s".
 */
#include "messages.h"

#include <array>
#include <utility>

namespace korvo::q90asm {

namespace {

// The search is linear, so the entries' order doesn't matter; their count must equal the array
// size given here.
constexpr std::array<std::pair<int32_t, std::string_view>, 20> kMessages = {{
    {1100, "Address value is out of range."},
    {1101, "Description of Assembly language is illegal."},
    {1103, "Operand value is out of range."},
    {1119, "No space after mnemonic or directive."},
    {1135, "Symbol is multiple defined."},
    {1141, "Operand expression is not completed."},
    {1142, "Too many operand."},
    {1157, "Operand is illegal."},
    {1158, "The pseudo instruction or the macroinstruction cannot be specified."},
    {1303, "Immediate value is out of range."},
    {1309, "Symbol (%s) isn't defined."},
    {1310, "Immediate value is illegal."},
    {15005, "Illegal character in the strings."},
    {15008, "Multiple definition of symbol/label."},
    {15023, "Information on the DAT file is wrong."},
    // q90asm's own conditions.
    {90001, "The program overlaps code assembled before at this address."},
    {90002, "Can't read the source file (%s)."},
    {90003, "The include file (%s) is nested too deeply or includes itself."},
    {90004, "A file name in double quotation marks is expected."},
    {90005, "Data word value is out of range."},
}};

}  // namespace

// Only the first "%s" is replaced, and texts without one ignore detail; a code not in the table
// gives "error <code>", such as "error 1234".
std::string messageFor(int32_t code, std::string_view detail) {
    for (const auto& [number, text] : kMessages) {
        if (number != code) continue;
        std::string out(text);
        if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, detail);
        return out;
    }
    return "error " + std::to_string(code);
}

}  // namespace korvo::q90asm
