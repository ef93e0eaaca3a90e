// Finding an MCU's information file (NAME.DAT) and reading what the emulator
// needs of it when the CPU core does not read it itself.
#pragma once

#include <optional>
#include <string>

#include "machine.h"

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

// Reads the geometry lines and the register table of an MCU information
// file. nullopt with a message in *error when the file is missing or broken.
std::optional<McuGeometry> readMcuGeometry(const std::string& path, std::string* error);

}  // namespace korvo::sim
