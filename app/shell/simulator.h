#pragma once
// The private emulator of --sim (korvo-cli, korvo) and of korvo-dap's launch: q90ice started
// for one MCU in a device directory of its own (created with mkdtemp and named after the
// debugger's pid, so that a later run can tell a leftover) under a serial number of its own,
// so that it never meets another debugger's emulator. The process is started with fork and
// exec (no shell), asks the kernel for SIGTERM when the debugger dies (PR_SET_PDEATHSIG), sits
// in a process group of its own (a Ctrl-C at the debugger's terminal does not reach it) and is
// stopped,
// waited for and its directory removed when the Simulator is destroyed.
//
// Starting points KORVO_USB_DIR of this process at the private directory: the link
// library looks for the device there.

#include <sys/types.h>

#include <memory>
#include <string>

namespace korvo::shell {

class Simulator {
public:
    // Starts `program` (the q90ice executable) for mcu and waits until its device
    // appears (at most timeoutMs). nullptr with a reason in error on failure.
    static std::unique_ptr<Simulator> start(const std::string& program, const std::string& mcu,
                                            int timeoutMs, std::string& error);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& serial() const { return m_serial; }
    const std::string& deviceDirectory() const { return m_directory; }
    pid_t pid() const { return m_pid; }

    // Stops the emulator (SIGTERM, then SIGKILL after a grace period), reaps it and
    // removes the private directory and, when the link is closed, the lock file the link
    // library made for the private device (no other process ever uses it). Safe to call
    // twice.
    void stop();

private:
    Simulator() = default;

    std::string m_directory;
    std::string m_serial;
    pid_t m_pid = -1;
};

// Removes what private emulators of korvo-cli runs that died without cleaning up left
// behind: their directories ("kcli-PID-XXXXXX" in $XDG_RUNTIME_DIR and /tmp) and the lock
// files of their devices, when they belong to this user and the process PID is gone.
void removeSimulatorLeftovers();

// Installs handlers for SIGTERM, SIGHUP and SIGQUIT that stop the emulator with pid
// (and remove its empty directory) before korvo-cli ends by the signal as it would
// have without them. pid -1 uninstalls.
void stopSimulatorOnSignals(pid_t pid, const std::string& directory);

}  // namespace korvo::shell
