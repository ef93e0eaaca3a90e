// The exported ASM_ functions: argument checks, then the engine's one AsmEngine.
#include <korvoeng/asm.h>
#include <korvoeng/memory.h>

#include "asm/asmengine.h"
#include "core/errorcell.h"
#include "core/guarded.h"

using korvo::engine::asmEngine;
using korvo::engine::guarded;

namespace {

// Each output pointer is optional; non-null ones receive pointers into the engine's own text
// buffers, whose contents the next disassembly overwrites.
void handOut(const char** addressText, const char** objectText, const char** instructionText) {
    const auto& text = asmEngine().text();
    if (addressText != nullptr) *addressText = text.address.data();
    if (objectText != nullptr) *objectText = text.object.data();
    if (instructionText != nullptr) *instructionText = text.instruction.data();
}

// Sets IN_ERR_PARAMETER and returns 0, the failure value of these exports.
int32_t badParameter() {
    korvo::engine::setError(IN_ERR_PARAMETER);
    return 0;
}

}  // namespace

extern "C" {

KORVO_API int32_t ASM_MakeUnAsm(int32_t* address, const char** addressText, const char** objectText,
                                const char** instructionText) {
    // The null check comes before guarded, so a missing address pointer never reaches the engine.
    if (address == nullptr) return badParameter();
    return guarded([&]() -> int32_t {
        if (asmEngine().makeUnAsm(*address) != 1) return 0;
        handOut(addressText, objectText, instructionText);
        return 1;
    });
}

KORVO_API int32_t ASM_TranslateUnAsm(int32_t* address, const uint16_t* words, int32_t count,
                                     const char** addressText, const char** objectText,
                                     const char** instructionText) {
    if (address == nullptr || words == nullptr || count < 1) return badParameter();
    return guarded([&] {
        // The engine's result is not tested because translateUnAsm always returns 1; count was
        // checked to be at least 1, so the span is never empty.
        asmEngine().translateUnAsm(*address, std::span<const uint16_t>(words, static_cast<std::size_t>(count)));
        handOut(addressText, objectText, instructionText);
        return 1;
    });
}

KORVO_API int32_t ASM_MakeUnLasm(int32_t* address, const char** line) {
    if (address == nullptr) return badParameter();
    return guarded([&]() -> int32_t {
        if (asmEngine().makeUnLasm(*address) != 1) return 0;
        // When line is null, the listing is still built but not handed out.
        if (line != nullptr) *line = asmEngine().listing();
        return 1;
    });
}

KORVO_API int32_t ASM_Get_UnLasm(int32_t* address, const char** line) {
    // Behaves exactly like ASM_MakeUnLasm under a second exported name.
    return ASM_MakeUnLasm(address, line);
}

KORVO_API int32_t ASM_GetUnAsmTitle(const char** text) {
    static constexpr char kTitle[] = "ADDRESS> OBJ-CODE       LABEL     PROGRAM";
    // Fails the build if this title differs from the one the listing layout uses.
    static_assert(std::string_view(kTitle) == korvo::asmcore::kListingTitle);
    if (text != nullptr) *text = kTitle;
    return 1;
}

KORVO_API int32_t ASM_TranslateUnLasm(int32_t*, const uint16_t*, int32_t, const char**) { return 0; }

KORVO_API int32_t ASM_MakeAsm(int32_t* address, const char* line) {
    if (address == nullptr || line == nullptr) return badParameter();
    // line becomes a string_view from the C string, so it must be NUL-terminated.
    return guarded([&] { return asmEngine().makeAsm(*address, line); });
}

KORVO_API int32_t ASM_TranslateAsm(int32_t address, const char* line, uint16_t* words,
                                   int32_t* count) {
    if (line == nullptr || words == nullptr || count == nullptr) return badParameter();
    return guarded([&]() -> int32_t {
        korvo::asmcore::Encoded code;
        if (asmEngine().translateAsm(address, line, code) != 1) return 0;
        // Only code.count entries are copied, and the caller's buffer must hold that many; count
        // is written only on success.
        for (int i = 0; i < code.count; ++i) words[i] = code.words[static_cast<std::size_t>(i)];
        *count = code.count;
        return 1;
    });
}

}  // extern "C"
