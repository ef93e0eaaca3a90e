/*
 * Linux helpers for time, language and file lookup. tickCount gives a wrapping millisecond count
 * from the monotonic clock, and sleepMs sleeps through signals. The language comes from the locale
 * environment variables. Data and MCU files are found by searching directories named by
 * environment variables first and then directories relative to the executable, read through
 * /proc/self/exe.
 */
#include "korvo/platform/system.h"

#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace korvo::platform {

uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic: the count wraps after 2^32 ms like the 32-bit tick counter.
    const auto ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Only the low 32 bits are kept. For example, 2^32 + 5 ms reads as 5.
    return static_cast<uint32_t>(ms);
}

void sleepMs(uint32_t milliseconds) {
    // The request is split into seconds and nanoseconds. For example, 2500 becomes 2 s and
    // 500000000 ns, and nanosleep writes the time left back into request.
    timespec request{static_cast<time_t>(milliseconds / 1000u),
                     static_cast<long>(milliseconds % 1000u) * 1000000L};
    // A signal cuts nanosleep short; sleep the rest.
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

bool japaneseLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable decides. For example, LC_ALL=C with LANG=ja_JP gives false.
        if (value && *value) return std::string_view(value).starts_with("ja");
    }
    return false;
}

std::string languageAbbreviation() {
    return japaneseLanguage() ? "jpn" : "eng";
}

std::string executablePath() {
    std::string buffer(256, '\0');
    for (;;) {
        // readlink adds no terminator and truncates silently. A result that fills the buffer is
        // treated as cut, so the buffer doubles from 256 up to 65536 bytes before giving up.
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        // Possibly cut: try again with more room.
        if (buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string executableDirectory() {
    const std::string path = executablePath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // A path such as "/prog" keeps "/" as its directory rather than an empty string.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> dataDirectories() {
    // When KORVO_DATA_DIR is set, it alone is searched. Otherwise the executable's directory and
    // ../share/korvo beside it are searched.
    if (const char* dir = std::getenv("KORVO_DATA_DIR"); dir && *dir) return {dir};
    const std::string exeDir = executableDirectory();
    if (exeDir.empty()) return {};
    return {exeDir, exeDir + "/../share/korvo"};
}

std::string findDataFile(std::string_view fileName) {
    for (const std::string& dir : dataDirectories()) {
        std::string candidate = dir + "/" + std::string(fileName);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    return {};
}

std::string findMcuFile(std::string_view mcuName) {
    namespace fs = std::filesystem;
    // A name containing '/' is refused, so the lookup never leaves the candidate directories.
    // Candidates are tried in order: the current directory, then Q90DAT, then the data
    // directories.
    if (mcuName.empty() || mcuName.find('/') != std::string_view::npos) return {};
    const std::string file = std::string(mcuName) + ".DAT";
    std::vector<fs::path> candidates{fs::path(file)};
    if (const char* dir = std::getenv("Q90DAT"); dir != nullptr && *dir != '\0')
        candidates.push_back(fs::path(dir) / file);
    for (const std::string& dir : dataDirectories()) candidates.push_back(fs::path(dir) / file);
    for (const fs::path& p : candidates) {
        std::error_code error;
        if (fs::is_regular_file(p, error)) return p.lexically_normal().string();
    }
    return {};
}

}  // namespace korvo::platform
