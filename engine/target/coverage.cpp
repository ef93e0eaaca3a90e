// Coverage: the emulator's one bit per program word, read in groups of eight
// words ("74"), counted over a range ("7A") and cleared ("79").
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include <korvoeng/events.h>
#include <korvoeng/memory.h>

#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"
#include "protocol/statusmap.h"
#include "target/errorcell.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

using protocol::hexFormat;

// Words read with one "74": 1024 digits keep the reply well inside the
// codec's reply buffer.
constexpr uint32_t kWordsPerRead = 4096;
constexpr std::size_t kReplyHeader = 6;  // "(", the status and four more characters

int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

bool romAddress(int32_t a) {
    return a >= 0 && static_cast<uint32_t>(a) <= romLast();
}

// One "74" of count words (a multiple of 8) from first; one digit value per
// four words into out.
bool readCoverage(uint32_t first, uint32_t count, std::span<uint8_t> out) {
    auto& c = targetState().codec();
    if (!protocol::streamedExchange(c, "74", {hexFormat(first, 4), hexFormat(count, 4)}))
        return false;
    const auto frame = c.replyFrame();
    const std::size_t digits = out.size();
    // A ")" in place of a data digit ends the frame early: the read fails
    // rather than hand back part of the range.
    if (frame.size() != kReplyHeader + digits + 3 || frame[1] != '0')
        return fail(protocol::kErrMalformedReply);
    uint32_t sum = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const auto ch = static_cast<char>(frame[kReplyHeader + i]);
        sum += static_cast<uint8_t>(ch);
        out[i] = static_cast<uint8_t>(protocol::hexDigitValue(ch));
    }
    const std::string_view check(
        reinterpret_cast<const char*>(frame.data()) + kReplyHeader + digits, 2);
    if (((0x100 - (sum & 0xFF)) & 0xFF) != protocol::hexParse(check))
        return fail(protocol::kErrChecksum);
    return true;
}

int32_t coverageData(int32_t first, int32_t last, int32_t* alignedFirst, int32_t* alignedLast,
                     uint8_t* buffer, int32_t capacity) {
    if (alignedFirst == nullptr || alignedLast == nullptr || buffer == nullptr)
        return fail(IN_ERR_PARAMETER);
    if (IN2_check_running() == 0) return 0;
    if (!romAddress(first) || !romAddress(last) || first > last) return fail(IN_ERR_CHECK_ADDRESS);
    const auto from = static_cast<uint32_t>(first) & ~7u;
    const auto to = (static_cast<uint32_t>(last) & ~7u) + 7;
    const uint32_t words = to - from + 1;
    if (capacity < 0 || words / 4 > static_cast<uint32_t>(capacity))
        return fail(IN_ERR_CHECK_ADDRESS);
    *alignedFirst = static_cast<int32_t>(from);
    *alignedLast = static_cast<int32_t>(to);
    const std::span<uint8_t> out(buffer, words / 4);
    for (uint32_t done = 0; done < words; done += kWordsPerRead) {
        const uint32_t count = std::min(kWordsPerRead, words - done);
        if (!readCoverage(from + done, count, out.subspan(done / 4, count / 4))) return 0;
    }
    return 1;
}

int32_t coverageAverage(int32_t first, int32_t last, double* percent) {
    if (percent == nullptr) return fail(IN_ERR_PARAMETER);
    if (IN2_check_running() == 0) return 0;
    if (!romAddress(first) || !romAddress(last) || first > last) return fail(IN_ERR_CHECK_ADDRESS);
    auto& c = targetState().codec();
    if (!protocol::streamedExchange(c, "7A",
                                    {hexFormat(static_cast<uint32_t>(first), 4),
                                     hexFormat(static_cast<uint32_t>(last), 4)}))
        return 0;
    const auto frame = c.replyFrame();
    if (frame.size() != 7 || frame[1] != '0') return fail(protocol::kErrMalformedReply);
    const auto executed =
        protocol::hexParse(std::string_view(reinterpret_cast<const char*>(frame.data()) + 2, 4));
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

KORVO_API int32_t IN2_Clear_cv_data(void) {
    return guarded([]() -> int32_t {
        if (IN2_check_running() == 0) return 0;
        IN2_Clear_Cv_Cache();
        return protocol::streamedExchange(targetState().codec(), "79", {}) ? 1 : 0;
    });
}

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

KORVO_API void IN2_Clear_Cv_Cache(void) {}

}  // extern "C"
