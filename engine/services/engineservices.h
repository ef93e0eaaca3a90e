// The engine's services instance: the open P_ files, the generic progress
// dialog and the cancel request. The exported P_, xdb, XDB_ and EVT_ functions
// forward to the one instance returned by services().
#pragma once

#include <atomic>
#include <cstdint>

#include "services/filetable.h"
#include "services/genericdialog.h"

namespace korvo::engine {

class EngineServices {
public:
    FileTable& files() { return m_files; }
    GenericDialog& dialog() { return m_dialog; }

    void requestCancel() { m_cancel.store(true); }
    bool cancelRequested() const { return m_cancel.load(); }
    // Takes the cancel request: true when it was raised (it is lowered now).
    bool consumeCancel() { return m_cancel.exchange(false); }
    // The message pump: 1 when a dispatched message found the cancel request
    // raised (the request is cleared), 0 when the queue ran empty.
    std::int32_t eventLoop();

private:
    FileTable m_files;
    GenericDialog m_dialog;
    std::atomic<bool> m_cancel{false};
};

EngineServices& services();

}  // namespace korvo::engine
