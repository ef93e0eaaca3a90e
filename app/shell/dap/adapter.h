#pragma once
// korvo-dap's protocol side: the requests of the Debug Adapter Protocol turned into calls
// of the document and the command language, and the engine's answers and stops turned into
// responses and events.
//
// One thread drives everything: the caller hands in whole message bodies (handle) and, while
// the target runs, asks the adapter to look at the run state now and then (poll). Messages
// go out through the writer as framed bytes.
//
// Memory references: "0xADDR" names program memory (ROM words, two bytes each, low byte
// first, so that byte offsets stay whole words); "ram:0xADDR" names data memory (one byte per
// nibble, 0 to 15).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/document.h"
#include "command/outputsink.h"
#include "command/session.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace korvo::dap {

struct AdapterOptions {
    std::string q90ice;              // the emulator program started for "sim"
    int simulatorTimeoutMs = 10000;  // how long its device may take to appear
};

class Adapter : private command::UpdateListener,
                private command::OutputSink,
                private command::MessageSink {
public:
    using Writer = std::function<void(std::string_view framed)>;
    Adapter(Writer writer, AdapterOptions options);
    ~Adapter() override;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // One message body from the client. Malformed JSON and requests that cannot be served
    // get an error response; nothing here ends the program.
    void handle(std::string_view body);
    // While the target runs: one look at its run state (a stop becomes a stopped event).
    void poll();
    bool running() const { return m_running; }
    // The session is over (disconnect, terminate or quit): the caller ends.
    bool finished() const { return m_finished; }
    // The input ended or broke: the debugger is shut down and a private emulator stopped.
    void shutdown();
    // Text shown to the user as an output event (category "console").
    void output(std::string_view text, std::string_view category = "console");
    // The answer to a question a command asks: the next line of the debug console's input
    // that is still to run; nullopt (the question is cancelled) when there is none.
    std::optional<std::string> takeAnswer();

private:
    using json = nlohmann::json;
    struct Breakpoint {
        int id = 0;
        int32_t address = -1;  // -1: no address
        bool verified = false;
        std::string message;
        int32_t line = 0;
        int32_t passCount = 0;  // 0: no hit condition
        json source;            // for line breakpoints
        std::string instructionReference;
    };

    // UpdateListener, OutputSink, MessageSink
    void onUpdate(int32_t code) override;
    void write(std::string_view text) override;
    void printMessage(std::string_view text) override;

    void send(const json& message);
    void respond(const json& request, const json& body = json::object());
    void fail(const json& request, const std::string& message);
    void event(const std::string& name, const json& body = json::object());

    // Request handlers; false with a message for an error response.
    using Handler = bool (Adapter::*)(const json& request, const json& args, json& body,
                                      std::string& error);
    static const std::map<std::string, Handler, std::less<>>& handlers();
    bool onInitialize(const json&, const json&, json&, std::string&);
    bool onLaunch(const json&, const json&, json&, std::string&);
    bool onAttach(const json&, const json&, json&, std::string&);
    bool onConfigurationDone(const json&, const json&, json&, std::string&);
    bool onDisconnect(const json&, const json&, json&, std::string&);
    bool onTerminate(const json&, const json&, json&, std::string&);
    bool onThreads(const json&, const json&, json&, std::string&);
    bool onSetBreakpoints(const json&, const json&, json&, std::string&);
    bool onSetFunctionBreakpoints(const json&, const json&, json&, std::string&);
    bool onSetInstructionBreakpoints(const json&, const json&, json&, std::string&);
    bool onSetExceptionBreakpoints(const json&, const json&, json&, std::string&);
    bool onContinue(const json&, const json&, json&, std::string&);
    bool onNext(const json&, const json&, json&, std::string&);
    bool onStepIn(const json&, const json&, json&, std::string&);
    bool onStepOut(const json&, const json&, json&, std::string&);
    bool onPause(const json&, const json&, json&, std::string&);
    bool onStackTrace(const json&, const json&, json&, std::string&);
    bool onScopes(const json&, const json&, json&, std::string&);
    bool onVariables(const json&, const json&, json&, std::string&);
    bool onSetVariable(const json&, const json&, json&, std::string&);
    bool onEvaluate(const json&, const json&, json&, std::string&);
    bool onReadMemory(const json&, const json&, json&, std::string&);
    bool onWriteMemory(const json&, const json&, json&, std::string&);
    bool onDisassemble(const json&, const json&, json&, std::string&);
    bool onLoadedSources(const json&, const json&, json&, std::string&);
    bool onSource(const json&, const json&, json&, std::string&);

    bool start(const json& args, bool attach, std::string& error);
    // The message of xdb_err (or of code) as the command language shows it.
    std::string errorText(int32_t code = -1);
    bool requireStopped(std::string& error);
    bool requireStarted(std::string& error);

    // Stepping: the step ran (result of the engine call); the stopped event follows.
    void stepped(int32_t result);
    // A step request: by instruction when the client asks for it or `bySource` answers false,
    // else by source line; answered at once, the stopped event follows.
    bool stepRequest(const json& request, const json& args, json& body, std::string& error,
                     const std::function<bool()>& bySource,
                     const std::function<int32_t()>& byInstruction,
                     const std::function<int32_t()>& byLine);
    void resume();
    void reportStop(const char* reason, std::string description = {});
    void planBreakpoints();
    // A new breakpoint with its id and the pass count of its hit condition; a condition the
    // event unit cannot count leaves it unverified with the reason.
    Breakpoint newBreakpoint(const json& requested);
    // Plans every breakpoint, then answers with the states of `list`.
    json plannedBreakpoints(const std::vector<Breakpoint>& list);
    std::vector<int> breakpointsAt(int32_t address) const;
    json breakpointJson(const Breakpoint& bp) const;
    json sourceJson(const std::string& name) const;
    std::optional<std::string> sourceNameFor(const std::string& path) const;

    Writer m_writer;
    AdapterOptions m_options;
    int m_seq = 1;
    bool m_running = false;
    bool m_finished = false;
    bool m_started = false;
    bool m_attached = false;
    bool m_stopOnEntry = false;
    bool m_linesStartAt1 = true;
    bool m_invalidatedEvents = false;
    bool m_pauseRequested = false;

    std::unique_ptr<command::Document> m_document;
    std::unique_ptr<command::CommandSession> m_session;
    std::unique_ptr<shell::StartupQuestions> m_questions;
    std::unique_ptr<shell::Startup> m_startup;
    std::unique_ptr<shell::Simulator> m_simulator;

    std::string* m_capture = nullptr;  // output and messages go here while set
    std::vector<int32_t> m_updates;    // update codes seen during a REPL line
    std::deque<std::string> m_replLines;  // the debug console's input still to run

    int m_nextBreakpointId = 1;
    std::map<std::string, std::vector<Breakpoint>> m_sourceBreakpoints;  // by source name
    std::vector<Breakpoint> m_functionBreakpoints;
    std::vector<Breakpoint> m_instructionBreakpoints;
    int32_t m_hitBreakAddress = -1;  // the one breakpoint that runs on the pass counter
    int32_t m_hitBreakPasses = 0;
};

}  // namespace korvo::dap
