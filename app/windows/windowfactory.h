#pragma once
// Which view each debug window kind opens with: one row per kind that has a view of its
// own (app/windows/windowfactory.cpp); any other kind opens as a plain frame that keeps
// its placement.

#include "windows/debugwindow.h"

namespace korvo::windows {

// A new window of row's kind, not yet in any MDI area.
DebugWindow* makeWindow(Workbench& bench, const WindowKindRow& row);

}  // namespace korvo::windows
