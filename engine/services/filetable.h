// The open files of the P_ layer, by handle. Handles are positive and handed
// out in increasing order (wrapping past INT32_MAX), so a stale handle of a
// closed file does not reach a newer file until the counter comes round.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "services/bufferedfile.h"

namespace korvo::engine {

class FileTable {
public:
    FileTable() = default;
    // Pending output still reaches the disk when the engine is unloaded.
    ~FileTable() { flushAll(); }
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // Positive handle, or 0 when the file cannot be opened.
    std::int32_t open(std::string_view path, std::string_view mode);
    // nullptr for an unknown handle.
    BufferedFile* find(std::int32_t handle);
    // Writes pending output and frees the file: 0, or -1 on a write failure or
    // an unknown handle.
    int close(std::int32_t handle);
    // Flushes every open file: 0, or -1 when any flush failed.
    int flushAll();
    std::size_t openCount() const { return m_files.size(); }

private:
    std::map<std::int32_t, std::unique_ptr<BufferedFile>> m_files;
    std::int32_t m_next = 1;
};

}  // namespace korvo::engine
