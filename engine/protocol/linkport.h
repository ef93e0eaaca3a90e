// The engine's path to the link library. The engine re-exports seven COM_
// functions under their own names; inside the engine every link call goes
// through this table, resolved to the link library's definitions, so that the
// re-exports never call themselves.
#pragma once

#include <cstdint>

// The engine's internal C++ interface (frame codec, link table) is exported
// from the shared library only so that the tests and benchmarks can drive it
// directly; it is not part of the engine's public interface.
#if defined(KORVOENG_BUILDING)
#define KORVO_ENGINE_INTERNAL __attribute__((visibility("default")))
#else
#define KORVO_ENGINE_INTERNAL
#endif

namespace korvo::engine {

struct LinkFunctions {
    int32_t (*open)(int32_t, const char*, int32_t);
    int32_t (*close)();
    int32_t (*setTimeOut)(int32_t);
    int32_t (*sendBlock)(const uint8_t*, int32_t);
    int32_t (*receiveBlock)(uint8_t*, int32_t);
    int32_t (*receivePolling)(int32_t*);
    int32_t (*returnDataSize)(int32_t*);
    int32_t (*getLastError)();
    int32_t (*isOpen)(int32_t*);
};

// The link library's functions (resolved once; never null after the first call).
KORVO_ENGINE_INTERNAL const LinkFunctions& link();

}  // namespace korvo::engine
