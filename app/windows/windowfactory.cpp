/*
 * Chooses the view class each debug window kind opens with. makeWindow scans the kViews table in
 * order and builds the window through the first row whose kind matches. A kind with no row gets a
 * PlainWindow.
 */
#include "windows/windowfactory.h"

#include <cstdint>

#include "windows/analysiswindows.h"
#include "windows/codewindow.h"
#include "windows/memorywindow.h"
#include "windows/plainwindow.h"
#include "windows/registerwindow.h"
#include "windows/scriptwindow.h"
#include "windows/watchwindow.h"

namespace korvo::windows {
namespace {

// One instantiation per view class gives every table row a plain function pointer of the same
// signature.
template <class Window>
DebugWindow* make(Workbench& bench, const WindowKindRow& row) {
    return new Window(bench, row);
}

struct ViewRow {
    int32_t kind;
    DebugWindow* (*make)(Workbench&, const WindowKindRow&);
};

// To give a kind its view: include the window's header and add its row.
constexpr ViewRow kViews[] = {
    {kScriptWindow, make<ScriptWindow>},
    {kProgramWindow, make<CodeWindow>},
    {kSourceWindow, make<CodeWindow>},
    {kTraceWindow, make<TraceWindow>},
    {kCoverageWindow, make<CoverageWindow>},
    {kCoverageSourceWindow, make<CoverageSourceWindow>},
    {kRegisterWindow, make<RegisterWindow>},
    {kMemoryWindow, make<MemoryWindow>},
    {kDumpWindow, make<MemoryWindow>},
    {kWatchWindow, make<WatchWindow>},
};

}  // namespace

DebugWindow* makeWindow(Workbench& bench, const WindowKindRow& row) {
    for (const ViewRow& view : kViews) {
        // The first matching row wins, so a kind listed twice only ever uses its earlier row.
        if (view.kind == row.kind) return view.make(bench, row);
    }
    // Reached for every kind absent from kViews.
    return new PlainWindow(bench, row);
}

}  // namespace korvo::windows
