// libFuzzer target of the command language without an emulator: the first byte chooses
// between one command line (tokeniser, alias lookup, dispatch, the handlers up to their
// gate) and a script file run step by step (the interpreter's block structure, loop
// records and nesting). Lines naming commands that wait, change the directory, write
// files or end the program are dropped, so every input ends quickly and leaves nothing
// behind.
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
        setenv("KORVO_INI", (std::string(made) + "/korvo.ini").c_str(), 1);
        if (chdir(made) != 0) std::abort();
        return std::string(made);
    }();
    return dir;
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

    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        // One command line, possibly preceded by alias definitions on earlier lines.
        std::string lines = filtered(text);
        std::string_view rest(lines);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            std::string line(rest.substr(0, end));
            session.ExecuteCommandLine(line.data());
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
        if (scripts.StepScript() == 0 && xdb_err == korvo::command::kErrScriptEof) {
            scripts.CloseScript();
        }
    }
    return 0;
}
