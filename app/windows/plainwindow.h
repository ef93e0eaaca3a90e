#pragma once
// The frame of a debug window kind whose view this program does not have yet: it opens,
// takes and saves its placement and counts in the WindowID list like every debug window,
// so that layouts survive, but shows an empty view.

#include "windows/debugwindow.h"

namespace korvo::windows {

class PlainWindow : public DebugWindow {
    Q_OBJECT
public:
    PlainWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent = nullptr);
};

}  // namespace korvo::windows
