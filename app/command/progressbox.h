#pragma once
// The host's progress box around one long operation that writes a file (upload, trace
// export, disassembly listing): open for the life of the object with "Wait..." and a Cancel
// button, which sets the flag the operation polls. Between units of work show() updates the
// text and lets pending messages through, so that the windows repaint and Cancel is heard.
//
// Threading: the user-interface thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::command {

class ProgressBox {
public:
    // cancelled becomes true when the user presses Cancel; it must outlive the box.
    ProgressBox(std::string_view title, bool* cancelled);
    ~ProgressBox();
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;

    // Shows text (unless it is the one shown already), then dispatches at most maxDispatch
    // pending messages.
    void show(const std::string& text, int maxDispatch);

    // done of total as a whole percentage, 100 for an empty total.
    static int64_t percent(int64_t done, int64_t total) {
        return total <= 0 ? 100 : done * 100 / total;
    }

private:
    std::string m_shown;
};

}  // namespace korvo::command
