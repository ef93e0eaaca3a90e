// Time measurement: the measurement points and mode ("60", "62"), the 40-bit
// counter ("64") and its two text forms.
#include <cstdint>
#include <cstdio>
#include <string>

#include <korvoeng/debugdata.h>
#include <korvoeng/events.h>
#include <korvoeng/memory.h>

#include "protocol/measurecmds.h"
#include "core/errorcell.h"
#include "target/eventunit.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

// One count in time mode: 1000 / 10.0 ns.
constexpr double kNanosecondsPerCount = 1000.0 / 10.0;

// Records the error code and yields 0, which also converts to false where a bool result is
// expected.
int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

using Counter = protocol::MeasureCounter;

// The counter after a completed run.
bool readCounter(Counter& out) {
    // When this status entry is zero, the call fails with IN_ERR_MEASURE_INCOMPLETE before any
    // command is sent to the target.
    if (Info[KORVO_INFO_STATUS_BIT7] == 0) return fail(IN_ERR_MEASURE_INCOMPLETE);
    return protocol::readMeasureCounter(targetState().codec(), out);
}

// Filled by toDuration. Hours take whatever is left after the minutes, so they are not capped at
// 24.
struct Duration {
    int32_t hours = 0, minutes = 0, seconds = 0, milliseconds = 0, microseconds = 0,
            nanoseconds = 0;
};

Duration toDuration(const Counter& v) {
    // Joins the two halves as high times 2^32 plus low. For example, high 1 and low 5 give
    // 4294967301 counts.
    const double value = static_cast<double>(v.high) * 4294967296.0 + static_cast<double>(v.low);
    // At 100 ns per count, that example becomes 429496730100 ns, truncated to whole nanoseconds.
    auto t = static_cast<uint64_t>(kNanosecondsPerCount * value);
    Duration d;
    // Units are peeled off from the smallest upward. The example gives 100 ns, 730 us, 496 ms, 9
    // s, 7 min and 0 h.
    d.nanoseconds = static_cast<int32_t>(t % 1000);
    t /= 1000;
    d.microseconds = static_cast<int32_t>(t % 1000);
    t /= 1000;
    d.milliseconds = static_cast<int32_t>(t % 1000);
    t /= 1000;
    d.seconds = static_cast<int32_t>(t % 60);
    t /= 60;
    d.minutes = static_cast<int32_t>(t % 60);
    d.hours = static_cast<int32_t>(t / 60);
    return d;
}

// The output pointer is checked before the run state and the counter, so a null pointer is
// reported as IN_ERR_PARAMETER first.
int32_t measureAsText(const char** text) {
    if (text == nullptr) return fail(IN_ERR_PARAMETER);
    // If runState fails, this returns 0 without setting a second error code here.
    if (!runState()) return 0;
    // Clock 0 selects the time form; any other value prints the raw count as hexadecimal cycles.
    const int32_t clock = clockSelection();
    Counter v;
    if (!readCounter(v)) return 0;
    char buffer[96];
    if (clock == 0) {
        const Duration d = toDuration(v);
        std::snprintf(buffer, sizeof buffer, "%02ld h %02ld m %02ld s %03ld ms %03ld us %03ld ns ",
                      long{d.hours}, long{d.minutes}, long{d.seconds}, long{d.milliseconds},
                      long{d.microseconds}, long{d.nanoseconds});
    } else {
        char digits[32];
        // A nonzero high part is printed in four columns, followed by eight zero-padded low
        // digits. Otherwise four spaces keep the same width. For example, low 0x1A gives "
        // 1A", and high 1 with that low gives "   10000001A".
        if (v.high != 0)
            std::snprintf(digits, sizeof digits, "%4lX%8.8lX", static_cast<unsigned long>(v.high),
                          static_cast<unsigned long>(v.low));
        else
            std::snprintf(digits, sizeof digits, "    %8lX", static_cast<unsigned long>(v.low));
        // The text keeps a leading space and ends with "H Cycle ".
        std::snprintf(buffer, sizeof buffer, " %sH Cycle ", digits);
    }
    // The text is kept in the event unit so the returned pointer remains usable after return,
    // until the next call replaces measureText.
    eventUnit().measureText = buffer;
    *text = eventUnit().measureText.c_str();
    return 1;
}

}  // namespace

