/*
 * Reads an MCU data file with the library's reader and reports success; a failure can also fill a
 * message.
 */
#include "mcufile.h"

#include <string>

namespace korvo::sim {

bool loadMcuFile(const std::string& path, mcudata::McuData& out, std::string* error) {
    const mcudata::LoadResult result = mcudata::readMcuDataFile(path, out);
    // The message is "path:line: reason", with the line omitted unless it is positive; a null
    // error skips the message.
    if (!result.ok() && error)
        *error = path + (result.line > 0 ? ":" + std::to_string(result.line) : "") + ": " +
                 result.reason;
    return result.ok();
}

}  // namespace korvo::sim
