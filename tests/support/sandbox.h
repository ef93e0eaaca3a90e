// A private directory per test process, so that parallel test processes never
// share settings files, device sockets or lock files.
#pragma once

#include <string>

namespace korvo::test {

// Creates a fresh temporary directory and points KORVO_INI, KORVO_USB_DIR,
// XDG_RUNTIME_DIR and XDG_CONFIG_HOME into it. Idempotent within a process.
const std::string& enterSandbox();
// The sandbox directory (enterSandbox() must have run).
const std::string& sandboxDirectory();

}  // namespace korvo::test
