// Named device locks: one lock file per name in the runtime directory, held
// with flock, so a process that dies releases its locks. Stands in for the
// named semaphores that keep two processes off one device.
#pragma once

#include <string>
#include <string_view>

namespace korvo::platform {

// $XDG_RUNTIME_DIR/korvo, else /tmp/korvo-<uid>; created (mode 0700) on demand.
std::string runtimeDirectory();

class DeviceLock {
public:
    explicit DeviceLock(std::string name);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock, waiting at most waitMs milliseconds (1 = "within 1 ms").
    // Taking a lock this object already holds succeeds at once. False when
    // another holder kept it for the whole wait or the lock file cannot be made.
    bool acquire(int waitMs);
    void release();
    bool held() const { return m_fd >= 0; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    int m_fd = -1;
};

}  // namespace korvo::platform
