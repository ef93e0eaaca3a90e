#include "mcufile.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <korvo/platform/system.h>

namespace korvo::sim {

namespace fs = std::filesystem;

std::string findMcuFile(const std::string& mcuName) {
    if (mcuName.empty() || mcuName.find('/') != std::string::npos) return {};
    const std::string file = mcuName + ".DAT";
    std::vector<fs::path> candidates{fs::path(file)};
    if (const char* dir = std::getenv("Q90DAT"); dir && *dir) candidates.push_back(fs::path(dir) / file);
    for (const std::string& dir : platform::dataDirectories()) candidates.push_back(fs::path(dir) / file);
    for (const auto& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
    }
    return {};
}

bool loadMcuFile(const std::string& path, mcudata::McuData& out, std::string* error) {
    const mcudata::LoadResult result = mcudata::readMcuDataFile(path, out);
    if (!result.ok() && error)
        *error = path + (result.line > 0 ? ":" + std::to_string(result.line) : "") + ": " +
                 result.reason;
    return result.ok();
}

}  // namespace korvo::sim
