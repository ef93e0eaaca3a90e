/*
 * Resolves an MCU name to a file path and parses that file, turning either failure into a message
 * for the caller.
 */
#include "mcufind.h"

#include <filesystem>
#include <system_error>

#include <korvo/platform/system.h>

namespace korvo::q90asm {

namespace fs = std::filesystem;

namespace {

// A name containing '/' or ending in ".DAT" or ".dat" after at least one more character is taken
// as a path and must exist; any other name, such as "Q90A20", is searched for by the platform. An
// empty result means not found.
std::string mcuFileOf(const std::string& name) {
    std::error_code ec;
    if (name.find('/') != std::string::npos ||
        (name.size() > 4 && (name.ends_with(".DAT") || name.ends_with(".dat")))) {
        return fs::is_regular_file(name, ec) ? name : std::string{};
    }
    return platform::findMcuFile(name);
}

}  // namespace

bool loadMcu(const std::string& name, mcudata::McuData& out, std::string& error) {
    const std::string path = mcuFileOf(name);
    if (path.empty()) {
        error = "can't find the MCU information file of " + name;
        return false;
    }
    const mcudata::LoadResult r = mcudata::readMcuDataFile(path, out);
    if (!r.ok()) {
        // Parse errors carry the file's line: "path:line: reason".
        error = path + ":" + std::to_string(r.line) + ": " + r.reason;
        return false;
    }
    return true;
}

}  // namespace korvo::q90asm
