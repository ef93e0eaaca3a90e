// Named device locks: one lock file per name in the runtime directory, held
// with flock, so a process that dies releases its locks. Stands in for the
// named semaphores that keep two processes off one device.
#pragma once

#include <string>
#include <string_view>

namespace korvo::platform {

// $XDG_RUNTIME_DIR/korvo, else /tmp/korvo-<uid>; created (mode 0700) on
// demand. "" when it is not a directory of ours (a link, another user's):
// locks then cannot be taken.
std::string runtimeDirectory();

// A lock's file is the name with every byte other than letters, digits, "_"
// and "-" written as %XX (so no name leaves the directory and different
// names never share a file), plus ".lock". Lock files are never removed:
// removing a file someone may be waiting on would split the lock.

class DeviceLock {
public:
    explicit DeviceLock(std::string name);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock, waiting at most waitMs milliseconds (1 = "within 1 ms",
    // 0 or less = one try), retrying with short sleeps. Taking a lock this
    // object already holds succeeds at once. False when another holder kept it
    // for the whole wait or the lock file cannot be made. Two objects of one
    // process exclude each other as two processes do.
    bool acquire(int waitMs);
    void release();
    bool held() const { return m_fd >= 0; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    int m_fd = -1;
};

}  // namespace korvo::platform
