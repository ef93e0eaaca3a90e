// The generic progress dialog, shown through the host's progress dialog: a
// title, a text line set at creation, and a progress field redrawn with short
// texts ("NN %" texts draw a bar). One exists at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::engine {

class GenericDialog {
public:
    using CancelFunction = void (*)();
    // Progress texts are cut to at most this many characters.
    static constexpr std::size_t kMaxText = 255;
    // Texts of the monitor-download progress.
    static constexpr std::string_view kMonitorTitle = "Monitor Downloading";
    static constexpr std::string_view kMonitorText = "Now downloading new Monitor firmware.";
    static constexpr std::int32_t kMonitorMaxText = 40;

    // Opens the dialog (closing an open one first); returns its nonzero id.
    std::uintptr_t create(std::uintptr_t owner, std::string_view title, std::string_view text,
                          std::int32_t maxLength, CancelFunction cancel);
    void redraw(std::string_view text);
    // Closes the dialog when dialog is the open one.
    void destroy(std::uintptr_t dialog);
    bool isOpen() const { return m_open; }
    std::uintptr_t owner() const { return m_owner; }

    std::uintptr_t createMonitor(std::uintptr_t owner);
    // Redraws "<percent> %" of position / size when the percentage changed.
    void monitorRedraw(std::int64_t position, std::int64_t size);

private:
    bool m_open = false;
    std::uintptr_t m_id = 0;
    std::uintptr_t m_nextId = 1;
    std::uintptr_t m_owner = 0;
    std::size_t m_maxLength = kMaxText;
    std::string m_lastText;
    CancelFunction m_cancel = nullptr;
    int m_monitorPercent = -1;
};

// Dispatches the host's pending messages (bounded, so that a host that always
// has one cannot hold the caller forever).
void dispatchPending();

}  // namespace korvo::engine
