// Where the expression evaluator reads registers and data memory. The engine's
// own source reads them through the target interface (target/target.h); tests
// put a source of their own in its place.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL

namespace korvo::engine::expr {

class KORVO_ENGINE_INTERNAL TargetSource {
public:
    virtual ~TargetSource() = default;

    // Present content of register number (0 PC, 1 CY, 2 A, 3 B, 4 Z, 5 X,
    // 6 Y, 9 SP). False on failure with the code in xdb_err.
    virtual bool readRegister(int32_t number, uint32_t& value) = 0;
    // Reads nibbles.size() (1 to 4) nibbles of data memory from address on
    // (Z*256 + X*16 + Y). False on failure with the code in xdb_err.
    virtual bool readRam(uint32_t address, std::span<uint8_t> nibbles) = 0;
};

// The engine's source: the target interface. Addresses that do not fit the
// exports' signed addresses fail with 1400 (address out of range).
class KORVO_ENGINE_INTERNAL EngineTargetSource final : public TargetSource {
public:
    bool readRegister(int32_t number, uint32_t& value) override;
    bool readRam(uint32_t address, std::span<uint8_t> nibbles) override;
};

}  // namespace korvo::engine::expr
