/*
 * Implements the engine's TargetSource by forwarding register and data-memory reads to the target
 * exports getRegister and getRam, turning their nonzero or zero returns into true or false.
 * readRam also refuses any range that would pass the largest signed 32-bit address, setting
 * IN_ERR_ADDRESS, because those exports take signed addresses.
 */
#include "expr/targetsource.h"

#include <limits>

#include <korvoeng/memory.h>

#include "core/errorcell.h"
#include "target/target.h"

namespace korvo::engine::expr {

bool EngineTargetSource::readRegister(int32_t number, uint32_t& value) {
    int32_t v = 0;
    // The signed content is reinterpreted bit for bit as unsigned.
    if (getRegister(number, nullptr, &v, nullptr) == 0) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool EngineTargetSource::readRam(uint32_t address, std::span<uint8_t> nibbles) {
    constexpr auto kLimit = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    // Subtracting the nibble count (1 to 4) avoids overflowing address plus size: with 4 nibbles,
    // 0x7FFFFFFB passes and 0x7FFFFFFC fails.
    if (address > kLimit - nibbles.size()) {
        setError(IN_ERR_ADDRESS);
        return false;
    }
    return getRam(static_cast<int32_t>(address), static_cast<int32_t>(nibbles.size()),
                  nibbles.data()) != 0;
}

}  // namespace korvo::engine::expr
