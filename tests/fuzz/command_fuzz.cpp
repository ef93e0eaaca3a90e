// libFuzzer target of the command language without an emulator: the first byte chooses
// between one command line (tokeniser, alias lookup, dispatch, the handlers up to their
// gate) and a script file run step by step (the interpreter's block structure, loop
// records and nesting). Lines naming commands that wait, change the directory, write
// files or end the program are dropped, so every input ends quickly and leaves nothing
// behind. KORVO_FUZZ_MODE (line or script) pins the mode for a run.
#include "command/document.h"
#include "command/outputsink.h"
#include "command/scriptrunner.h"
#include "command/session.h"

#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

class NullSink : public korvo::command::OutputSink {
public:
    void write(std::string_view) override {}
};

bool harmless(std::string_view line) {
    std::string lower(line);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    constexpr std::array<std::string_view, 7> kRefused{"sleep",  "logon", "cd",  "quit",
                                                       "upload", "pause", "wait"};
    return std::none_of(kRefused.begin(), kRefused.end(), [&lower](std::string_view word) {
        return lower.find(word) != std::string::npos;
    });
}

std::string filtered(std::string_view text) {
    std::string result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (harmless(line)) {
            result.append(line);
            result.push_back('\n');
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

const std::string& workDirectory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/korvo-command-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        const std::string base(made);
        // Settings, device files and locks stay in the private directory: the fuzzer
        // must never reach an emulator or the settings of anyone else.
        setenv("KORVO_INI", (base + "/korvo.ini").c_str(), 1);
        setenv("KORVO_USB_DIR", (base + "/usb").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
        setenv("XDG_CONFIG_HOME", base.c_str(), 1);
        if (chdir(made) != 0) std::abort();
        return base;
    }();
    return dir;
}

// KORVO_FUZZ_MODE=line or =script pins the mode, so that each can be run on its own;
// otherwise the first byte chooses.
int pinnedMode() {
    static const int mode = [] {
        const char* value = std::getenv("KORVO_FUZZ_MODE");
        if (value == nullptr) return -1;
        const std::string_view name(value);
        return name == "line" ? 0 : name == "script" ? 1 : -1;
    }();
    return mode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = workDirectory();
    if (size == 0) return 0;
    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost scoped(host);
    NullSink sink;
    korvo::command::Document document;
    korvo::command::CommandSession session(document, &sink);
    EXP_Init();
    // Failures are shown as the command entry and the script window show them, so the
    // error display formats every number and text the handlers leave behind.
    document.SetScriptMode(true);

    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int mode = pinnedMode() >= 0 ? pinnedMode() : data[0] & 1;
    if (mode == 0) {
        // One command line, possibly preceded by alias definitions on earlier lines.
        std::string lines = filtered(text);
        std::string_view rest(lines);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            session.runInteractiveLine(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return 0;
    }

    const std::string script = dir + "/fuzz.scr";
    std::ofstream(script, std::ios::binary) << filtered(text);
    auto& scripts = session.scripts();
    if (scripts.OpenScript(script) == 0) return 0;
    for (int step = 0; step < 500 && scripts.isOpen(); ++step) {
        if (scripts.StepScript() != 0) continue;
        if (xdb_err == korvo::command::kErrScriptEof) {
            scripts.CloseScript();
        } else {
            document.ShowError();
        }
    }
    return 0;
}