int32_t setMeasureMode(int32_t mode) {
    // The mode is stored before it is sent, so a failed send still leaves the new mode stored.
    eventUnit().measure.mode = mode;
    return protocol::sendMeasureMode(targetState().codec(), static_cast<uint32_t>(mode)) ? 1 : 0;
}

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

// Point 0 sets the start and any other value sets the end. The same choice is sent as the boolean
// point != 0.
KORVO_API int32_t IN2_Set_MeasurePoint(int32_t point, int32_t address) {
    return guarded([&]() -> int32_t {
        // A 4-digit field would silently cut a larger address.
        if (address < 0 || static_cast<uint32_t>(address) > romLast())
            return fail(IN_ERR_CHECK_ADDRESS);
        MeasureSettings& m = eventUnit().measure;
        (point == 0 ? m.start : m.end) = address;
        // The address is stored before it is sent, so a failed send leaves the new point stored.
        return protocol::sendMeasurePoint(targetState().codec(), point != 0,
                                          static_cast<uint32_t>(address))
                   ? 1
                   : 0;
    });
}

// Returns the stored point without contacting the target. Any nonzero point returns the end.
KORVO_API int32_t IN2_Get_MeasurePoint(int32_t point, int32_t* address) {
    return guarded([&]() -> int32_t {
        if (address == nullptr) return fail(IN_ERR_PARAMETER);
        const MeasureSettings& m = eventUnit().measure;
        *address = point == 0 ? m.start : m.end;
        return 1;
    });
}

KORVO_API int32_t IN2_Set_MeasureMode(int32_t mode) {
    return guarded([&] { return setMeasureMode(mode); });
}

KORVO_API int32_t IN2_Get_MeasureMode(int32_t* mode) {
    return guarded([&]() -> int32_t {
        if (mode == nullptr) return fail(IN_ERR_PARAMETER);
        *mode = eventUnit().measure.mode;
        return 1;
    });
}

KORVO_API int32_t IN2_Measure_cycle(uint32_t value[2]) {
    if (value == nullptr) return fail(IN_ERR_PARAMETER);
    return guarded([&]() -> int32_t {
        Counter v;
        if (!readCounter(v)) return 0;
        // The high half goes to value[0] and the low half to value[1]; value must hold two
        // entries.
        value[0] = v.high;
        value[1] = v.low;
        return 1;
    });
}

KORVO_API int32_t IN2_Measuretime(int32_t* hours, int32_t* minutes, int32_t* seconds,
                                  int32_t* milliseconds, int32_t* microseconds,
                                  int32_t* nanoseconds) {
    if (hours == nullptr || minutes == nullptr || seconds == nullptr || milliseconds == nullptr ||
        microseconds == nullptr || nanoseconds == nullptr)
        return fail(IN_ERR_PARAMETER);
    // Always uses the time form, whatever the clock selection, and checks no run state before
    // reading the counter.
    return guarded([&]() -> int32_t {
        Counter v;
        if (!readCounter(v)) return 0;
        const Duration d = toDuration(v);
        *hours = d.hours;
        *minutes = d.minutes;
        *seconds = d.seconds;
        *milliseconds = d.milliseconds;
        *microseconds = d.microseconds;
        *nanoseconds = d.nanoseconds;
        return 1;
    });
}

KORVO_API int32_t IN1_Get_Measure(const char** text) {
    // The text pointer is written only when the whole read and format succeed.
    return guarded([&] { return measureAsText(text); });
}

}  // extern "C"
