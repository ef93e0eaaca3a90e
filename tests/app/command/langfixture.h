// A command-language session without an emulator: the document is not connected, so
// every command that needs the target fails at its gate, while the script interpreter,
// aliases, log files and the ungated commands work. Header-only, for the language tests.
#pragma once

#include <gtest/gtest.h>
#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "command/document.h"
#include "command/outputsink.h"
#include "command/scriptrunner.h"
#include "command/session.h"
#include "sandbox.h"
#include "textsink.h"

namespace korvo::test {

class LangTest : public testing::Test {
protected:
    LangTest() : scopedHost(host) { EXP_Init(); }

    std::string path(std::string_view name) const {
        return sandboxDirectory() + "/" + std::string(name);
    }
    std::string writeFile(std::string_view name, std::string_view text) const {
        const std::string full = path(name);
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }
    static std::string readFile(const std::string& full) {
        std::ifstream in(full, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Opens the text as a script and runs it to its end; returns what was printed.
    std::string runScript(std::string_view text, std::string_view name = "test.scr") {
        output.take();
        EXPECT_EQ(session.scripts().OpenScript(writeFile(name, text)), 1) << xdb_err;
        session.scripts().runToEnd();
        return output.take();
    }
    // Runs one line as the command entry does; returns what was printed.
    std::string run(std::string_view line) {
        output.take();
        lastResult = session.runInteractiveLine(line);
        return output.take();
    }

    platform::ScriptedHost host;
    platform::ScopedHost scopedHost;
    TextSink output;
    korvo::command::Document document;
    korvo::command::CommandSession session{document, &output};
    int32_t lastResult = 0;
};

}  // namespace korvo::test
