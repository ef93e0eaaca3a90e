// Coverage: the emulator's one bit per program word, read in groups of eight
// words ("74"), counted over a range ("7A") and cleared ("79").
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include <korvoeng/events.h>
#include <korvoeng/memory.h>

#include "protocol/coveragecmds.h"
#include "core/errorcell.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

// Words read with one "74": 1024 digits keep the reply well inside the
// codec's reply buffer.
constexpr uint32_t kWordsPerRead = 4096;

int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

bool romAddress(int32_t a) {
    return a >= 0 && static_cast<uint32_t>(a) <= romLast();
}

// Widens the range to whole groups of eight words. For example, first 0x13 and last 0x2A become
// 0x10 to 0x2F, which is 32 words and needs 8 bytes of buffer, so the capacity is compared against
// words/4 bytes.
int32_t coverageData(int32_t first, int32_t last, int32_t* alignedFirst, int32_t* alignedLast,
                     uint8_t* buffer, int32_t capacity) {
    if (alignedFirst == nullptr || alignedLast == nullptr || buffer == nullptr)
        return fail(IN_ERR_PARAMETER);
    if (checkStopped() == 0) return 0;
    if (!romAddress(first) || !romAddress(last) || first > last) return fail(IN_ERR_CHECK_ADDRESS);
    // Clearing the low three bits rounds down to a group start, and the +7 on the last address
    // reaches the end of its group.
    const auto from = static_cast<uint32_t>(first) & ~7u;
    const auto to = (static_cast<uint32_t>(last) & ~7u) + 7;
    const uint32_t words = to - from + 1;
    // A negative capacity, or one smaller than words/4, fails before the aligned outputs are
    // written.
    if (capacity < 0 || words / 4 > static_cast<uint32_t>(capacity))
        return fail(IN_ERR_CHECK_ADDRESS);
    *alignedFirst = static_cast<int32_t>(from);
    *alignedLast = static_cast<int32_t>(to);
    const std::span<uint8_t> out(buffer, words / 4);
    // Each read covers up to 4096 words into the next 1024 bytes of the buffer. The loop stops at
    // the first failed read and returns 0 with the buffer filled only up to that point.
    for (uint32_t done = 0; done < words; done += kWordsPerRead) {
        const uint32_t count = std::min(kWordsPerRead, words - done);
        if (!protocol::readCoverage(targetState().codec(), from + done, count,
                                    out.subspan(done / 4, count / 4)))
            return 0;
    }
    return 1;
}

// The percentage is the emulator's executed-word count divided by the inclusive range length. For
// example, 50 executed words over 0x100 to 0x1C7 (200 words) give 25.0; a one-word range divides
// by 1.
int32_t coverageAverage(int32_t first, int32_t last, double* percent) {
    if (percent == nullptr) return fail(IN_ERR_PARAMETER);
    if (checkStopped() == 0) return 0;
    if (!romAddress(first) || !romAddress(last) || first > last) return fail(IN_ERR_CHECK_ADDRESS);
    uint32_t executed = 0;
    if (!protocol::readCoverageCount(targetState().codec(), static_cast<uint32_t>(first),
                                     static_cast<uint32_t>(last), executed))
        return 0;
    *percent = static_cast<double>(executed) / static_cast<double>(last - first + 1) * 100.0;
    return 1;
}

}  // namespace
}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

KORVO_API int32_t IN2_Get_cv_data(int32_t first, int32_t last, int32_t* aligned_first,
                                  int32_t* aligned_last, uint8_t* buffer) {
    // The caller's buffer holds the widened range, whatever its size.
    return guarded([&] {
        return coverageData(first, last, aligned_first, aligned_last, buffer, INT32_MAX);
    });
}

KORVO_API int32_t IN2_Get_cv_data_bounded(int32_t first, int32_t last, int32_t* aligned_first,
                                          int32_t* aligned_last, uint8_t* buffer,
                                          int32_t capacity) {
    return guarded(
        [&] { return coverageData(first, last, aligned_first, aligned_last, buffer, capacity); });
}

KORVO_API int32_t IN2_Get_cv_average(int32_t first, int32_t last, double* percent) {
    return guarded([&] { return coverageAverage(first, last, percent); });
}

// The engine's cached coverage is cleared before the clear command is sent, so it is dropped even
// when the command fails.
KORVO_API int32_t IN2_Clear_cv_data(void) {
    return guarded([]() -> int32_t {
        if (checkStopped() == 0) return 0;
        clearCoverageCache();
        return protocol::clearCoverage(targetState().codec()) ? 1 : 0;
    });
}

// These coverage mode, base, set and search entries do nothing with their arguments and always
// report success.
KORVO_API int32_t IN2_Set_cv_mode(int32_t) {
    return 1;
}
KORVO_API int32_t IN2_Get_cv_mode(int32_t*) {
    return 1;
}
KORVO_API int32_t IN2_Set_cv_data(int32_t, int32_t, int32_t) {
    return 1;
}
KORVO_API int32_t IN2_Search_cv_data(int32_t, int32_t, int32_t*) {
    return 1;
}
KORVO_API int32_t IN2_Set_cv_base(int32_t) {
    return 1;
}
KORVO_API int32_t IN2_Get_cv_base(int32_t*) {
    return 1;
}

// Clears only the engine's cached coverage; no command goes to the emulator and the result is
// discarded.
KORVO_API void IN2_Clear_Cv_Cache(void) {
    guarded<int32_t>(0, kErrInternal, [&] {
        clearCoverageCache();
        return 0;
    });
}

}  // extern "C"
