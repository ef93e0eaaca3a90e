/*
 * Creates one temporary directory per process on first use and points the settings, USB and XDG
 * variables into it. An exit handler deletes the directory unless KORVO_KEEP_SANDBOX is set.
 */
#include "sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace korvo::test {
namespace {

std::string g_directory;

void removeSandbox() {
    if (g_directory.empty() || std::getenv("KORVO_KEEP_SANDBOX")) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_directory, ignored);
}

}  // namespace

const std::string& enterSandbox() {
    if (!g_directory.empty()) return g_directory;
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern must be a writable buffer; on success it
    // holds the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the test sandbox");
    g_directory = pattern;
    setenv("KORVO_INI", (g_directory + "/korvo.ini").c_str(), 1);
    setenv("KORVO_USB_DIR", (g_directory + "/usb").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_directory + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_directory + "/config").c_str(), 1);
    std::filesystem::create_directories(g_directory + "/run");
    // Registered once only, since later calls return early above.
    std::atexit(removeSandbox);
    return g_directory;
}

const std::string& sandboxDirectory() { return g_directory; }

}  // namespace korvo::test
