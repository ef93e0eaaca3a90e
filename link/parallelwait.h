// The waits of the parallel channels (header only: the tight loops inline the register read).
#pragma once

#include <algorithm>
#include <cstdint>

#include "korvo/platform/system.h"

namespace korvo::link {

// A data wait: true once ready() answers true, false when timeOutMs have passed since the
// wait began. The first 65520 tries read the clock only every 256th time; the time-out
// bounds them too, so a slow port cannot stretch the wait.
template <typename Ready>
bool waitData(int32_t timeOutMs, Ready ready) {
    constexpr uint32_t kTightTries = 65520;
    const uint32_t limit = static_cast<uint32_t>(std::max<int32_t>(timeOutMs, 0));
    const uint32_t start = platform::tickCount();
    for (uint32_t tries = 0;; ++tries) {
        if (ready()) return true;
        if (tries < kTightTries && (tries & 255) != 255) continue;
        // Unsigned difference: a wrapped tick counter still measures the wait.
        if (platform::tickCount() - start >= limit) return ready();
    }
}

// A handshake wait: at most 65536 tries, and never longer than timeOutMs.
template <typename Ready>
bool waitHandshake(int32_t timeOutMs, Ready ready) {
    constexpr uint32_t kTries = 65536;
    const uint32_t limit = static_cast<uint32_t>(std::max<int32_t>(timeOutMs, 0));
    const uint32_t start = platform::tickCount();
    for (uint32_t tries = 0; tries < kTries; ++tries) {
        if (ready()) return true;
        if ((tries & 255) == 255 && platform::tickCount() - start >= limit) return false;
    }
    return false;
}

}  // namespace korvo::link
