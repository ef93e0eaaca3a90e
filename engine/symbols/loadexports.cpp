// The exported LOAD_ symbol functions: thin forwarders to the engine's symbol
// table. Nothing thrown inside crosses them; memory exhaustion is reported as
// 903.
#include <korvoeng/symbols.h>

#include <new>
#include <string_view>

#include "core/guarded.h"
#include "symbols/symboltable.h"
#include "core/errorcell.h"

namespace {

using korvo::engine::guarded;
using korvo::symbols::symbolTable;

// A null C string becomes an empty view, so the table functions never receive a null pointer for a
// name.
std::string_view text(const char* s) { return s == nullptr ? std::string_view() : s; }

// What a symbol function reports when something thrown ends it (memory ran out).
constexpr int32_t kThrown = LOAD_ERR_MEMORY;

// The table writes the address only when it has one (the near form also on
// failure); otherwise the caller's value stays.
int32_t lineToAddr(const char* file, int32_t line, int32_t* address, bool nearest) noexcept {
    return guarded<int32_t>(0, kThrown, [&] {
        // The lookup starts from the caller's value, so an address the table leaves unwritten
        // comes back unchanged; a null address works on a local copy instead.
        int32_t a = address != nullptr ? *address : 0;
        const int32_t ok = symbolTable().lineToAddr(file, line, a, nearest);
        if (address != nullptr) *address = a;
        return ok;
    });
}

}  // namespace

