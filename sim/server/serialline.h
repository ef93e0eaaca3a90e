// q90ice's serial line: a pseudo-terminal pair. q90ice keeps the master side;
// the debugger opens the other side (a /dev/pts device, reached through a
// symbolic link of the user's choice) as its serial port.
#pragma once

#include <memory>
#include <string>

#include "transport.h"

namespace korvo::sim {

class SerialLine final : public Transport {
public:
    // Creates the pair and the link linkPath to its terminal side (an
    // existing link there is replaced; any other file is not). linkPath
    // empty: no link. nullptr with a message in *error.
    static std::unique_ptr<SerialLine> create(const std::string& linkPath, std::string* error);
    ~SerialLine() override;  // removes the link when it still leads to this pair

    // The terminal side's device path (e.g. /dev/pts/3).
    const std::string& terminalPath() const { return m_terminal; }
    // The path the debugger opens: the link, or the device when there is none.
    const std::string& path() const { return m_link.empty() ? m_terminal : m_link; }

    // While nobody has the terminal side open the master reports a hang-up
    // all the time, so it is looked at on a short interval instead.
    int pollFd() const override { return m_opened ? m_master : -1; }
    int pollIntervalMs() const override { return m_opened ? -1 : 20; }
    void serve(TransportHub& hub) override;
    bool send(std::span<const uint8_t> bytes) override;
    // Like a line whose far end died: input is ignored until the debugger
    // closes the port.
    void drop() override { m_deaf = true; }
    std::string describe() const override;

private:
    SerialLine() = default;
    int m_master = -1;
    std::string m_terminal;
    std::string m_link;
    bool m_opened = false;  // the terminal side is open
    bool m_deaf = false;
};

}  // namespace korvo::sim
