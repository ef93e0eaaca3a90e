// The exported C interface of libWirelet.so. Each function forwards to the
// library state and keeps every exception inside.
#include "wirelet/wirelet.h"

#include "linklibrary.h"

namespace {

using korvo::link::LinkLibrary;

// Runs call on the library singleton and turns any exception into a return of 0 with failureCode
// recorded as the last error. The inner try also swallows a throw from instance() or recordError,
// because an exception leaving this noexcept function would end the process.
template <typename Call>
int32_t guarded(int32_t failureCode, Call call) noexcept {
    try {
        return call(LinkLibrary::instance());
    } catch (...) {
        try {
            LinkLibrary::instance().recordError(failureCode);
        } catch (...) {
        }
        return 0;
    }
}

}  // namespace

extern "C" {

WIRELET_API int32_t COM_Open(int32_t deviceType, const char* text, int32_t number) {
    // The lambdas capture the arguments by reference. guarded calls them before it returns, so the
    // references never outlive the exported call.
    return guarded(WIRELET_ERR_OPEN_FAILED,
                   [&](LinkLibrary& l) { return l.open(deviceType, text, number); });
}

WIRELET_API int32_t COM_Close(void) {
    return guarded(WIRELET_ERR_NOT_OPEN, [](LinkLibrary& l) { return l.close(); });
}

WIRELET_API int32_t COM_SetTimeOut(int32_t seconds) {
    return guarded(WIRELET_ERR_SEND, [&](LinkLibrary& l) { return l.setTimeOut(seconds); });
}

WIRELET_API int32_t COM_SendBlock(const uint8_t* bytes, int32_t length) {
    return guarded(WIRELET_ERR_SEND, [&](LinkLibrary& l) { return l.send(bytes, length); });
}

WIRELET_API int32_t COM_ReceiveBlock(uint8_t* buffer, int32_t length) {
    return guarded(WIRELET_ERR_RECEIVE, [&](LinkLibrary& l) { return l.receive(buffer, length); });
}

WIRELET_API int32_t COM_ReceivePolling(int32_t* pending) {
    return guarded(WIRELET_ERR_RECEIVE, [&](LinkLibrary& l) { return l.poll(pending); });
}

WIRELET_API int32_t COM_Return_data_size(int32_t* count) {
    return guarded(WIRELET_ERR_RECEIVE, [&](LinkLibrary& l) { return l.receivedCount(count); });
}

WIRELET_API int32_t COM_GetLastError(void) {
    // If reading the error throws, 0 is recorded and 0 is returned, so this call never reports a
    // failure code of its own.
    return guarded(0, [](LinkLibrary& l) { return l.lastError(); });
}

WIRELET_API int32_t COM_Is_Open(int32_t* deviceType) {
    return guarded(WIRELET_ERR_NOT_OPEN, [&](LinkLibrary& l) { return l.isOpen(deviceType); });
}

// A throw while taking or dropping the shared lock is reported as a timeout, the same code that
// Lock gives when the wait runs out.
WIRELET_API int32_t COM_Lock(void) {
    return guarded(WIRELET_ERR_TIMEOUT, [](LinkLibrary& l) { return l.lock(); });
}

WIRELET_API int32_t COM_UnLock(void) {
    return guarded(WIRELET_ERR_TIMEOUT, [](LinkLibrary& l) { return l.unlock(); });
}

}  // extern "C"
