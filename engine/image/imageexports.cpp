// Program image exports: LOAD_File (the one entry for every load action),
// HEX_Loadfile and MOT_Loadfile, on the engine's codec and progress dialog.
#include <korvoeng/image.h>

#include <korvoeng/breakpoints.h>
#include <korvoeng/connection.h>
#include <korvoeng/services.h>
#include <korvoeng/symbols.h>

#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvo/platform/system.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/hexloader.h"
#include "image/motloader.h"
#include "protocol/downloadcmds.h"
#include "protocol/linkport.h"
#include "services/engineservices.h"
#include "target/debugdata.h"
#include "core/errorcell.h"
#include "core/guarded.h"
#include "symbols/symboltable.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine::image {
namespace {

constexpr std::string_view kHexTitle = "HEX File Download";
constexpr std::string_view kHexText = "Now HEX File Downloading";
constexpr int32_t kHexTextWidth = 26;
constexpr std::string_view kSymTitle = "Symbol Load (ASM)";
constexpr std::string_view kSymText = "Now ASM Symbol Information Loading";
constexpr int32_t kSymTextWidth = 36;
constexpr int32_t kDefaultTimeOut = 30;
// Far more than any program image; a larger file is not one.
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

std::string systemPath(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool fileExists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(systemPath(name), ec);
}

// Closes a descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The whole file in one open and read. Only a regular file is read (opened
// without blocking, so that a pipe's name cannot stall the load).
std::optional<std::string> readFile(const std::string& name) {
    const std::string path = systemPath(name);
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// The name without its extension: the last "." of the final path component,
// unless it follows a separator directly (a hidden file's name, not an
// extension).
std::string baseName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    const std::size_t separator = name.find_last_of("/\\:");
    if (separator != std::string_view::npos && separator + 1 >= dot) return std::string(name);
    return std::string(name.substr(0, dot));
}

// The progress dialog of one load, closed on every way out.
class DialogScope {
public:
    DialogScope(std::string_view title, std::string_view text, int32_t width, bool cancellable) {
        auto& dialog = services().dialog();
        m_id = dialog.create(platform::host().activeWindow(), title, text, width,
                             cancellable ? &EVT_Cancel : nullptr);
    }
    ~DialogScope() { services().dialog().destroy(m_id); }
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;

private:
    std::uintptr_t m_id = 0;
};

class CodecDownloadLink final : public DownloadLink {
public:
    bool sendFrame(std::string_view payload, bool pause) override {
        return protocol::sendProgramText(targetState().codec(), payload, pause);
    }
    bool readPage(uint32_t page, std::span<char, kPageWords> lower,
                  std::span<char, kPageWords> upper) override {
        return storeHex(static_cast<int32_t>(page), upper.data(), lower.data()) == 1;
    }
    void setTimeOut(int32_t value) override { korvo::engine::link().setTimeOut(value); }
    void progress(int32_t percent) override {
        char text[40];
        std::snprintf(text, sizeof text, "            %d %%", static_cast<int>(percent));
        services().dialog().redraw(text);
    }
    // Asked once per line: the request is only taken when it was raised.
    bool cancelled() override { return m_services.cancelRequested() && m_services.consumeCancel(); }

private:
    EngineServices& m_services = services();
};

int32_t fail(int32_t code, std::string_view name) {
    setError(code, name);
    return 0;
}

// A cancelled download leaves most of the program out of the emulator: it is a failure
// with its own message, never a success.
int32_t finish(const LoadOutcome& outcome, std::string_view name) {
    if (outcome.ok && !outcome.cancelled) return 1;
    if (outcome.ok) return fail(HEX_ERR_CANCELED, name);
    if (outcome.code != 0) setError(outcome.code, name);
    return 0;
}

int32_t hexLoad(const std::string& name, int32_t* warn) {
    if (warn != nullptr) *warn = 0;
    const auto text = readFile(name);
    if (!text) return fail(HEX_ERR_BROKEN, name);
    // A cancel left over from before belongs to no load.
    services().consumeCancel();
    clearTargetCaches();
    const bool byteEmulator = serviceInfo(IN1_SERVICE_END_ON_FAILURE) == 2;
    CodecDownloadLink link;
    // Parsed once: the CCK check reads the records the download read.
    HexRecords records(*text);
    // A chunk-layout image (upper chunks at 0x4000 and above) is read in its own layout
    // on any emulator: the byte layout has no place for those records.
    const Layout layout = byteEmulator && !isChunkImage(records) ? Layout::Byte : Layout::Chunk;
    LoadOutcome outcome;
    if (byteEmulator) {
        const int32_t timeOut = platform::settings().getInt("OTHER", "TIMEOUT", kDefaultTimeOut);
        outcome = layout == Layout::Byte ? loadByteLayout(records, romLast(), timeOut, link)
                                         : loadChunkLayout(records, romLast(), link, timeOut);
    } else {
        outcome = loadChunkLayout(records, romLast(), link);
    }
    if (finish(outcome, name) != 1) return 0;

    const auto settings = platform::settings();
    const int32_t count = settings.getInt("INIT", "CCK_CNT", 0);
    const int32_t selected = settings.getInt("INIT", "CCK_POS", -1);
    const auto& clocks = debugData().clocks();
    if (warn != nullptr && cckWarning(records, layout, clocks.words, count, selected)) *warn = 1;
    return 1;
}

int32_t halfLoad(const std::string& name, HalfKind kind) {
    const auto text = readFile(name);
    if (!text) return fail(HEX_ERR_BROKEN, name);
    services().consumeCancel();
    clearTargetCaches();
    CodecDownloadLink link;
    return finish(loadHalfFile(*text, kind, romLast(), link), name);
}

int32_t motLoad(const std::string& name) {
    const auto text = readFile(name);
    if (!text) return fail(HEX_ERR_BROKEN, name);
    CodeBlocks blocks;
    if (!collectSRecords(*text, blocks)) return fail(HEX_ERR_BROKEN, name);
    const auto list = blocks.records();
    // A file without a data byte would load nothing and look like success.
    if (list.empty()) return fail(HEX_ERR_BROKEN, name);
    services().consumeCancel();
    std::optional<DialogScope> dialog;
    if (!services().dialog().isOpen()) dialog.emplace(kHexTitle, kHexText, kHexTextWidth, true);
    if (putCodeData(list.empty() ? nullptr : list.data(), static_cast<int32_t>(list.size())) != 1)
        return fail(HEX_ERR_CANCELED, name);
    return 1;
}

int32_t programLoad(const std::string& hex, int32_t* warn) {
    DialogScope dialog(kHexTitle, kHexText, kHexTextWidth, true);
    return hexLoad(hex, warn);
}

int32_t symbolLoad(const std::string& sym) {
    DialogScope dialog(kSymTitle, kSymText, kSymTextWidth, true);
    int32_t position = 0;
    try {
        return symbols::symbolTable().load(sym, &position, symbols::dialogProgress());
    } catch (...) {
        // As the symbol loader reports running out of memory.
        setError(LOAD_ERR_MEMORY);
        return 0;
    }
}

int32_t loadFile(std::string_view name, int32_t kind, int32_t* warn) {
    if (warn != nullptr) *warn = 0;
    const std::string base = baseName(name);
    const std::string hex = base + ".hex";
    const std::string sym = base + ".sym";
    switch (kind) {
        case LOAD_FILE_PROGRAM_AND_SYMBOLS: {
            // Both files are looked for before anything is loaded, so that a
            // missing symbol file does not leave a program without its symbols.
            if (!fileExists(hex)) return fail(HEX_ERR_NO_FILE, hex);
            if (!fileExists(sym)) return fail(HEX_ERR_NO_FILE, sym);
            if (programLoad(hex, warn) != 1 || symbolLoad(sym) != 1) {
                symbols::symbolTable().invalidate();
                return 0;
            }
            return disableAllBreakpoints();
        }
        case LOAD_FILE_SYMBOLS:
            if (!fileExists(sym)) return fail(HEX_ERR_NO_FILE, sym);
            symbols::symbolTable().invalidate();
            return symbolLoad(sym);
        case LOAD_FILE_PROGRAM:
            if (!fileExists(hex)) return fail(HEX_ERR_NO_FILE, hex);
            symbols::symbolTable().invalidate();
            if (programLoad(hex, warn) != 1) return 0;
            return disableAllBreakpoints();
        case LOAD_FILE_LOW_HALF:
        case LOAD_FILE_HIGH_HALF: {
            const bool low = kind == LOAD_FILE_LOW_HALF;
            const std::string half = base + (low ? ".hel" : ".heu");
            if (!fileExists(half)) return fail(HEX_ERR_NO_FILE, half);
            symbols::symbolTable().invalidate();
            DialogScope dialog(kHexTitle, kHexText, kHexTextWidth, false);
            return halfLoad(half, low ? HalfKind::Low : HalfKind::High);
        }
        default:
            return 1;
    }
}

}  // namespace
}  // namespace korvo::engine::image

using namespace korvo::engine;
using namespace korvo::engine::image;

extern "C" {

KORVO_API int32_t LOAD_File(const char* name, int32_t kind, int32_t* warn) {
    return guarded([&] { return loadFile(name != nullptr ? name : "", kind, warn); });
}

KORVO_API int32_t HEX_Loadfile(const char* name, int32_t* warn) {
    return guarded([&] { return hexLoad(name != nullptr ? name : "", warn); });
}

KORVO_API int32_t MOT_Loadfile(const char* name) {
    return guarded([&] { return motLoad(name != nullptr ? name : ""); });
}

}  // extern "C"
