/*
 * Wraps the host's progress dialog: the constructor opens it with a Cancel callback that sets the
 * caller's flag, the destructor closes it, and show() sends only changed text before dispatching
 * messages.
 */
#include "command/progressbox.h"

#include <korvo/platform/host.h>

namespace korvo::command {

ProgressBox::ProgressBox(std::string_view title, bool* cancelled) {
    platform::host().progressOpen(title, "Wait...", [cancelled] { *cancelled = true; });
}

ProgressBox::~ProgressBox() {
    platform::host().progressClose();
}

void ProgressBox::show(const std::string& text, int maxDispatch) {
    if (text != m_shown) {
        m_shown = text;
        platform::host().progressText(text);
    }
    for (int i = 0; i < maxDispatch && platform::host().dispatchOne(); ++i) {
    }
}

}  // namespace korvo::command
