// The exported EXP_ functions: thin forwards to the engine's evaluator.
#include <korvoeng/expr.h>

#include "core/guarded.h"
#include "expr/evaluator.h"
#include "core/errorcell.h"

using korvo::engine::guarded;
using korvo::engine::expr::evaluator;

extern "C" {

KORVO_API int32_t EXP_Init(void) {
    return guarded([] {
        evaluator().init();
        return 1;
    });
}

// A radix of 0 leaves the default radix unchanged and only returns it.
KORVO_API uint32_t EXP_Change_RADIX(uint32_t radix) {
    return guarded<uint32_t>(0, korvo::engine::kErrInternal,
                             [&] { return evaluator().changeRadix(radix); });
}

KORVO_API int32_t EXP_Eval(const char* text, uint32_t radix, int32_t context, uint32_t* result) {
    // Null pointers are refused before the evaluator runs: the syntax error code is set and 0
    // returned.
    if (text == nullptr || result == nullptr) {
        korvo::engine::setError(EXP_ERR_SYNTAX);
        return 0;
    }
    // The text becomes a string_view that ends at its first NUL, and eval's bool maps to 1 or 0.
    return guarded([&] { return evaluator().eval(text, radix, context, *result) ? 1 : 0; });
}

KORVO_API int32_t EXP_Eassign(const char* text, uint32_t radix, int32_t context) {
    // Eassign has no result pointer, so only text needs the null check.
    if (text == nullptr) {
        korvo::engine::setError(EXP_ERR_SYNTAX);
        return 0;
    }
    return guarded([&] { return evaluator().assign(text, radix, context) ? 1 : 0; });
}

}  // extern "C"
