#pragma once
// What every debug window reaches: the document and the command language, the window
// registry with its exit bookkeeping, and the start-up's resume flag. Owned by the
// windowed program; windows hold a reference for their whole life.

#include "command/document.h"
#include "command/session.h"
#include "windows/model/windowregistry.h"

namespace korvo::windows {

struct Workbench {
    command::Document& document;
    command::CommandSession& session;
    WindowRegistry registry;
    LayoutSave layout;
    // While set, every window that is created takes its saved placement.
    bool resume = false;
    // A window came back maximised: the active one is maximised once all are reopened.
    bool maximizeAfterResume = false;
    // Set while a command or a script of the Script window runs.
    bool scriptBusy = false;
    // Step, Over and Return go by source line (the Program window shows source).
    bool stepBySource = false;
};

}  // namespace korvo::windows
