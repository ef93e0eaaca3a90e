// Finding and reading an MCU information file for q90asm.
#pragma once

#include <string>

#include <korvo/isa/mcudata.h>

namespace korvo::q90asm {

// The file of the MCU name: name itself when it names an existing file (a path or a ".DAT"
// name), else NAME.DAT in the current directory, in $Q90DAT, then in each of the program's data
// directories. "" when none exists.
std::string findMcuFile(const std::string& name);

// Finds and parses the file; false with a message in error.
bool loadMcu(const std::string& name, mcudata::McuData& out, std::string& error);

}  // namespace korvo::q90asm
