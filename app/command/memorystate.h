#pragma once
// What the memory, program-load and execution commands keep between lines.

#include <cstdint>
#include <optional>
#include <string>

namespace korvo::command {

class CommandSession;

struct MemoryCommandState {
    uint32_t nextDump = 0;                       // dump
    uint32_t nextDumpNibble = 0;                 // dumpnibble
    std::optional<uint32_t> nextAssemble;        // assemble; unset: the PC
    std::optional<uint32_t> nextDisassemble;     // disassemble; unset: the PC
    uint32_t nextSet = 0;                        // set
    uint32_t nextSetNibble = 0;                  // setnibble
    uint32_t stepCount = 1;                      // step
    uint32_t stepInstructionCount = 1;           // stepinstruction
    uint32_t overstepCount = 1;                  // overstep
    uint32_t overstepInstructionCount = 1;       // overstepinstruction

    // Resets on the document's update codes (1003 reset, 1010 load ended).
    void onUpdate(int32_t code, CommandSession& session);
};

}  // namespace korvo::command
