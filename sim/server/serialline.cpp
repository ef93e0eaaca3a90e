/*
 * Runs the serial-line transport over a pseudo-terminal pair. create() opens the master
 * non-blocking, makes the terminal side raw and can point a symbolic link at it. The server loop
 * calls serve(), which reads the master and hands the bytes to the hub once the hub accepts this
 * line; a hang-up releases the hub and clears the deaf state that drop() sets. send() writes
 * replies back, waiting while the terminal side is full.
 */
#include "serialline.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvo::sim {

std::unique_ptr<SerialLine> SerialLine::create(const std::string& linkPath, std::string* error) {
    // fail reads errno when it is called, so it must come straight after the failing call; an
    // early return destroys line, whose destructor closes the master.
    auto fail = [&](const std::string& what) -> std::unique_ptr<SerialLine> {
        if (error) *error = what + ": " + std::strerror(errno);
        return nullptr;
    };
    std::unique_ptr<SerialLine> line(new SerialLine);
    line->m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (line->m_master < 0) return fail("posix_openpt");
    char name[128];
    if (::grantpt(line->m_master) != 0 || ::unlockpt(line->m_master) != 0 ||
        ::ptsname_r(line->m_master, name, sizeof name) != 0)
        return fail("pseudo-terminal");
    line->m_terminal = name;
    // Raw until the debugger sets its own line settings: no echo, no line
    // editing of what q90ice sends before then.
    const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Closing this descriptor again leaves nobody on the terminal side, so the master reports a
    // hang-up until the debugger opens it.
    if (terminal < 0) return fail(name);
    termios tio{};
    if (::tcgetattr(terminal, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(terminal, TCSANOW, &tio);
    }
    ::close(terminal);
    if (!linkPath.empty()) {
        struct stat st {};
        // lstat looks at the path itself, so a link whose target is gone still counts as a link
        // and is replaced.
        if (::lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                return fail(linkPath);
            }
            ::unlink(linkPath.c_str());
        }
        if (::symlink(name, linkPath.c_str()) != 0) return fail(linkPath);
        // m_link is set only once the link exists, so a failure before this never makes the
        // destructor unlink anything.
        line->m_link = linkPath;
    }
    return line;
}

SerialLine::~SerialLine() {
    if (!m_link.empty()) {
        char target[256];
        // One byte is kept spare, and the length n is used because readlink does not terminate the
        // string.
        const ssize_t n = ::readlink(m_link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == m_terminal)
            ::unlink(m_link.c_str());
    }
    if (m_master >= 0) ::close(m_master);
}

std::string SerialLine::describe() const {
    return "serial line " + path() + (m_link.empty() ? "" : " (" + m_terminal + ")");
}

void SerialLine::serve(TransportHub& hub) {
    pollfd p{m_master, POLLIN, 0};
    // A zero timeout only checks the state; a poll error leaves the line as it was until the next
    // call.
    if (::poll(&p, 1, 0) < 0) return;
    if (p.revents & POLLIN) {
        m_opened = true;
        uint8_t buffer[4096];
        // The master is read even when the line is deaf or the hub refuses it, so ignored input
        // does not pile up.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0 && !m_deaf && hub.claim(*this))
            hub.deliver(*this, std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)));
        return;  // a hang-up after the data is seen on the next call
    }
    if (p.revents & POLLHUP) {
        if (m_opened) hub.release(*this);
        m_opened = false;
        m_deaf = false;
    } else {
        m_opened = true;
    }
}

bool SerialLine::send(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // The debugger's side is full (it reads slowly or sent XOFF).
                pollfd p{m_master, POLLOUT, 0};
                // Waits at most 5 s for room; a hang-up during the wait means the debugger closed
                // the port.
                if (::poll(&p, 1, 5000) <= 0 || (p.revents & POLLHUP)) return false;
                continue;
            }
            return false;
        }
        // A partial write advances the span and the loop sends the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace korvo::sim
