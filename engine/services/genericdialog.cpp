/*
 * Drives the host's single progress dialog: create opens it under a new id, redraw updates its
 * text while dispatching pending messages, and destroy closes it only for the current id.
 * createMonitor and monitorRedraw wrap this as a percent display that redraws only when the
 * whole-number percent changes.
 */
#include "services/genericdialog.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include <korvo/platform/host.h>

namespace korvo::engine {
namespace {

// More than any real queue holds between two progress steps.
constexpr int kMaxDispatch = 100000;

}  // namespace

void dispatchPending() {
    // The cap keeps a queue that keeps refilling from holding the caller forever.
    for (int i = 0; i < kMaxDispatch && platform::host().dispatchOne(); ++i) {
    }
}

std::uintptr_t GenericDialog::create(std::uintptr_t owner, std::string_view title,
                                     std::string_view text, std::int32_t maxLength,
                                     CancelFunction cancel) {
    // Only one dialog exists, so a new create closes the open one and the old id stops matching in
    // destroy.
    if (m_open) platform::host().progressClose();
    m_open = true;
    m_id = m_nextId++;
    // Ids skip 0 when the counter wraps, so 0 never names a dialog.
    if (m_nextId == 0) m_nextId = 1;
    m_owner = owner;
    m_maxLength = maxLength > 0
                      ? std::min<std::size_t>(static_cast<std::size_t>(maxLength), kMaxText)
                      : kMaxText;
    m_lastText.clear();
    m_cancel = cancel;
    std::function<void()> onCancel;
    if (cancel != nullptr) onCancel = [cancel] { cancel(); };
    platform::host().progressOpen(title, text, std::move(onCancel));
    return m_id;
}

void GenericDialog::redraw(std::string_view text) {
    dispatchPending();
    // Pressing Cancel may have closed the dialog while messages were dispatched.
    if (!m_open) return;
    const std::string_view shown = text.substr(0, std::min(text.size(), m_maxLength));
    if (shown != m_lastText) {
        m_lastText.assign(shown);
        platform::host().progressText(m_lastText);
    }
    dispatchPending();
}

void GenericDialog::destroy(std::uintptr_t dialog) {
    if (!m_open || dialog != m_id) return;
    m_open = false;
    m_cancel = nullptr;
    platform::host().progressClose();
}

std::uintptr_t GenericDialog::createMonitor(std::uintptr_t owner) {
    const std::uintptr_t id = create(owner, kMonitorTitle, kMonitorText, kMonitorMaxText, nullptr);
    // -1 matches no percent, so the first monitorRedraw always draws.
    m_monitorPercent = -1;
    return id;
}

void GenericDialog::monitorRedraw(std::int64_t position, std::int64_t size) {
    // Position 3 of 7 gives 300 / 7 = 42, shown as "42 %"; a size of 0 or less shows 0, and
    // results outside 0..100 are clamped.
    std::int64_t percent = size > 0 ? position * 100 / size : 0;
    percent = std::clamp<std::int64_t>(percent, 0, 100);
    if (percent == m_monitorPercent) return;
    m_monitorPercent = static_cast<int>(percent);
    char text[32];
    std::snprintf(text, sizeof text, "%ld %%", static_cast<long>(percent));
    redraw(text);
}

}  // namespace korvo::engine
