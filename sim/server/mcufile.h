// Finding an MCU's information file (NAME.DAT) and reading it for the emulator.
#pragma once

#include <string>

#include <korvo/isa/mcudata.h>
#include <korvo/platform/system.h>

namespace korvo::sim {

// Where NAME.DAT comes from (the current directory, $Q90DAT, the data directories): the
// platform's search, which q90asm shares.
using platform::findMcuFile;

// Reads the file with the instruction-set library's reader; false with a message (the path,
// the line when one applies, and the reason) in *error.
bool loadMcuFile(const std::string& path, mcudata::McuData& out, std::string* error);

}  // namespace korvo::sim
