// Finding and reading an MCU information file for q90asm.
#pragma once

#include <string>

#include <korvo/isa/mcudata.h>

namespace korvo::q90asm {

// Finds and parses the file of the MCU name: name itself when it names an existing file (a path
// or a ".DAT" name), else NAME.DAT where the emulator looks for it (platform::findMcuFile);
// false with a message in error.
bool loadMcu(const std::string& name, mcudata::McuData& out, std::string& error);

}  // namespace korvo::q90asm
