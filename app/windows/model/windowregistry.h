#pragma once
// The debug window kinds and their bookkeeping, without any window toolkit: one constant
// row per kind (number, name in messages, "Resume" key stem, frame title, instance limit,
// menu and tool bar), the placement values of the settings file, the WindowID list, the
// instance numbers that make "Resume" keys, and the decision what a request to open a
// window does (create, activate, refuse with 150, beep).
//
// Threading: the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::windows {

// Window kinds: the Window-menu command that opens each kind.
enum WindowKind : int32_t {
    kProgramWindow = 1500,
    kSourceWindow = 1501,
    kRegisterWindow = 1502,
    kMemoryWindow = 1503,
    kDumpWindow = 1504,
    kWatchWindow = 1506,
    kScriptWindow = 1511,
    kTraceWindow = 1512,
    kCoverageWindow = 32836,
    kCoverageSourceWindow = 32837,
};

inline constexpr int32_t kErrTooManyWindows = 150;  // "Can't open more %s window."
inline constexpr int32_t kErrCreateWindow = 151;    // "Can't Create %s window."

// The instance rule of a kind.
enum class Instances {
    Single,       // one; a request activates it
    Code,         // Program: activates the first code window (Program or Source), else creates
    CodeLimited,  // Source: a new one while fewer than `limit` code windows exist
    Limited,      // a new one while fewer than `limit` of the kind exist
};

struct WindowKindRow {
    int32_t kind;
    const char* name;     // in messages 150 and 151
    const char* keyStem;  // "Resume" keys: key stem and instance number
    const char* title;    // frame title
    Instances instances;
    int limit;                          // for Limited and CodeLimited
    bool needsTrace;                    // opened only while trace exists (service 278)
    bool afterConnection;               // registered once the emulator is connected
    const char* menuText;               // the Window menu's item
    std::span<const int32_t> toolBar;   // command ids, 0 a separator
};

// Every kind, in the order of the Window menu.
std::span<const WindowKindRow> windowKinds();
// The row of kind; nullptr when kind is none.
const WindowKindRow* findKind(int32_t kind);

// A window placement as stored in "Resume": the placement record's length, flags, show
// state, minimised and maximised positions and the normal rectangle.
struct Placement {
    int32_t length = 44;
    int32_t flags = 0;
    int32_t showCmd = 9;  // kShowMaximized, kShowMinimized or kShowNormal
    int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Placement&) const = default;
};
inline constexpr int32_t kShowMaximized = 3;
inline constexpr int32_t kShowMinimized = 6;
inline constexpr int32_t kShowNormal = 9;

// Eleven decimal integers separated by commas, the rectangle as left, right, top, bottom;
// the main window's value ends with one more comma. nullopt for anything else (a missing
// or empty key leaves the window where the window manager puts it).
std::optional<Placement> parsePlacement(std::string_view text);
std::string formatPlacement(const Placement& placement, bool mainWindow);

// The WindowID list: each piece ending with a comma is a decimal kind; a last piece
// without a comma is ignored. In list order (resume takes them from the last).
std::vector<int32_t> parseWindowIds(std::string_view text);
// Appends kind as a closing window does ("%ld,").
void appendWindowId(std::string& list, int32_t kind);

// An open window as the registry knows it; the toolkit maps handles to its widgets.
using WindowHandle = std::uintptr_t;

class WindowRegistry {
public:
    enum class Action { Create, Activate, TooMany, Beep, Unknown };
    struct Decision {
        Action action = Action::Unknown;
        WindowHandle window = 0;  // for Activate
    };

    // What a request for kind does now. traceAvailable: service 278 answers non-zero.
    Decision request(int32_t kind, bool traceAvailable) const;

    // A window was created (added) or is gone (removed).
    void added(WindowHandle window, int32_t kind);
    void removed(WindowHandle window);

    // The window's instance number: the number of windows with its key stem that exist
    // when it is first asked for (the window included); kept until the window is removed.
    int instanceNumber(WindowHandle window);
    // Key stem and instance number ("%s%d"); empty for an unknown window.
    std::string resumeKey(WindowHandle window);

    int32_t kindOf(WindowHandle window) const;
    std::size_t count(int32_t kind) const;
    std::size_t size() const { return m_open.size(); }
    // Open windows, oldest first.
    std::vector<WindowHandle> windows() const;

private:
    struct Open {
        WindowHandle window;
        int32_t kind;
        int instance = 0;  // 0: not yet asked for
    };
    std::size_t countStem(const char* stem) const;
    std::size_t countCode() const;
    Open* find(WindowHandle window);
    std::vector<Open> m_open;
};

// The exit bookkeeping: from the moment the user's close request is accepted (the
// layout-save flag), each closing window appends its kind to the WindowID list.
class LayoutSave {
public:
    void begin() { m_saving = true; }
    bool saving() const { return m_saving; }
    void windowClosed(int32_t kind) {
        if (m_saving) appendWindowId(m_list, kind);
    }
    const std::string& windowIds() const { return m_list; }

private:
    bool m_saving = false;
    std::string m_list;
};

}  // namespace korvo::windows
