// The host interface: everything the engine, the link library and the command
// language need from a user interface (message boxes, questions, the progress
// dialog, the input box, message pumping). Each program installs one host; the
// console host is the default, the scripted host serves tests.
//
// Contract: all calls come from the thread that drives the engine. A host never
// throws. The installed host is not owned by the platform layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Error, Question };
enum class Answer { Ok, Cancel, Yes, No };

// The answer a host gives when nobody can be asked (no terminal, an empty
// test script). Chosen to be the safe one, not the first button:
//   Ok -> Ok; OkCancel -> Cancel (nothing is changed unasked, e.g. no firmware
//   download); YesNo -> Yes (the questions asked this way are "stop?", and an
//   unattended No would wait forever); YesNoCancel -> Cancel.
Answer defaultAnswer(Buttons buttons);
// Whether answer is one of the buttons.
bool offers(Buttons buttons, Answer answer);

namespace detail {
// text cut to at most maxBytes bytes, never inside a UTF-8 sequence.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);
}  // namespace detail

// An opaque window identity (0 = none). The GUI maps it to its widgets.
using WindowId = std::uintptr_t;

class Host {
public:
    virtual ~Host() = default;

    // Modal message box; returns the button chosen.
    virtual Answer messageBox(std::string_view caption, std::string_view text, Buttons buttons,
                              Icon icon) = 0;

    // Single-line input box; nullopt when the user cancels. The answer is cut
    // to maxLength characters.
    virtual std::optional<std::string> inputBox(std::string_view title, std::string_view prompt,
                                                std::size_t maxLength) = 0;

    // The progress dialog (one at a time). onCancel empty = no Cancel button;
    // otherwise the host calls it when the user presses Cancel, from within
    // dispatchOne(). A text "NN %" (leading spaces allowed) draws a bar.
    virtual void progressOpen(std::string_view title, std::string_view text,
                              std::function<void()> onCancel) = 0;
    virtual void progressText(std::string_view text) = 0;
    virtual void progressClose() = 0;

    // Dispatches one pending user-interface message; false when none was pending.
    virtual bool dispatchOne() = 0;

    virtual void beep() {}
    // The window that has the focus, as an owner for dialogs (0 = none).
    virtual WindowId activeWindow() { return 0; }
};

// The installed host; a console host until installHost is called.
Host& host();
// Installs host (not owned; it must outlive its installation). nullptr restores
// the default console host. Returns the previously installed host.
Host* installHost(Host* host);

// RAII installation for tests and programs.
class ScopedHost {
public:
    explicit ScopedHost(Host& h) : m_previous(installHost(&h)) {}
    ~ScopedHost() { installHost(m_previous); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    Host* m_previous;
};

}  // namespace korvo::platform
