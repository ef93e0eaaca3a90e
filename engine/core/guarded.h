// The one wrapper of the engine's exported functions: nothing thrown inside an export crosses
// the C interface, and a failure always leaves a code in xdb_err.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/errorcell.h"

namespace korvo::engine {

// Runs the body of an exported function. When it throws, the export answers `failure` and
// `thrown` says what xdb_err becomes: a code (memory running out then reads as 1407 when the
// code is the internal error 1429), or a function that sets the code itself (with a text).
template <typename R, typename Thrown, typename F>
R guarded(R failure, Thrown&& thrown, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        if constexpr (std::is_invocable_v<Thrown>) {
            thrown();
        } else {
            setError(thrown == kErrInternal ? kErrNoMemory : static_cast<int32_t>(thrown));
        }
    } catch (...) {
        if constexpr (std::is_invocable_v<Thrown>) {
            thrown();
        } else {
            setError(static_cast<int32_t>(thrown));
        }
    }
    return failure;
}

// The common form: 0 on failure, 1407 when memory ran out, else 1429.
template <typename F>
int32_t guarded(F&& body) noexcept {
    return guarded<int32_t>(0, kErrInternal, std::forward<F>(body));
}

}  // namespace korvo::engine
