/*
 * Tests DeviceLock, a named lock that shuts out other holders, in this process or another, and is
 * kept as a file in the runtime directory. Another process holds it through a forked child, which
 * takes the lock and reports back through a pipe before the test goes on. The cases cover refusal
 * and re-entry, release by release() and by the holder's death, a waiting acquire, how every name
 * stays one regular file inside the runtime directory, and refusal when that directory is a
 * symbolic link.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "korvo/platform/devicelock.h"
#include "korvo/platform/system.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using korvo::platform::DeviceLock;

namespace {

// A child process that takes the lock, reports it through a pipe and then
// holds it for holdMs (forever when negative, until killed).
pid_t holdInChild(const std::string& name, int holdMs) {
    // The parent blocks on the pipe read until the child has tried the lock. If fork fails, the
    // read sees no writer and gets end of file, so -1 comes back. The same happens when pipe fails
    // or the child gets no lock.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        DeviceLock lock(name);
        const char result = lock.acquire(1000) ? 'y' : 'n';
        // _exit keeps the child from running the forked test program's atexit handlers and static
        // destructors. Status 2 marks a failed report.
        if (write(ready[1], &result, 1) != 1) _exit(2);
        if (holdMs < 0) {
            for (;;) pause();
        }
        korvo::platform::sleepMs(static_cast<uint32_t>(holdMs));
        _exit(0);  // the lock goes with the process
    }
    close(ready[1]);
    char result = 'n';
    const bool reported = read(ready[0], &result, 1) == 1;
    close(ready[0]);
    if (!reported || result != 'y') {
        // Reaps a child that got no lock, so it leaves no zombie.
        if (child > 0) waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(DeviceLock, SecondHolderIsRefusedUntilRelease) {
    DeviceLock first("WireletDLL_USB_SemaphoreSIM0001");
    DeviceLock second("WireletDLL_USB_SemaphoreSIM0001");
    DeviceLock other("WireletDLL_USB_SemaphoreSIM0002");
    ASSERT_TRUE(first.acquire(1));
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(first.acquire(1));  // already ours
    // A second DeviceLock object with the same name is refused even in the same process, while a
    // different name is independent.
    EXPECT_FALSE(second.acquire(1));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(other.acquire(1));
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(second.acquire(1));
}

TEST(DeviceLock, DyingHolderReleasesTheLock) {
    const pid_t child = holdInChild("dev", -1);
    ASSERT_GT(child, 0);
    DeviceLock lock("dev");
    EXPECT_FALSE(lock.acquire(1));
    // SIGKILL gives the child no chance to call release, so the lock must come free with the
    // process.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(lock.acquire(1));
}

TEST(DeviceLock, WaitingAcquireGetsTheLockWhenReleased) {
    const pid_t child = holdInChild("dev", 100);
    ASSERT_GT(child, 0);
    DeviceLock lock("dev");
    // The child holds for only 100 ms, well inside this 30000 ms wait.
    EXPECT_TRUE(lock.acquire(30000));
    waitpid(child, nullptr, 0);
}

TEST(DeviceLock, NamesCannotLeaveTheRuntimeDirectory) {
    const std::string directory = korvo::platform::runtimeDirectory();
    ASSERT_EQ(directory, korvo::test::sandboxDirectory() + "/run/korvo");
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto count = [&] {
        return std::distance(fs::directory_iterator(directory), fs::directory_iterator());
    };
    const auto before = count();
    DeviceLock up("../../escaped"), slash("a/b"), underscore("a_b"), empty(""), dots("..");
    for (DeviceLock* lock : {&up, &slash, &underscore, &empty, &dots}) {
        EXPECT_TRUE(lock->acquire(1)) << lock->name();
    }
    for (const auto& entry : fs::directory_iterator(directory)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    }
    EXPECT_EQ(count() - before, 5);  // "a/b" and "a_b" are different locks
    EXPECT_FALSE(fs::exists(korvo::test::sandboxDirectory() + "/escaped"));
}

TEST(DeviceLock, RefusesARuntimeDirectoryThatIsALink) {
    const std::string sandbox = korvo::test::sandboxDirectory();
    fs::create_directories(sandbox + "/elsewhere");
    fs::create_directories(sandbox + "/trap");
    fs::create_directory_symlink(sandbox + "/elsewhere", sandbox + "/trap/korvo");
    setenv("XDG_RUNTIME_DIR", (sandbox + "/trap").c_str(), 1);
    EXPECT_EQ(korvo::platform::runtimeDirectory(), "");
    DeviceLock lock("dev");
    EXPECT_FALSE(lock.acquire(1));
    EXPECT_TRUE(fs::is_empty(sandbox + "/elsewhere"));
}

}  // namespace