extern "C" {

KORVO_API int32_t LOAD_SymbolFile(const char* name, int32_t* failPosition,
                                  const LoadSymProgress* progress) {
    return guarded<int32_t>(0, kThrown, [&] {
        korvo::symbols::LoadProgress p;
        // Without caller callbacks, the load reports its progress through the progress dialog.
        if (progress == nullptr) {
            p = korvo::symbols::dialogProgress();
        } else {
            // Each caller callback is wrapped together with its context; a null callback leaves
            // that member of p default-constructed.
            if (progress->show != nullptr) {
                p.show = [progress](int32_t percent) { progress->show(percent, progress->context); };
            }
            if (progress->cancelled != nullptr) {
                p.cancelled = [progress] { return progress->cancelled(progress->context) != 0; };
            }
        }
        return symbolTable().load(text(name), failPosition, p);
    });
}

// This does nothing and always reports success.
KORVO_API int32_t LOAD_Init(void) { return 1; }

KORVO_API void LOAD_Inval(void) {
    guarded<int32_t>(0, kThrown, [&] {
        symbolTable().invalidate();
        return 0;
    });
}

KORVO_API int32_t LOAD_SymToVal(int32_t kind, const char* name, int32_t* value) {
    return guarded<int32_t>(0, kThrown, [&] {
        int32_t v = 0;
        // value is written only on success, so a miss leaves the caller's variable untouched.
        if (symbolTable().symToVal(kind, text(name), v) == 0) return 0;
        if (value != nullptr) *value = v;
        return 1;
    });
}

KORVO_API const char* LOAD_ValToSym(int32_t kind, int32_t value) {
    return guarded<const char*>(
        nullptr, kThrown, [&]() -> const char* { return symbolTable().valToSym(kind, value); });
}

KORVO_API const char* LOAD_AddrToLab(int32_t address) {
    return guarded<const char*>(nullptr, kThrown,
                                [&]() -> const char* { return symbolTable().addrToLab(address); });
}

KORVO_API int32_t LOAD_BitToVal(const char* name, int32_t* bit, int32_t* value) {
    return guarded<int32_t>(0, kThrown, [&] {
        const auto* e = symbolTable().findBit(text(name));
        if (e == nullptr) {
            // A miss records LOAD_ERR_NO_SYMBOL with the name and returns 0; 1 means the bit was
            // found, and the out-parameters are filled only then.
            korvo::engine::setError(LOAD_ERR_NO_SYMBOL, text(name));
            return 0;
        }
        if (bit != nullptr) *bit = e->bit;
        if (value != nullptr) *value = e->value;
        return 1;
    });
}

KORVO_API int32_t LOAD_GlobalBitToVal(const char* name, int32_t* bit, int32_t* value) {
    // This is the same lookup with the opposite convention: 0 when found, and LOAD_BIT_NOT_FOUND
    // both on a miss and when something is thrown; a miss records no error.
    return guarded<int32_t>(LOAD_BIT_NOT_FOUND, kThrown, [&]() -> int32_t {
        const auto* e = symbolTable().findBit(text(name));
        if (e == nullptr) return LOAD_BIT_NOT_FOUND;
        if (bit != nullptr) *bit = e->bit;
        if (value != nullptr) *value = e->value;
        return 0;
    });
}

KORVO_API const char* LOAD_ValToBit(int32_t bit, int32_t value) {
    return guarded<const char*>(
        nullptr, kThrown, [&]() -> const char* { return symbolTable().valToBit(bit, value); });
}

KORVO_API const char* LOAD_ValToBitSym(int32_t value) {
    return guarded<const char*>(nullptr, kThrown,
                                [&]() -> const char* { return symbolTable().valToBitSym(value); });
}

KORVO_API const char* LOAD_ValToBit_L(int32_t form, int32_t operand) {
    return guarded<const char*>(nullptr, kThrown, [&]() -> const char* {
        return symbolTable().valToBitForm(form, operand);
    });
}

KORVO_API int32_t LOAD_StorSym(int32_t kind, const char* name, int32_t value) {
    // The table's own result is returned, or 0 when something is thrown; LOAD_StorBit works the
    // same way.
    return guarded<int32_t>(0, kThrown,
                            [&] { return symbolTable().storeSymbol(kind, text(name), value); });
}

KORVO_API int32_t LOAD_StorBit(int32_t kind, const char* name, int32_t value, int32_t bit) {
    return guarded<int32_t>(
        0, kThrown, [&] { return symbolTable().storeBit(kind, text(name), value, bit); });
}

KORVO_API int32_t LOAD_AddrToLine(int32_t address, int32_t* line, const char** file) {
    return guarded<int32_t>(0, kThrown, [&] {
        int32_t l = 0;
        const char* f = nullptr;
        // line and file are written only when the table finds the address.
        if (symbolTable().addrToLine(address, l, f) == 0) return 0;
        if (line != nullptr) *line = l;
        if (file != nullptr) *file = f;
        return 1;
    });
}

KORVO_API int32_t LOAD_NearAddrToLine(int32_t address, int32_t* line, const char** file) {
    // The near form has no lookup of its own and answers exactly as LOAD_AddrToLine.
    return LOAD_AddrToLine(address, line, file);
}

KORVO_API int32_t LOAD_LineToAddr(const char* file, int32_t line, int32_t* address) {
    return lineToAddr(file, line, address, false);
}

KORVO_API int32_t LOAD_NearLineToAddr(const char* file, int32_t line, int32_t* address) {
    // true selects the nearest-line lookup, which, per the helper above, also writes the address
    // when it fails.
    return lineToAddr(file, line, address, true);
}

KORVO_API int32_t LOAD_ChkSrcInfo(void) {
    // The table's answer is returned as it is, or 0 when something is thrown.
    return guarded<int32_t>(0, kThrown, [&]() -> int32_t { return symbolTable().hasSourceInfo(); });
}

KORVO_API void LOAD_SetNowSrc(const char* name) {
    guarded<int32_t>(0, kThrown, [&] {
        symbolTable().setNowSrc(text(name));
        // The 1 is discarded, because this export returns nothing.
        return 1;
    });
}

KORVO_API int32_t LOAD_GetNowSrc(const char** name) {
    return guarded<int32_t>(0, kThrown, [&]() -> int32_t {
        if (name != nullptr) *name = symbolTable().nowSrc().c_str();
        return 1;
    });
}

KORVO_API const char* LOAD_GetSRCname(int32_t mode) {
    return guarded<const char*>(nullptr, kThrown,
                                [&]() -> const char* { return symbolTable().sourceName(mode); });
}

KORVO_API int32_t LOAD_SetObjScope(const char* name) {
    return guarded<int32_t>(0, kThrown, [&] { return symbolTable().setObjScope(text(name)); });
}

KORVO_API int32_t LOAD_SetAddrScope(int32_t address) {
    return guarded<int32_t>(0, kThrown, [&] { return symbolTable().setAddrScope(address); });
}

KORVO_API const char* LOAD_GetNowObj(void) {
    return guarded<const char*>(nullptr, kThrown,
                                [&]() -> const char* { return symbolTable().nowObj(); });
}

KORVO_API int32_t LOAD_SetSearchPath(const char* path) {
    return guarded<int32_t>(0, kThrown, [&] { return symbolTable().setSearchPath(text(path)); });
}

KORVO_API int32_t LOAD_GetSearchPath(const char** path) {
    return guarded<int32_t>(0, kThrown, [&]() -> int32_t {
        // The path is handed out even when none was set; the result tells whether one was, with 1
        // for set and 0 otherwise.
        if (path != nullptr) *path = symbolTable().searchPath().c_str();
        return symbolTable().searchPathSet() ? 1 : 0;
    });
}

KORVO_API const char* LOAD_GetFullPath(const char* name) {
    return guarded<const char*>(nullptr, kThrown,
                                [&] { return symbolTable().fullPath(text(name)); });
}

// ---- Answers for data this engine never builds ------------------------------

KORVO_API const char* LOAD_GetOBJname(int32_t) { return nullptr; }
// These name queries always answer nullptr, because no such name is ever available.
KORVO_API const char* LOAD_GetSRCname2(int32_t) { return nullptr; }
KORVO_API const char* LOAD_GetFUNCname(int32_t) { return nullptr; }

KORVO_API int32_t LOAD_GetFuncInfo(const char*, int32_t*, int32_t*) {
    // Each of these info queries records its own error code and reports failure with 0.
    korvo::engine::setError(LOAD_ERR_NO_FUNC_INFO);
    return 0;
}

KORVO_API int32_t LOAD_GetSecInfo(const char*, int32_t*, int32_t*) {
    korvo::engine::setError(LOAD_ERR_NO_SEC_INFO);
    return 0;
}

KORVO_API int32_t LOAD_GetSECinfo(int32_t, const char**) {
    korvo::engine::setError(LOAD_ERR_NO_SECINFO);
    return 0;
}

KORVO_API int32_t LOAD_GlobalSymToVal(int32_t, const char* name, int32_t*) {
    // Every name is reported as missing, and the recorded error carries the name.
    korvo::engine::setError(LOAD_ERR_NO_SYMBOL, text(name));
    return 0;
}

// None of the remaining calls writes its out-parameters; LOAD_AddrToObj always answers 0, and the
// rest always answer 1.
KORVO_API int32_t LOAD_AddrToObj(int32_t) { return 0; }
KORVO_API int32_t LOAD_LocalSymToVal(int32_t, const char*, int32_t*) { return 1; }
KORVO_API int32_t LOAD_LocalBitToVal(const char*, int32_t*, int32_t*) { return 1; }
KORVO_API int32_t LOAD_GetFUNCinfo(int32_t, int32_t*, int32_t*) { return 1; }
KORVO_API int32_t LOAD_FuncIn2(int32_t) { return 1; }
KORVO_API int32_t LOAD_AddrInFunc(int32_t) { return 1; }

}  // extern "C"
