// Finding an MCU's information file (NAME.DAT) and reading it for the emulator.
#pragma once

#include <string>

#include <korvo/isa/mcudata.h>

namespace korvo::sim {

// The one place that decides where NAME.DAT comes from, in this order:
//   1. the current directory;
//   2. the directory named by $Q90DAT;
//   3. the shipped data directories of korvo::platform::dataDirectories():
//      $KORVO_DATA_DIR alone when it is set, else the program's directory,
//      then <program dir>/../share/korvo (an installation, and the build
//      tree, where the build copies data/ to build/share/korvo).
// Returns the first path that exists, or an empty string.
std::string findMcuFile(const std::string& mcuName);

// Reads the file with the instruction-set library's reader; false with a message (the path,
// the line when one applies, and the reason) in *error.
bool loadMcuFile(const std::string& path, mcudata::McuData& out, std::string* error);

}  // namespace korvo::sim
