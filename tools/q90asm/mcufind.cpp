#include "mcufind.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <korvo/platform/system.h>

namespace korvo::q90asm {

namespace fs = std::filesystem;

std::string findMcuFile(const std::string& name) {
    if (name.empty()) return {};
    std::error_code ec;
    if (name.find('/') != std::string::npos ||
        (name.size() > 4 && (name.ends_with(".DAT") || name.ends_with(".dat")))) {
        return fs::is_regular_file(name, ec) ? name : std::string{};
    }
    const std::string file = name + ".DAT";
    std::vector<fs::path> candidates{fs::path(file)};
    if (const char* dir = std::getenv("Q90DAT"); dir != nullptr && *dir != '\0')
        candidates.push_back(fs::path(dir) / file);
    for (const std::string& dir : platform::dataDirectories()) candidates.push_back(fs::path(dir) / file);
    for (const auto& p : candidates)
        if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
    return {};
}

bool loadMcu(const std::string& name, mcudata::McuData& out, std::string& error) {
    const std::string path = findMcuFile(name);
    if (path.empty()) {
        error = "can't find the MCU information file of " + name;
        return false;
    }
    const mcudata::LoadResult r = mcudata::readMcuDataFile(path, out);
    if (!r.ok()) {
        error = path + ":" + std::to_string(r.line) + ": " + r.reason;
        return false;
    }
    return true;
}

}  // namespace korvo::q90asm
