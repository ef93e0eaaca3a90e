#pragma once
// The emulator's coverage of program memory as the `coverage` command reads it, shared by
// the commands that report it so that they all agree.

#include <cstdint>
#include <vector>

namespace korvo::command {

// executed[i] tells whether word first + i ran, for first <= last <= the last program
// address. False with the engine's number in xdb_err when the read fails.
bool readCoverage(uint32_t first, uint32_t last, std::vector<bool>& executed);

}  // namespace korvo::command
