#include "protocol/linkport.h"

#include <dlfcn.h>

#include <korvoeng/link.h>
#include <korvoeng/types.h>

namespace korvo::engine {
namespace {

// The link library is a load-time dependency of the engine, so it is already
// loaded: look its definitions up through its own handle. Should that fail
// (a static test build, say), the next definition after ours is the link's.
void* resolve(const char* name) {
    static void* handle = dlopen("libWirelet.so", RTLD_NOW | RTLD_NOLOAD);
    void* symbol = handle ? dlsym(handle, name) : nullptr;
    return symbol ? symbol : dlsym(RTLD_NEXT, name);
}

template <typename F>
F lookup(const char* name, F fallback) {
    void* p = resolve(name);
    return p ? reinterpret_cast<F>(p) : fallback;
}

LinkFunctions makeTable() {
    // The fallbacks are the link library's functions bound at link time; they
    // are used only for the four names the engine does not re-export.
    return LinkFunctions{
        lookup<decltype(LinkFunctions::open)>("COM_Open", nullptr),
        lookup<decltype(LinkFunctions::close)>("COM_Close", nullptr),
        lookup<decltype(LinkFunctions::setTimeOut)>("COM_SetTimeOut", nullptr),
        lookup<decltype(LinkFunctions::sendBlock)>("COM_SendBlock", nullptr),
        lookup<decltype(LinkFunctions::receiveBlock)>("COM_ReceiveBlock", nullptr),
        lookup<decltype(LinkFunctions::receivePolling)>("COM_ReceivePolling", nullptr),
        lookup<decltype(LinkFunctions::returnDataSize)>("COM_Return_data_size", nullptr),
        &::COM_GetLastError,
        &::COM_Is_Open,
    };
}

}  // namespace

const LinkFunctions& link() {
    static const LinkFunctions table = makeTable();
    return table;
}

}  // namespace korvo::engine

// The re-exported link functions: each forwards unchanged.
extern "C" {

KORVO_API int32_t COM_Open(int32_t deviceType, const char* text, int32_t number) {
    return korvo::engine::link().open(deviceType, text, number);
}
KORVO_API int32_t COM_Close(void) { return korvo::engine::link().close(); }
KORVO_API int32_t COM_SetTimeOut(int32_t seconds) {
    return korvo::engine::link().setTimeOut(seconds);
}
KORVO_API int32_t COM_SendBlock(const uint8_t* bytes, int32_t length) {
    return korvo::engine::link().sendBlock(bytes, length);
}
KORVO_API int32_t COM_ReceiveBlock(uint8_t* buffer, int32_t length) {
    return korvo::engine::link().receiveBlock(buffer, length);
}
KORVO_API int32_t COM_ReceivePolling(int32_t* pending) {
    return korvo::engine::link().receivePolling(pending);
}
KORVO_API int32_t COM_Return_data_size(int32_t* count) {
    return korvo::engine::link().returnDataSize(count);
}

}  // extern "C"
