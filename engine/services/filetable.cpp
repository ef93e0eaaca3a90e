/*
 * Maps positive handles to owned BufferedFile objects, handing out the next free handle on open
 * and flushing or closing files by handle.
 */
#include "services/filetable.h"

#include <limits>

namespace korvo::engine {

std::int32_t FileTable::open(std::string_view path, std::string_view mode) {
    std::unique_ptr<BufferedFile> file = BufferedFile::open(path, mode);
    if (!file) return 0;
    // Skip handles still in use after the counter wrapped.
    while (m_files.count(m_next) != 0) {
        // After INT32_MAX the counter returns to 1, and any handle still in the map is stepped
        // over, so open never reuses a live handle.
        m_next = m_next == std::numeric_limits<std::int32_t>::max() ? 1 : m_next + 1;
    }
    const std::int32_t handle = m_next;
    m_next = m_next == std::numeric_limits<std::int32_t>::max() ? 1 : m_next + 1;
    m_files.emplace(handle, std::move(file));
    return handle;
}

BufferedFile* FileTable::find(std::int32_t handle) {
    const auto it = m_files.find(handle);
    return it == m_files.end() ? nullptr : it->second.get();
}

int FileTable::close(std::int32_t handle) {
    const auto it = m_files.find(handle);
    if (it == m_files.end()) return -1;
    // The entry is erased even when the write-back fails, so the handle is gone and the -1 is the
    // only report.
    const int result = it->second->close();
    m_files.erase(it);
    return result;
}

int FileTable::flushAll() {
    int result = 0;
    for (auto& [handle, file] : m_files) {
        if (file->flush() != 0) result = -1;
    }
    return result;
}

}  // namespace korvo::engine
