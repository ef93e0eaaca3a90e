// The exported C functions of the engine services. Each forwards to the
// services instance and turns any exception into the function's failure value.
// Files answer with the stream conventions (the end of a file and a write that
// failed show in the results and the file's flags); a call with arguments that
// name nothing (a null pointer, a negative size, a handle that is not open) also
// sets IN_ERR_PARAMETER, and an open that fails IN_ERR_OPEN_FILE with the path.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include <korvo/platform/host.h>
#include <korvoeng/services.h>

#include "core/guarded.h"
#include "services/console.h"
#include "services/engineservices.h"

namespace {

constexpr int32_t kEof = P_EOF;

using korvo::engine::BufferedFile;
using korvo::engine::services;
namespace console = korvo::engine::console;

using korvo::engine::guarded;
using korvo::engine::kErrInternal;

// The failure result of a call whose arguments name nothing usable.
template <typename R>
R badArgument(R result) {
    // This only records the error code; the caller's failure value comes straight back, so each
    // export keeps its own convention (0, -1, kEof or nullptr).
    korvo::engine::setError(IN_ERR_PARAMETER);
    return result;
}

// The open file of a handle, or nullptr with IN_ERR_PARAMETER set.
BufferedFile* openFile(int32_t handle) {
    BufferedFile* f = services().files().find(handle);
    // The result of badArgument is discarded; the call is made only to record IN_ERR_PARAMETER for
    // a handle the file table does not know.
    if (f == nullptr) badArgument(0);
    return f;
}

bool isConsoleOutput(int32_t handle) {
    return handle == P_CONSOLE_OUT || handle == P_CONSOLE_ERR;
}
bool isConsole(int32_t handle) {
    return handle == P_CONSOLE_IN || isConsoleOutput(handle);
}

// A line typed for the console input, with the LF that ends it.
std::optional<std::string> consoleLine() {
    std::optional<std::string> line = console::askLine();
    // The LF is appended so that console reads look like file reads, which keep the line end; no
    // input (nullopt) passes through unchanged.
    if (line) line->push_back('\n');
    return line;
}

// size * count bytes, or nullopt when either is negative or the product does
// not fit.
std::optional<std::size_t> byteCount(int32_t size, int32_t count) {
    if (size < 0 || count < 0) return std::nullopt;
    // The product is taken in 64 bits, where two int32 values cannot overflow, and then limited to
    // int32: size 65536 times count 65536 is 2^32, which gives nullopt.
    const auto bytes = static_cast<std::int64_t>(size) * count;
    if (bytes > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

int32_t writeText(std::string_view text, int32_t file) {
    // Console output cannot report a short write, so it always counts as success; a file succeeds
    // only when every byte was written.
    if (isConsoleOutput(file)) {
        console::showPuts(text);
        return 0;
    }
    BufferedFile* f = openFile(file);
    if (f == nullptr) return kEof;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return f->write(std::span(bytes, text.size())) == text.size() ? 0 : kEof;
}

__attribute__((format(printf, 1, 0))) std::string formatText(const char* format, va_list args) {
    va_list measure;
    // vsnprintf consumes the list it is given, so the measuring pass uses a copy and leaves args
    // for the real pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // This covers both a formatting error (a negative length) and empty output.
    if (length <= 0) return {};
    // The extra byte is for the terminator that vsnprintf writes, and the resize then drops it;
    // for example "%d" with 42 measures 2, fills 3 bytes and keeps "42".
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

extern "C" {

KORVO_API int32_t P_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return badArgument(0);
    return guarded<int32_t>(0, kErrInternal, [&] {
        const int32_t handle = services().files().open(path, mode);
        // Handle 0 is the open failure, and the recorded error carries the path.
        if (handle == 0) korvo::engine::setError(IN_ERR_OPEN_FILE, path);
        return handle;
    });
}

KORVO_API int32_t P_fclose(int32_t file) {
    // Handle 0 closes nothing and returns 1; the console handles are never closed and always
    // report success.
    if (file == 0) return 1;
    if (isConsole(file)) return 0;
    return guarded<int32_t>(-1, kErrInternal, [&] {
        // This check comes first so that an unknown handle sets IN_ERR_PARAMETER and returns -1
        // without reaching the file table's close.
        if (openFile(file) == nullptr) return -1;
        return services().files().close(file);
    });
}

KORVO_API int32_t P_fgetc(int32_t file) {
    return guarded<int32_t>(kEof, kErrInternal, [&]() -> int32_t {
        if (file == P_CONSOLE_IN) {
            // The console has no character buffer: a whole line is read, its first byte is
            // returned and the rest is dropped, so an empty typed line yields the LF.
            const std::optional<std::string> line = consoleLine();
            // The byte goes through unsigned char so that a byte above 127 comes back as 128..255,
            // as fgetc does.
            return line ? static_cast<unsigned char>((*line)[0]) : kEof;
        }
        BufferedFile* f = openFile(file);
        return f ? f->getc() : kEof;
    });
}

KORVO_API int32_t P_ungetc(int32_t ch, int32_t file) {
    return guarded<int32_t>(kEof, kErrInternal, [&]() -> int32_t {
        BufferedFile* f = openFile(file);
        return f ? f->ungetc(ch) : kEof;
    });
}

KORVO_API char* P_fgets(char* buffer, int32_t size, int32_t file) {
    // One byte is always needed for the terminator, so a size below 1 is refused and limit is size
    // - 1.
    if (buffer == nullptr || size < 1) return badArgument<char*>(nullptr);
    return guarded<char*>(nullptr, kErrInternal, [&]() -> char* {
        const auto limit = static_cast<std::size_t>(size) - 1;
        if (file == P_CONSOLE_IN) {
            const std::optional<std::string> line = consoleLine();
            if (!line) {
                buffer[0] = '\0';
                return nullptr;
            }
            // A line longer than limit is cut, which loses its LF and the rest of the typed text.
            const std::size_t n = std::min(limit, line->size());
            std::memcpy(buffer, line->data(), n);
            buffer[n] = '\0';
            return buffer;
        }
        BufferedFile* f = openFile(file);
        std::size_t n = 0;
        bool ended = false;
        if (f != nullptr) {
            // The loop copies up to limit bytes and stops after an LF (which is kept) or at end of
            // file; with size 5 and the text abcdefg plus LF, the buffer gets "abcd".
            while (n < limit) {
                const int c = f->getc();
                if (c == kEof) {
                    ended = true;
                    break;
                }
                buffer[n++] = static_cast<char>(c);
                if (c == '\n') break;
            }
        }
        buffer[n] = '\0';
        // A last line without an LF is still returned; nullptr comes only for a handle that is not
        // open or for end of file before any byte, and the buffer is terminated in every case.
        if (f == nullptr || (n == 0 && ended)) return nullptr;
        return buffer;
    });
}

KORVO_API int32_t P_fread(void* buffer, int32_t size, int32_t count, int32_t file) {
    const std::optional<std::size_t> bytes = byteCount(size, count);
    // A null buffer is accepted only for a zero-byte request, which returns 0 without looking at
    // the handle.
    if (!bytes || (*bytes != 0 && buffer == nullptr)) return badArgument(0);
    if (*bytes == 0) return 0;
    return guarded<int32_t>(0, kErrInternal, [&]() -> int32_t {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        if (file == P_CONSOLE_IN) {
            const std::optional<std::string> line = consoleLine();
            if (!line) return 0;
            // Console input fills at most the requested bytes from one line, and the rest of that
            // line is dropped.
            done = std::min(*bytes, line->size());
            std::memcpy(out, line->data(), done);
        } else {
            BufferedFile* f = openFile(file);
            if (f == nullptr) return 0;
            done = f->read(std::span(out, *bytes));
        }
        // Only whole elements are counted: with size 4 and 10 bytes read the result is 2. size is
        // nonzero here because the byte count is nonzero.
        return static_cast<int32_t>(done / static_cast<std::size_t>(size));
    });
}

KORVO_API int32_t P_fputc(int32_t ch, int32_t file) {
    return guarded<int32_t>(kEof, kErrInternal, [&]() -> int32_t {
        if (isConsoleOutput(file)) {
            // The character is cut to one byte and returned as 0..255, like fputc.
            const char text = static_cast<char>(ch);
            console::showPuts(std::string_view(&text, 1));
            return static_cast<unsigned char>(text);
        }
        BufferedFile* f = openFile(file);
        return f ? f->putc(ch) : kEof;
    });
}

KORVO_API int32_t P_fputs(const char* text, int32_t file) {
    if (text == nullptr) return badArgument(kEof);
    return guarded<int32_t>(kEof, kErrInternal, [&] { return writeText(text, file); });
}

KORVO_API int32_t P_fprintf(int32_t file, const char* format, ...) {
    if (format == nullptr) return badArgument(-1);
    char text[P_PRINTF_MAX];
    va_list args;
    va_start(args, format);
    // Formatting happens before the guard, into a fixed P_PRINTF_MAX buffer; vsnprintf returns the
    // full formatted length, which may exceed that buffer.
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return badArgument(-1);
    // Longer output is cut to the buffer less its terminator, and the returned count is what was
    // written, not the full formatted length.
    const std::size_t shown =
        std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1);
    return guarded<int32_t>(-1, kErrInternal, [&]() -> int32_t {
        if (writeText(std::string_view(text, shown), file) != 0) return -1;
        return static_cast<int32_t>(shown);
    });
}

KORVO_API int32_t P_fwrite(const void* buffer, int32_t size, int32_t count, int32_t file) {
    const std::optional<std::size_t> bytes = byteCount(size, count);
    if (!bytes || (*bytes != 0 && buffer == nullptr)) return badArgument(0);
    if (*bytes == 0) return 0;
    return guarded<int32_t>(0, kErrInternal, [&]() -> int32_t {
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        if (isConsoleOutput(file)) {
            console::showPuts(std::string_view(reinterpret_cast<const char*>(data), *bytes));
            // The console takes the whole text, so every element is reported as written.
            return count;
        }
        BufferedFile* f = openFile(file);
        if (f == nullptr) return 0;
        const std::size_t done = f->write(std::span(data, *bytes));
        return static_cast<int32_t>(done / static_cast<std::size_t>(size));
    });
}

KORVO_API int32_t P_fseek(int32_t file, int32_t offset, int32_t origin) {
    return guarded<int32_t>(-1, kErrInternal, [&]() -> int32_t {
        BufferedFile* f = openFile(file);
        return f ? f->seek(offset, origin) : -1;
    });
}

KORVO_API int32_t P_ftell(int32_t file) {
    return guarded<int32_t>(-1, kErrInternal, [&]() -> int32_t {
        BufferedFile* f = openFile(file);
        if (f == nullptr) return -1;
        const std::int64_t position = f->tell();
        // tell is 64-bit; a position past the int32 range cannot be returned, so the call fails
        // with IN_ERR_VALUE_RANGE instead of wrapping.
        if (position <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(position);
        korvo::engine::setError(IN_ERR_VALUE_RANGE);
        return -1;
    });
}

KORVO_API int32_t P_fflush(int32_t file) {
    return guarded<int32_t>(-1, kErrInternal, [&]() -> int32_t {
        // Handle 0 flushes every open file, as fflush(NULL) does; the console handles have nothing
        // to flush and return 0.
        if (file == 0) return services().files().flushAll();
        if (isConsole(file)) return 0;
        BufferedFile* f = openFile(file);
        return f ? f->flush() : -1;
    });
}

KORVO_API int32_t P_feof(int32_t file) {
    return guarded<int32_t>(0, kErrInternal, [&]() -> int32_t {
        BufferedFile* f = openFile(file);
        // An unknown handle answers 0 here, with IN_ERR_PARAMETER set by openFile; the same holds
        // for P_ferror.
        return f != nullptr && f->eof() ? 1 : 0;
    });
}

KORVO_API int32_t P_ferror(int32_t file) {
    return guarded<int32_t>(0, kErrInternal, [&]() -> int32_t {
        BufferedFile* f = openFile(file);
        return f != nullptr && f->error() ? 1 : 0;
    });
}

KORVO_API int32_t P_printf(const char* format, ...) {
    if (format == nullptr) return badArgument(-1);
    va_list args;
    // The list is started before the guard and ended after it, so va_end runs even when the guard
    // catches; unlike P_fprintf, this text has no length limit.
    va_start(args, format);
    const int32_t result = guarded<int32_t>(-1, kErrInternal, [&]() -> int32_t {
        const std::string text = formatText(format, args);
        console::showPrintf(text);
        return static_cast<int32_t>(text.size());
    });
    va_end(args);
    return result;
}

KORVO_API int32_t P_puts(const char* text) {
    if (text == nullptr) return badArgument(-1);
    return guarded<int32_t>(-1, kErrInternal, [&] {
        console::showPuts(text);
        return 0;
    });
}

KORVO_API char* P_gets(char* buffer) {
    if (buffer == nullptr) return badArgument<char*>(nullptr);
    return guarded<char*>(nullptr, kErrInternal, [&]() -> char* {
        // Unlike the console reads above, no LF is appended; the copy is capped at
        // console::kGetsMax bytes, so the caller's buffer needs kGetsMax bytes plus one for the
        // terminator.
        const std::optional<std::string> line = console::askLine();
        if (!line) {
            buffer[0] = '\0';
            return nullptr;
        }
        const std::size_t n = std::min(line->size(), console::kGetsMax);
        std::memcpy(buffer, line->data(), n);
        buffer[n] = '\0';
        return buffer;
    });
}

KORVO_API void P_exit(int32_t code) {
    guarded<int>(0, kErrInternal, [&] {
        console::showExit(code);
        return 0;
    });
}

KORVO_API XdbWindow xdbGetToplevel(void) {
    return guarded<XdbWindow>(0, kErrInternal,
                              [] { return korvo::platform::host().activeWindow(); });
}

KORVO_API XdbWindow xdbCreateGenericDialog(XdbWindow owner, const char* title, const char* text,
                                           int32_t maxLength, XdbCancelFunction cancel) {
    return guarded<XdbWindow>(0, kErrInternal, [&] {
        // A null title or text is shown as an empty string.
        return services().dialog().create(owner, title ? title : "", text ? text : "", maxLength,
                                          cancel);
    });
}

KORVO_API void xdbRedrawGenericDialog(const char* text, int32_t /*flag*/) {
    guarded<int>(0, kErrInternal, [&] {
        services().dialog().redraw(text ? text : "");
        return 0;
    });
}

KORVO_API void xdbDestroyGenericDialog(XdbWindow dialog) {
    guarded<int>(0, kErrInternal, [&] {
        services().dialog().destroy(dialog);
        return 0;
    });
}

KORVO_API XdbWindow xdbCreateMonitorDialog(XdbWindow owner) {
    return guarded<XdbWindow>(0, kErrInternal,
                              [&] { return services().dialog().createMonitor(owner); });
}

KORVO_API void xdbMonitorRedraw(int32_t file) {
    guarded<int>(0, kErrInternal, [&] {
        BufferedFile* f = openFile(file);
        // The share is the current position over the size at open, and the dialog redraws only
        // when that percentage changes; an unknown handle draws nothing and sets IN_ERR_PARAMETER.
        if (f != nullptr) services().dialog().monitorRedraw(f->tell(), f->sizeAtOpen());
        return 0;
    });
}

KORVO_API void EVT_Cancel(void) {
    guarded<int>(0, kErrInternal, [] {
        services().requestCancel();
        return 0;
    });
}

KORVO_API int32_t XDB_EventLoop(void) {
    // The event loop's own result is passed back, or 0 when something is thrown.
    return guarded<int32_t>(0, kErrInternal, [] { return services().eventLoop(); });
}

}  // extern "C"
