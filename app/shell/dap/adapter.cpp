/*
 * Speaks the Debug Adapter Protocol over JSON messages. handle parses each message and dispatches
 * it by its command through a static table to an on* handler, which either fills a response body
 * or responds itself; send stamps every outgoing message with the next sequence number and gives
 * the text to the writer. launch and attach build a Document, a CommandSession and a Startup,
 * optionally on a private q90ice. The adapter is the session's output, the document's message sink
 * and one of its views, and m_capture can divert printed text into a string. Breakpoints live in
 * three lists that are planted anew into the engine's table after every set request; resume starts
 * a run and poll later turns its end into a stopped event.
 */
#include "adapter.h"

#include <korvo/platform/settings.h>
#include <korvo/platform/system.h>
#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

namespace korvo::dap {

namespace {

using json = nlohmann::json;

// The one thread this adapter reports: every threads response and every stopped or continued event
// uses this id.
constexpr int kThreadId = 1;
// The scope ids double as variablesReference values that onVariables and onSetVariable tell apart;
// 0 is what variables without children carry.
constexpr int kScopeRegisters = 1;
constexpr int kScopeRam = 2;
constexpr int kScopeBits = 3;
// Lines looked at after a line without code for the next one that has some.
constexpr int32_t kLineSearch = 100;
// Addresses looked at below the PC for the label that names its routine.
constexpr int32_t kLabelSearch = 0x800;
// The largest count a readMemory request may ask for; larger counts are clamped to this and
// negative ones to 0.
constexpr int32_t kMaxReadBytes = 0x10000;

// The start-up's questions without anybody to ask: the MCU named by the launch (or the
// first listed), the preselected clock.
class UnattendedQuestions : public shell::StartupQuestions {
public:
    // An empty list yields nullopt; otherwise the start-up's preselected index is taken as the
    // answer, so no question ever waits for a person.
    std::optional<std::size_t> chooseMcu(std::span<const std::string> mcus,
                                         std::size_t preselected) override {
        return mcus.empty() ? std::nullopt : std::optional<std::size_t>(preselected);
    }
    std::optional<std::size_t> chooseClock(std::span<const std::string> clocks,
                                           std::size_t preselected) override {
        return clocks.empty() ? std::nullopt : std::optional<std::size_t>(preselected);
    }
};

// The value is used only when the key exists and holds a string; a missing key or a number or
// object there gives the fallback.
std::string stringArg(const json& args, const char* key, std::string fallback = {}) {
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Like stringArg: only a JSON boolean counts, so "true" written as a string falls back to the
// default.
bool boolArg(const json& args, const char* key, bool fallback) {
    const auto it = args.find(key);
    return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Only a JSON integer counts: 2.5 or "2" is treated as absent, and callers then take their
// value_or default.
std::optional<int64_t> intArg(const json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

// Always "0x", upper-case digits, padded to at least digits places but never cut: hex(0x3A, 4)
// gives "0x003A", hex(0x12345, 4) gives "0x12345". Sixteen chars hold "0x", eight digits and the
// terminator.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The width of program addresses in hex digits, as the MCU information gives it; a value outside
// 1..8 falls back to 4, as the console's stop report does.
int romDigits() {
    const int32_t d = LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS);
    return d > 0 && d <= 8 ? d : 4;
}

// The last address of program memory and of data memory; onVariables treats a negative data-memory
// end as having no MCU data.
int32_t romLast() { return LOAD_Get_McuInfo(MCU_INFO_ROM_LAST); }
int32_t ramLast() { return LOAD_Get_McuInfo(MCU_INFO_RAM_LAST); }

// Standard base64: three bytes become four characters and a short tail is padded with '='.
// Example: the byte 0x4D gives v = 0x4D0000, digits 19 and 16, so "TQ==".
std::string base64Encode(const std::vector<uint8_t>& data) {
    static const char* const kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// Gathers six bits per character and emits a byte whenever eight are collected; padding and line
// breaks are skipped, while any other character fails the whole decode. Example: "TQ==" gives bits
// 19 then 16, count 12, so one byte (1232 >> 4) & 0xFF = 0x4D; the four bits left over are
// dropped.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=' || c == '\n' || c == '\r') continue;
        else return std::nullopt;
        // Only the low count bits are still unread; anything shifted out of the 32-bit word was
        // emitted earlier, since count stays below 14.
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        // A byte is taken from the top of the unread bits, leaving count - 8 bits for the next
        // one.
        if (count >= 8) {
            count -= 8;
            out.push_back(uint8_t((bits >> count) & 0xFF));
        }
    }
    return out;
}

// A parsed memory reference: ram picks data memory, where one address holds one nibble, else
// program memory, where one address holds one 16-bit word; address counts those units.
struct MemoryReference {
    bool ram = false;
    int64_t address = 0;
};

// "0xADDR" (program memory) or "ram:0xADDR" (data memory); plain numbers are hexadecimal.
std::optional<MemoryReference> parseReference(std::string_view text) {
    // Without a prefix the reference means program memory.
    MemoryReference ref;
    // "ram:" and "rom:" are matched only at the start; "rom:" is accepted and just dropped, so
    // "rom:0x10" and "0x10" are the same.
    if (text.rfind("ram:", 0) == 0) {
        ref.ram = true;
        text.remove_prefix(4);
    } else if (text.rfind("rom:", 0) == 0) {
        text.remove_prefix(4);
    }
    // The 0x is optional: "ram:1F" and "ram:0x1F" both give data address 31.
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.remove_prefix(2);
    // At most eight hex digits keeps the value within 32 bits; an empty rest, as in "ram:" alone,
    // is no reference.
    if (text.empty() || text.size() > 8) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        // Any character that is not a hex digit rejects the whole reference; there is no partial
        // parse.
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
    }
    ref.address = value;
    return ref;
}

// A hit condition the pass counter can count: "N" or "== N" with N from 1 to 65535.
std::optional<int32_t> parseHitCondition(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Leading blanks and one "==" are skipped, so "3", "==3" and " == 3 " all give 3, while ">= 3"
    // fails at the digit check.
    if (text.rfind("==", 0) == 0) text.remove_prefix(2);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Five digits at most keeps the value below 100000 before the range check, so it cannot
    // overflow int32.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // 0 and 65536..99999 are refused; newBreakpoint then gives the breakpoint an explaining
    // message instead of a pass count.
    if (value < 1 || value > 0xFFFF) return std::nullopt;
    return value;
}

// Lowers ASCII letters only; used to compare source names without regard to case and to key the
// source breakpoint map.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Splits at '/', '\\' and ':', so names in either path style work: "C:\\src\\main.asm" gives
// "main.asm"; a name without any of them comes back whole.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// weakly_canonical resolves as much of the path as exists; on an error the path comes back as it
// was, so comparisons fall back to plain text.
std::string canonicalPath(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// The label naming the routine that holds address: the nearest label at or below it.
std::string routineName(int32_t address) {
    // Walks down from address at most kLabelSearch (0x800) addresses and not below 0. Example: a
    // label START at 0x100 and address 0x105 give "START+5", the offset in decimal; with no label
    // in reach the hex address is returned.
    for (int32_t a = address, n = 0; a >= 0 && n < kLabelSearch; --a, ++n) {
        if (const char* label = LOAD_AddrToLab(a)) {
            // A label exactly at the address is returned without an offset.
            if (a == address) return label;
            return std::string(label) + "+" + std::to_string(address - a);
        }
    }
    return hex(uint32_t(address), romDigits());
}

// The line at address, else the nearest line starting below it (an instruction step may
// stop inside a line's words).
bool lineAt(int32_t address, int32_t& line, const char*& file) {
    // xdb_err is saved and put back, so the failed lookups of this search never replace the
    // engine's last error that a caller may still report.
    const int32_t saved = xdb_err;
    // The address itself and at most three addresses below it are tried; the first that maps to a
    // line with a file wins.
    for (int32_t a = address, n = 0; a >= 0 && n < 4; --a, ++n) {
        if (LOAD_AddrToLine(a, &line, &file) == 1 && file) {
            xdb_err = saved;
            return true;
        }
    }
    xdb_err = saved;
    return false;
}

}  // namespace

// Nothing talks to a target yet: launch or attach builds the document, session and start-up.
Adapter::Adapter(Writer writer, AdapterOptions options)
    : m_writer(std::move(writer)), m_options(std::move(options)) {}

// shutdown stops a launched, running target and ends the start-up and any private emulator, so
// dropping the adapter leaves no emulator behind.
Adapter::~Adapter() {
    shutdown();
}

// --- output -------------------------------------------------------------------------------

void Adapter::send(const json& message) {
    // The message is copied so that seq can be set; responses and events share one counter that
    // rises by one per message sent.
    json m = message;
    m["seq"] = m_seq++;
    // Text from files and the target need not be UTF-8: replace what is not.
    m_writer(m.dump(-1, ' ', false, json::error_handler_t::replace));
}

// request_seq falls back to 0 when the request has no seq. An empty body, as an empty object, is
// left out of the response altogether.
void Adapter::respond(const json& request, const json& body) {
    json r = {{"type", "response"},
              {"request_seq", request.value("seq", 0)},
              {"success", true},
              {"command", request.value("command", "")}};
    if (!body.empty()) r["body"] = body;
    send(r);
}

// The request may be any JSON here, even the empty object handle passes for an unparsable message,
// so each field is checked before use. The text goes both into message and into the error's
// format, with showUser off.
void Adapter::fail(const json& request, const std::string& message) {
    json r = {{"type", "response"},
              {"request_seq", request.is_object() && request.contains("seq") &&
                                      request["seq"].is_number_integer()
                                  ? request["seq"].get<int64_t>()
                                  : 0},
              {"success", false},
              {"command", request.is_object() && request.contains("command") &&
                                  request["command"].is_string()
                              ? request["command"].get<std::string>()
                              : std::string()},
              {"message", message},
              {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", false}}}}}};
    send(r);
}

// As with respond, an empty body is not sent.
void Adapter::event(const std::string& name, const json& body) {
    json e = {{"type", "event"}, {"event", name}};
    if (!body.empty()) e["body"] = body;
    send(e);
}

// Empty text sends no event, so captured output that stayed empty costs nothing.
void Adapter::output(std::string_view text, std::string_view category) {
    if (text.empty()) return;
    event("output", {{"category", category}, {"output", std::string(text)}});
}

// The session's output view. While m_capture is set the text goes into that string instead of out
// as an output event.
void Adapter::write(std::string_view text) {
    // The command language's prompt after a script line means nothing here.
    if (text == ">") return;
    if (m_capture) {
        m_capture->append(text);
        return;
    }
    output(text);
}

// The document's message sink: a missing final newline is added so that consecutive messages do
// not run together on one output line.
void Adapter::printMessage(std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    write(line);
}

// Answers a question asked by a command during a repl evaluate with the next queued line; the line
// is removed so the repl loop does not also run it as a command, and nullopt means no line is
// left.
std::optional<std::string> Adapter::takeAnswer() {
    if (m_replLines.empty()) return std::nullopt;
    std::string line = m_replLines.front();
    m_replLines.pop_front();
    // The answer shows after the question, as typed at a console.
    write(line + "\n");
    return line;
}

// Every broadcast code is recorded; resume and the repl evaluate clear the list first, so it holds
// what happened since then.
void Adapter::onUpdate(int32_t code) {
    m_updates.push_back(code);
}

// A negative code means the engine's current xdb_err. The message is made by letting the document
// show it while the capture collects the printout; trailing newlines and prompts are cut, and
// "ERROR n" is the fallback, which is also what comes back while no document exists.
std::string Adapter::errorText(int32_t code) {
    if (code < 0) code = xdb_err;
    std::string text;
    // exchange keeps an outer capture, such as the one start sets around the start-up, and puts it
    // back afterwards instead of losing it.
    std::string* previous = std::exchange(m_capture, &text);
    if (m_document) {
        const bool scriptMode = m_document->scriptMode();
        // Script mode makes the document print the error as text, which the capture collects; the
        // caller's mode is restored afterwards.
        m_document->SetScriptMode(true);
        m_document->ShowErrorCode(code);
        m_document->SetScriptMode(scriptMode);
    }
    m_capture = previous;
    while (!text.empty() && (text.back() == '\n' || text.back() == '>')) text.pop_back();
    if (text.empty()) text = "ERROR " + std::to_string(code);
    return text;
}

// --- dispatch -------------------------------------------------------------------------------

const std::map<std::string, Adapter::Handler, std::less<>>& Adapter::handlers() {
    // Built once on first use. Each handler returns false with an error text to fail the request;
    // a handler that must answer before it sends events responds itself and sets the body to null.
    static const std::map<std::string, Handler, std::less<>> table = {
        {"initialize", &Adapter::onInitialize},
        {"launch", &Adapter::onLaunch},
        {"attach", &Adapter::onAttach},
        {"configurationDone", &Adapter::onConfigurationDone},
        {"disconnect", &Adapter::onDisconnect},
        {"terminate", &Adapter::onTerminate},
        {"threads", &Adapter::onThreads},
        {"setBreakpoints", &Adapter::onSetBreakpoints},
        {"setFunctionBreakpoints", &Adapter::onSetFunctionBreakpoints},
        {"setInstructionBreakpoints", &Adapter::onSetInstructionBreakpoints},
        {"setExceptionBreakpoints", &Adapter::onSetExceptionBreakpoints},
        {"continue", &Adapter::onContinue},
        {"next", &Adapter::onNext},
        {"stepIn", &Adapter::onStepIn},
        {"stepOut", &Adapter::onStepOut},
        {"pause", &Adapter::onPause},
        {"stackTrace", &Adapter::onStackTrace},
        {"scopes", &Adapter::onScopes},
        {"variables", &Adapter::onVariables},
        {"setVariable", &Adapter::onSetVariable},
        {"evaluate", &Adapter::onEvaluate},
        {"readMemory", &Adapter::onReadMemory},
        {"writeMemory", &Adapter::onWriteMemory},
        {"disassemble", &Adapter::onDisassemble},
        {"loadedSources", &Adapter::onLoadedSources},
        {"source", &Adapter::onSource},
    };
    return table;
}

void Adapter::handle(std::string_view body) {
    // Parsing with exceptions off: bad JSON comes back as a discarded value instead of throwing.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        fail(json::object(), "malformed message: not a JSON object");
        return;
    }
    const auto type = message.find("type");
    const auto command = message.find("command");
    // Events and responses from the client, and messages without a type, are dropped without a
    // reply.
    if (type == message.end() || !type->is_string() || *type != "request") return;
    if (command == message.end() || !command->is_string()) {
        fail(message, "malformed request: no command");
        return;
    }
    const std::string name = command->get<std::string>();
    const auto& table = handlers();
    const auto it = table.find(name);
    if (it == table.end()) {
        fail(message, "unknown request: " + name);
        return;
    }
    const auto argsIt = message.find("arguments");
    // A missing or non-object arguments becomes an empty object, so handlers can look keys up
    // without checking.
    const json args = argsIt != message.end() && argsIt->is_object() ? *argsIt : json::object();
    // Requests that need a stopped target say so themselves; the rest may run at any time.
    json responseBody = json::object();
    std::string error;
    bool ok = false;
    try {
        // Calls the chosen member handler on this adapter.
        ok = (this->*(it->second))(message, args, responseBody, error);
    } catch (const std::exception& e) {
        // A wrongly typed argument (a string where a number belongs).
        ok = false;
        error = std::string("invalid arguments: ") + e.what();
    }
    if (!ok) {
        fail(message, error.empty() ? "request failed" : error);
        return;
    }
    // Null body: the handler has already sent its response, usually because an event must follow
    // it, as initialized follows launch.
    if (responseBody.is_null()) return;  // the handler has responded itself
    respond(message, responseBody);
}

// Started means launch or attach got through start; shutdown clears it again.
bool Adapter::requireStarted(std::string& error) {
    if (m_started) return true;
    error = "no program is being debugged (launch or attach first)";
    return false;
}

// Also requires a started session; m_running is set by resume and by a repl command that starts a
// run, and cleared by reportStop.
bool Adapter::requireStopped(std::string& error) {
    if (!requireStarted(error)) return false;
    if (!m_running) return true;
    error = "the target is running (pause it first)";
    return false;
}

// --- session ----------------------------------------------------------------------------------

bool Adapter::onInitialize(const json&, const json& args, json& body, std::string&) {
    // Lines are kept 1-based inside; for a client counting from 0 they are lowered by one going
    // out and raised by one coming in.
    m_linesStartAt1 = boolArg(args, "linesStartAt1", true);
    // invalidated events are sent only when the client says it understands them.
    m_invalidatedEvents = boolArg(args, "supportsInvalidatedEvent", false);
    // Hit conditions are offered because the pass counter can count them; plain conditions and log
    // points are not.
    body = {
        {"supportsConfigurationDoneRequest", true},
        {"supportsFunctionBreakpoints", true},
        {"supportsConditionalBreakpoints", false},
        {"supportsHitConditionalBreakpoints", true},
        {"supportsEvaluateForHovers", true},
        {"supportsSetVariable", true},
        {"supportsStepBack", false},
        {"supportsRestartRequest", false},
        {"supportsGotoTargetsRequest", false},
        {"supportsStepInTargetsRequest", false},
        {"supportsCompletionsRequest", false},
        {"supportsModulesRequest", false},
        {"supportsExceptionInfoRequest", false},
        {"supportsLoadedSourcesRequest", true},
        {"supportsLogPoints", false},
        {"supportsTerminateRequest", true},
        {"supportTerminateDebuggee", true},
        {"supportsReadMemoryRequest", true},
        {"supportsWriteMemoryRequest", true},
        {"supportsDisassembleRequest", true},
        {"supportsInstructionBreakpoints", true},
        {"supportsSteppingGranularity", true},
        {"supportsValueFormattingOptions", false},
        {"supportsDataBreakpoints", false},
        {"exceptionBreakpointFilters", json::array()},
    };
    return true;
}

// Shared by launch and attach. The order matters: resolve the program against cwd, choose the
// interface, build document, session and start-up, start, widen the source search path, load the
// file, and reset only for a launch.
bool Adapter::start(const json& args, bool attach, std::string& error) {
    if (m_started) {
        error = "a program is already being debugged";
        return false;
    }
    const std::string cwd = stringArg(args, "cwd");
    std::string program = stringArg(args, "program");
    // attach may name no program; then no symbols are loaded.
    if (!attach && program.empty()) {
        error = "launch needs \"program\" (the hex file)";
        return false;
    }
    // A relative program is taken relative to the launch's cwd: cwd "/w" and "out/app.hex" give
    // "/w/out/app.hex".
    if (!program.empty() && !cwd.empty() && std::filesystem::path(program).is_relative())
        program = (std::filesystem::path(cwd) / program).string();
    // A launch runs on a private emulator unless it says sim false; attach never starts one.
    const bool sim = !attach && boolArg(args, "sim", true);
    const std::string serial = stringArg(args, "serial");
    std::string mcu = stringArg(args, "mcu");

    shell::StartupOptions startup;
    startup.honourHide = false;
    if (sim) {
        // The MCU comes from the launch, else INIT/MCU of the settings, else the first of the
        // debugger information file, the same order the console uses.
        if (mcu.empty()) mcu = platform::settings().getString("INIT", "MCU", "");
        if (mcu.empty()) {
            const shell::DebuggerInfo info =
                shell::findDebuggerInfo(platform::dataDirectories(), std::nullopt);
            if (!info.mcus.empty()) mcu = info.mcus.front();
        }
        if (mcu.empty()) {
            error = "no MCU for the simulator (no debugger information file)";
            return false;
        }
        // Leftovers of earlier emulator runs are cleared before a new one starts.
        shell::removeSimulatorLeftovers();
        std::string why;
        m_simulator =
            shell::Simulator::start(m_options.q90ice, mcu, m_options.simulatorTimeoutMs, why);
        if (!m_simulator) {
            error = "cannot start the simulator: " + why;
            return false;
        }
        // With the handlers set, a SIGTERM, SIGHUP or SIGQUIT sent to the adapter still ends the
        // emulator and removes its device directory.
        shell::stopSimulatorOnSignals(m_simulator->pid(), m_simulator->deviceDirectory());
        startup.interfaceOverride =
            shell::InterfaceArguments{IN1_KIND_USB, m_simulator->serial(), 1};
    } else if (!serial.empty()) {
        // Without the emulator a given serial picks that USB device; with neither, the settings
        // decide.
        startup.interfaceOverride = shell::InterfaceArguments{IN1_KIND_USB, serial, 1};
    }
    startup.mcuWithoutAsking = mcu;

    m_document = std::make_unique<command::Document>();
    // Printed text, error messages and update codes of the new session all come back to this
    // adapter through write, printMessage and onUpdate.
    command::OutputSink* const sink = this;
    m_session = std::make_unique<command::CommandSession>(*m_document, sink);
    m_document->setMessageSink(this);
    m_document->addView(this);
    m_questions = std::make_unique<UnattendedQuestions>();
    m_startup = std::make_unique<shell::Startup>(*m_document, *m_session, *m_questions);
    // Script mode makes the start-up's errors print as text, which the capture below collects.
    m_document->SetScriptMode(true);

    std::string messages;
    // The start-up's printout is held back: on success it goes out as output, on failure it
    // becomes the error text.
    m_capture = &messages;
    const shell::StartupStatus status = m_startup->start(startup);
    m_capture = nullptr;
    if (status != shell::StartupStatus::Ready) {
        while (!messages.empty() && messages.back() == '\n') messages.pop_back();
        error = "cannot start the debugger" + (messages.empty() ? "" : ": " + messages);
        // shutdown tears down what was built and marks the adapter finished; a failed start is
        // left unfinished instead.
        shutdown();
        m_finished = false;
        return false;
    }
    output(messages);
    m_started = true;

    // Sources are looked for where the launch says, beside the program, then as set up.
    std::string path;
    // Example of the joined search path: cwd "/w", program "/w/out/app.hex" and a configured
    // "/src" give "/w;/w/out;/src".
    const char* configured = nullptr;
    if (LOAD_GetSearchPath(&configured) == 1 && configured) path = configured;
    std::string extra;
    if (!cwd.empty()) extra = cwd;
    if (!program.empty()) {
        const std::string dir = std::filesystem::path(program).parent_path().string();
        if (!dir.empty()) extra += (extra.empty() ? "" : ";") + dir;
    }
    if (!extra.empty()) {
        // The launch's directories come before the configured path, so their sources are found
        // first; if the engine refuses the joined path the configured one is set again.
        const std::string joined = extra + (path.empty() ? "" : ";" + path);
        // A directory with a blank in it cannot be a search entry: it is left out.
        if (LOAD_SetSearchPath(joined.c_str()) != 1) LOAD_SetSearchPath(path.c_str());
    }

    if (!program.empty()) {
        int32_t warning = 0;
        std::string loadMessages;
        m_capture = &loadMessages;
        // attach loads only the symbols and keeps the program the target holds; launch loads both.
        // The warning value is not used.
        const int32_t loaded = m_document->LoadFile(
            program.c_str(), attach ? LOAD_FILE_SYMBOLS : LOAD_FILE_PROGRAM_AND_SYMBOLS, &warning);
        m_capture = nullptr;
        // Only a zero result counts as a failed load; the engine's error text is added to the
        // reason.
        if (!loaded) {
            error = "cannot load " + program + ": " + errorText();
            return false;
        }
        output(loadMessages);
    }
    // A launch starts from reset; an attach leaves the target where it was found.
    if (!attach && m_document->Reset() != 1) {
        error = "cannot reset the target: " + errorText();
        return false;
    }
    return true;
}

bool Adapter::onLaunch(const json& request, const json& args, json& body, std::string& error) {
    // Read before start, since configurationDone decides from it whether the program runs at once.
    m_stopOnEntry = boolArg(args, "stopOnEntry", false);
    if (!start(args, false, error)) return false;
    // The response goes out before initialized, after which the client sends its breakpoints and
    // then configurationDone.
    respond(request);
    body = nullptr;
    event("initialized");
    return true;
}

bool Adapter::onAttach(const json& request, const json& args, json& body, std::string& error) {
    // An attach stops on entry unless configurationDone finds the target running.
    m_attached = true;
    m_stopOnEntry = true;
    if (!start(args, true, error)) return false;
    respond(request);
    body = nullptr;
    event("initialized");
    return true;
}

// Comes after the client has set its breakpoints, so the first run already has them planted.
// Attach asks the run state: running means poll reports the stop later, stopped means an entry
// stop now. A launch stops on entry when asked, else resumes.
bool Adapter::onConfigurationDone(const json& request, const json&, json& body,
                                  std::string& error) {
    if (!requireStarted(error)) return false;
    respond(request);
    body = nullptr;
    int32_t state = KORVO_STOPPED;
    if (m_attached) {
        // The result is not checked; if the ask fails, state stays KORVO_STOPPED and an entry stop
        // is reported.
        m_document->CheckRun(&state, 1);
        if (state == KORVO_RUNNING) {
            m_running = true;
            return true;
        }
        reportStop("entry");
        return true;
    }
    if (m_stopOnEntry) {
        reportStop("entry");
        return true;
    }
    resume();
    return true;
}

// Only a launched target is stopped; an attached one runs on. The start-up ends before the
// emulator is killed, views are removed before the document goes, and the parts are freed with the
// start-up first and the document last, since each earlier part uses the later ones. A second call
// finds nothing to do.
void Adapter::shutdown() {
    if (m_startup) {
        if (m_running && m_document && !m_attached) m_document->Stop();
        m_running = false;
        m_startup->shutdown();
    }
    if (m_simulator) {
        m_simulator->stop();
        shell::stopSimulatorOnSignals(-1, {});
        m_simulator.reset();
    }
    if (m_document) m_document->removeView(this);
    m_startup.reset();
    m_session.reset();
    m_questions.reset();
    m_document.reset();
    m_started = false;
    m_finished = true;
}

bool Adapter::onDisconnect(const json& request, const json& args, json& body, std::string&) {
    // A private emulator always ends with the session; an attached one runs on unless asked.
    const bool terminate = boolArg(args, "terminateDebuggee", !m_attached);
    // m_started is checked first because without a started session there is no document to stop.
    if (m_started && m_running && terminate) m_document->Stop();
    m_running = false;
    shutdown();
    respond(request);
    body = nullptr;
    return true;
}

bool Adapter::onTerminate(const json& request, const json&, json& body, std::string&) {
    // terminate stops a running target even after an attach, then ends everything and announces
    // terminated after the response.
    if (m_started && m_running) m_document->Stop();
    m_running = false;
    shutdown();
    respond(request);
    event("terminated");
    body = nullptr;
    return true;
}

bool Adapter::onThreads(const json&, const json&, json& body, std::string&) {
    // The MCU runs one thread of control, so one fixed thread is listed.
    body = {{"threads", json::array({{{"id", kThreadId}, {"name", "Q90"}}})}};
    return true;
}

// --- breakpoints ----------------------------------------------------------------------------

std::optional<std::string> Adapter::sourceNameFor(const std::string& path) const {
    // Maps a client's path to the engine's name for that source: a name whose full path resolves
    // to the same file wins at once, else the first whose file name matches without regard to
    // case. Example: "/home/u/MAIN.ASM" finds "main.asm" by name when its full path is not on the
    // search path; nullopt when nothing matches.
    const std::string wanted = canonicalPath(path);
    std::optional<std::string> byName;
    for (const char* name = LOAD_GetSRCname(LOAD_SRC_FIRST); name;
         name = LOAD_GetSRCname(LOAD_SRC_NEXT)) {
        const std::string source = name;
        const int32_t saved = xdb_err;
        const char* full = LOAD_GetFullPath(source.c_str());
        xdb_err = saved;
        if (full && canonicalPath(full) == wanted) return source;
        if (!byName && lowerCase(baseName(source)) == lowerCase(baseName(path))) byName = source;
    }
    return byName;
}

// The name shown is the base name. A path is given only when the engine finds the file on the
// search path; otherwise the source is shown de-emphasized with the reason, and the client cannot
// open it, since the source request is refused.
json Adapter::sourceJson(const std::string& name) const {
    json source = {{"name", baseName(name)}};
    const int32_t saved = xdb_err;
    const char* full = LOAD_GetFullPath(name.c_str());
    xdb_err = saved;
    if (full) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(full, ec);
        source["path"] = ec ? std::string(full) : absolute.lexically_normal().string();
    } else {
        source["presentationHint"] = "deemphasize";
        source["origin"] = "not found on the source search path";
    }
    return source;
}

// The line is converted for a client counting from 0; source and instructionReference appear only
// when known, so an instruction breakpoint has no source.
json Adapter::breakpointJson(const Breakpoint& bp) const {
    json j = {{"id", bp.id}, {"verified", bp.verified}};
    if (!bp.message.empty()) j["message"] = bp.message;
    if (bp.line > 0) j["line"] = m_linesStartAt1 ? bp.line : bp.line - 1;
    if (!bp.source.is_null()) j["source"] = bp.source;
    if (bp.address >= 0) j["instructionReference"] = hex(uint32_t(bp.address), romDigits());
    return j;
}

// Collects the ids of verified breakpoints at address from all three lists; a source line and a
// label at one address give two ids.
std::vector<int> Adapter::breakpointsAt(int32_t address) const {
    std::vector<int> ids;
    const auto add = [&](const std::vector<Breakpoint>& list) {
        for (const Breakpoint& bp : list)
            if (bp.verified && bp.address == address) ids.push_back(bp.id);
    };
    for (const auto& [name, list] : m_sourceBreakpoints) add(list);
    add(m_functionBreakpoints);
    add(m_instructionBreakpoints);
    return ids;
}

// Plants every breakpoint that has an address into the engine's table of software breakpoints
// (eight at most); a hit condition runs on the pass counter of the go's temporary break, which
// serves one breakpoint, and only while no other breakpoint needs the break events.
void Adapter::planBreakpoints() {
    // Pointers into the lists stay valid here because no list grows or shrinks while the plan is
    // made.
    std::vector<Breakpoint*> all;
    for (auto& [name, list] : m_sourceBreakpoints)
        for (Breakpoint& bp : list) all.push_back(&bp);
    for (Breakpoint& bp : m_functionBreakpoints) all.push_back(&bp);
    for (Breakpoint& bp : m_instructionBreakpoints) all.push_back(&bp);
    std::vector<Breakpoint*> placed;
    for (Breakpoint* bp : all)
        if (bp->address >= 0) placed.push_back(bp);

    // The hit break is cleared on every plan, so it exists only while a hit-count breakpoint is
    // the one placed breakpoint.
    m_hitBreakAddress = -1;
    m_hitBreakPasses = 0;
    const int32_t saved = xdb_err;
    // The engine's table is cleared and rebuilt from the lists on every plan, so it always matches
    // them; a breakpoint removed by the client is gone here too.
    m_document->AllResetBP();
    std::set<int32_t> planted;
    for (Breakpoint* bp : placed) {
        if (bp->passCount > 0) {
            // Only breakpoints with an address count. Example: one hit-count breakpoint and one
            // plain one make the hit-count one unverified with the message, while the plain one is
            // planted.
            if (placed.size() == 1) {
                m_hitBreakAddress = bp->address;
                m_hitBreakPasses = bp->passCount;
                bp->verified = true;
                bp->message.clear();
            } else {
                bp->verified = false;
                bp->message =
                    "A hit count runs on the emulator's pass counter, which serves a single "
                    "breakpoint: remove the other breakpoints to use it.";
            }
            // A hit-count breakpoint is never planted: the go's temporary break with its pass
            // counter stops there instead (see resume).
            continue;
        }
        // Two breakpoints at one address share one table entry and are both verified. A failing
        // SetBP, as when the table's eight places are full, makes the breakpoint unverified with
        // the engine's error text.
        if (planted.count(bp->address) || m_document->SetBP(bp->address) == 1) {
            planted.insert(bp->address);
            bp->verified = true;
            bp->message.clear();
        } else {
            bp->verified = false;
            bp->message = errorText();
        }
    }
    // SetBP and errorText leave their errors in xdb_err; the caller's value is put back.
    xdb_err = saved;
}

// Every breakpoint gets a fresh id, also when a set request repeats an old one. An unusable hit
// condition leaves a message, which keeps the breakpoint from being placed.
Adapter::Breakpoint Adapter::newBreakpoint(const json& requested) {
    Breakpoint bp;
    bp.id = m_nextBreakpointId++;
    const std::string hit = stringArg(requested, "hitCondition");
    if (!hit.empty()) {
        if (const auto passes = parseHitCondition(hit)) {
            bp.passCount = *passes;
        } else {
            bp.message = "The emulator counts passes from 1 to 65535: write the hit condition "
                         "as N or == N.";
        }
    }
    return bp;
}

// All lists are planned together because they share one engine table, but only the list the
// request concerns is reported back.
json Adapter::plannedBreakpoints(const std::vector<Breakpoint>& list) {
    planBreakpoints();
    json out = json::array();
    for (const Breakpoint& bp : list) out.push_back(breakpointJson(bp));
    return {{"breakpoints", out}};
}

// Replaces every breakpoint of one source file; an empty list removes them.
bool Adapter::onSetBreakpoints(const json&, const json& args, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    const json source = args.value("source", json::object());
    // The path is preferred; a source given only by name is matched by its file name.
    const std::string path = stringArg(source, "path", stringArg(source, "name"));
    const std::optional<std::string> name = sourceNameFor(path);
    std::vector<Breakpoint> list;
    const json requested = args.value("breakpoints", json::array());
    for (const json& requestedBp : requested) {
        Breakpoint bp = newBreakpoint(requestedBp);
        bp.source = source;
        // Lines are made 1-based; a missing line gives 0 (1 for a 0-based client), which the
        // search below never tries, so such a breakpoint gets "No code at or after this line."
        const int64_t line = requestedBp.value("line", int64_t(0)) + (m_linesStartAt1 ? 0 : 1);
        bp.line = int32_t(std::clamp<int64_t>(line, 0, INT32_MAX));
        if (!bp.message.empty()) {
            list.push_back(bp);
            continue;
        }
        if (!name) {
            bp.message = "No code of the loaded program comes from this file.";
            list.push_back(bp);
            continue;
        }
        const int32_t saved = xdb_err;
        for (int32_t l = bp.line; l > 0 && l < bp.line + kLineSearch; ++l) {
            int32_t address = 0;
            if (LOAD_LineToAddr(name->c_str(), l, &address) == 1) {
                bp.address = address;
                bp.line = l;
                break;
            }
        }
        xdb_err = saved;
        if (bp.address < 0) bp.message = "No code at or after this line.";
        list.push_back(bp);
    }
    // The key is the engine's name in lower case, so the same file named in another case replaces
    // the old list; a file without code is keyed by its path so that a later call clears it too.
    const std::string key = name ? lowerCase(*name) : "path:" + path;
    m_sourceBreakpoints[key] = std::move(list);
    body = plannedBreakpoints(m_sourceBreakpoints[key]);
    return true;
}

bool Adapter::onSetFunctionBreakpoints(const json&, const json& args, json& body,
                                       std::string& error) {
    if (!requireStopped(error)) return false;
    // Function breakpoints are replaced as a whole with each request.
    m_functionBreakpoints.clear();
    for (const json& requestedBp : args.value("breakpoints", json::array())) {
        Breakpoint bp = newBreakpoint(requestedBp);
        const std::string label = stringArg(requestedBp, "name");
        // The name must be a label symbol whose value the engine maps back to a label and which
        // lies in program memory; otherwise the breakpoint is refused with a message.
        int32_t value = 0;
        const int32_t saved = xdb_err;
        // Only a label names a routine (a constant of that name is not one).
        if (bp.message.empty() && LOAD_SymToVal(LOAD_KIND_LABEL, label.c_str(), &value) == 1 &&
            LOAD_AddrToLab(value) && value >= 0 && value <= romLast()) {
            bp.address = value;
            int32_t line = 0;
            const char* file = nullptr;
            // The label's line, when one is found, lets the client show the breakpoint in the
            // source.
            if (lineAt(value, line, file)) {
                bp.line = line;
                bp.source = sourceJson(file);
            }
        } else if (bp.message.empty()) {
            bp.message = "No label " + label + " in the loaded program.";
        }
        xdb_err = saved;
        m_functionBreakpoints.push_back(bp);
    }
    body = plannedBreakpoints(m_functionBreakpoints);
    return true;
}

bool Adapter::onSetInstructionBreakpoints(const json&, const json& args, json& body,
                                          std::string& error) {
    if (!requireStopped(error)) return false;
    // Instruction breakpoints are replaced as a whole with each request.
    m_instructionBreakpoints.clear();
    for (const json& requestedBp : args.value("breakpoints", json::array())) {
        Breakpoint bp = newBreakpoint(requestedBp);
        bp.instructionReference = stringArg(requestedBp, "instructionReference");
        const auto ref = parseReference(bp.instructionReference);
        const int64_t offset = intArg(requestedBp, "offset").value_or(0);
        // A data-memory reference, or one that does not parse, cannot hold an instruction
        // breakpoint.
        if (!ref || ref->ram) {
            if (bp.message.empty()) bp.message = "Not an address of program memory.";
        } else {
            // Offsets count bytes, two to a program word.
            const int64_t address = ref->address + offset / 2;
            // Example: "0x0100" with offset 6 gives word 0x103; an odd offset 5 gives 0x102, since
            // the division truncates.
            if (address < 0 || address > romLast()) {
                if (bp.message.empty()) bp.message = "The address lies outside program memory.";
            } else if (bp.message.empty()) {
                bp.address = int32_t(address);
            }
        }
        m_instructionBreakpoints.push_back(bp);
    }
    body = plannedBreakpoints(m_instructionBreakpoints);
    return true;
}

// Nothing is offered to choose, so the answer lists no breakpoints.
bool Adapter::onSetExceptionBreakpoints(const json&, const json&, json& body, std::string&) {
    // The MCU's abnormal states always stop it; there is nothing to choose.
    body = {{"breakpoints", json::array()}};
    return true;
}

// --- execution ------------------------------------------------------------------------------

void Adapter::reportStop(const char* reason, std::string description) {
    // Every stop clears m_running. A "breakpoint" stop at a PC with no known breakpoint is
    // reported as "pause", as when a command stopped the run; a "step" keeps its reason but still
    // lists the breakpoints at the PC. Other reasons carry no ids.
    m_running = false;
    json body = {{"reason", reason}, {"threadId", kThreadId}, {"allThreadsStopped", true}};
    if (!description.empty()) {
        body["description"] = description;
        body["text"] = description;
    }
    if (std::string_view(reason) == "breakpoint" || std::string_view(reason) == "step") {
        int32_t pc = 0;
        const int32_t saved = xdb_err;
        if (m_document->GetPC(&pc) == 1) {
            const std::vector<int> ids = breakpointsAt(pc);
            if (!ids.empty()) {
                body["hitBreakpointIds"] = ids;
                if (std::string_view(reason) != "step") body["reason"] = "breakpoint";
            } else if (std::string_view(reason) == "breakpoint") {
                body["reason"] = "pause";
            }
        }
        xdb_err = saved;
    }
    event("stopped", body);
}

// The run needs the PC to start from. With a planned hit break, Go runs to that address with its
// pass count, else GoBreak runs to the planted breakpoints. A failure is reported as an exception
// stop, so the client is not left waiting for a stop that never comes.
void Adapter::resume() {
    int32_t pc = 0;
    // A new run forgets an earlier pause, so its end reads as a breakpoint stop unless pause is
    // asked again.
    m_pauseRequested = false;
    if (m_document->GetPC(&pc) != 1) {
        output(errorText() + "\n", "stderr");
        reportStop("exception", errorText());
        return;
    }
    m_updates.clear();
    const int32_t result = m_hitBreakAddress >= 0
                               ? m_document->Go(pc, m_hitBreakAddress, m_hitBreakPasses)
                               : m_document->GoBreak(pc);
    if (result != 1) {
        const std::string text = errorText();
        output(text + "\n", "stderr");
        reportStop("exception", text);
        return;
    }
    m_running = true;
}

// Does nothing unless a run is under way. Asks the run state once; a run still going is left for
// the next poll, and a stopped one is reported as pause when pause was asked, else as breakpoint,
// which reportStop may turn into pause.
void Adapter::poll() {
    if (!m_running || !m_document) return;
    int32_t state = KORVO_RUNNING;
    if (m_document->CheckRunAndTrace(&state, 1) != 1) {
        // The code is kept because runState and errorText may change xdb_err before it is shown.
        const int32_t code = xdb_err;
        if (m_document->runState() == KORVO_STOPPED) {
            // A run broken by the MCU's abnormal state (a stack fault), or the link lost.
            reportStop("exception", errorText(code));
        } else {
            // Asking failed but the target may still run: ask again at the next poll.
            output(errorText(code) + "\n", "stderr");
        }
        return;
    }
    if (state == KORVO_RUNNING) return;
    if (m_pauseRequested) {
        reportStop("pause");
        return;
    }
    reportStop("breakpoint");
}

// The response goes out before the run starts, so it comes before any stopped event.
bool Adapter::onContinue(const json& request, const json&, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    respond(request, {{"allThreadsContinued", true}});
    body = nullptr;
    resume();
    return true;
}

// A step that succeeded stops with reason step. On failure the error goes out on stderr; the codes
// listed below make it an exception stop with the error as its text, any other failure still a
// plain step stop.
void Adapter::stepped(int32_t result) {
    if (result == 1) {
        reportStop("step");
        return;
    }
    const int32_t code = xdb_err;
    const std::string text = errorText(code);
    output(text + "\n", "stderr");
    // The stack fault and the target's abnormal conditions are the MCU's exceptions.
    const bool abnormal = code == IN_ERR_STACK || (code >= 1464 && code <= 1468) ||
                          code == 1426 || code == 1475;
    reportStop(abnormal ? "exception" : "step", abnormal ? text : std::string());
}

namespace {
// "instruction" forces instruction steps; any other granularity, or none, steps by source line
// where source exists.
bool instructionGranularity(const json& args) {
    return stringArg(args, "granularity") == "instruction";
}
bool haveSourceAt(int32_t pc) {
    int32_t line = 0;
    const char* file = nullptr;
    return lineAt(pc, line, file);
}
}  // namespace

// Responds first, then steps; the step completes before this returns, so the stopped event follows
// the response. bySource runs before either step function and decides between them.
bool Adapter::stepRequest(const json& request, const json& args, json& body, std::string& error,
                          const std::function<bool()>& bySource,
                          const std::function<int32_t()>& byInstruction,
                          const std::function<int32_t()>& byLine) {
    if (!requireStopped(error)) return false;
    respond(request);
    body = nullptr;
    const bool source = bySource();
    // bySource also fetches the PC that the step functions of next and step in pass on.
    stepped(!instructionGranularity(args) && source ? byLine() : byInstruction());
    return true;
}

bool Adapter::onNext(const json& request, const json& args, json& body, std::string& error) {
    int32_t pc = 0;
    // Fills the pc that the step functions capture by reference, and says whether the PC has a
    // source line.
    const auto bySource = [&] {
        m_document->GetPC(&pc);
        return haveSourceAt(pc);
    };
    return stepRequest(
        request, args, body, error, bySource, [&] { return m_document->Over(&pc, 1); },
        [&] {
            int32_t line = 0;
            const char* file = nullptr;
            return m_document->SourceOver(&pc, 1, &line, &file);
        });
}

bool Adapter::onStepIn(const json& request, const json& args, json& body, std::string& error) {
    int32_t pc = 0;
    const auto bySource = [&] {
        m_document->GetPC(&pc);
        return haveSourceAt(pc);
    };
    return stepRequest(
        request, args, body, error, bySource, [&] { return m_document->Step(&pc, 1); },
        [&] {
            // SourceStep's last result is not needed here.
            int32_t ignored = 0;
            return m_document->SourceStep(&pc, 1, 0, &ignored);
        });
}

bool Adapter::onStepOut(const json& request, const json& args, json& body, std::string& error) {
    int32_t pc = 0;
    // Step out asks whether the program has any source information at all, not whether the PC has
    // a line: Return and SourceReturn both run to the routine's return.
    return stepRequest(
        request, args, body, error, [] { return LOAD_ChkSrcInfo() == 1; },
        [&] { return m_document->Return(&pc); },
        [&] {
            int32_t line = 0;
            const char* file = nullptr;
            return m_document->SourceReturn(&pc, &line, &file);
        });
}

// Pausing a stopped target still answers with a pause stop, so the client shows the stopped state.
// A running target is stopped here, and the stop is reported at once instead of by poll; if Stop
// fails the request fails and the run is still taken as going on.
bool Adapter::onPause(const json& request, const json&, json& body, std::string& error) {
    if (!requireStarted(error)) return false;
    if (!m_running) {
        respond(request);
        body = nullptr;
        reportStop("pause");
        return true;
    }
    m_pauseRequested = true;
    if (m_document->Stop() != 1) {
        error = errorText();
        return false;
    }
    respond(request);
    body = nullptr;
    reportStop("pause");
    return true;
}

// --- state ------------------------------------------------------------------------------------

bool Adapter::onStackTrace(const json&, const json& args, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    // Index 0 of the registers is read as the PC and index 9 as the number of return addresses on
    // the hardware stack.
    int32_t values[KORVO_MAIN_REGISTERS] = {};
    if (m_document->GetAllRegisters(values) != 1) {
        error = errorText();
        return false;
    }
    const int32_t pc = values[0];
    // A negative depth counts as none, leaving only the top frame.
    const int32_t depth = std::max(0, values[9]);
    json frames = json::array();
    json top = {{"id", 0},
                {"name", routineName(pc)},
                {"line", 0},
                {"column", 0},
                {"instructionPointerReference", hex(uint32_t(pc), romDigits())}};
    int32_t line = 0;
    const char* file = nullptr;
    if (lineAt(pc, line, file)) {
        top["source"] = sourceJson(file);
        top["line"] = m_linesStartAt1 ? line : line - 1;
        top["column"] = m_linesStartAt1 ? 1 : 0;
    }
    frames.push_back(top);
    // The emulator tells how many return addresses the hardware stack holds, not what they
    // are: each level is shown, without a position.
    for (int32_t level = depth; level >= 1; --level) {
        // The top frame has id 0 and each caller the next id, the deepest level listed last.
        // Example: depth 2 gives id 1 for "stack level 2" and id 2 for "stack level 1".
        frames.push_back({{"id", depth - level + 1},
                          {"name", "caller (stack level " + std::to_string(level) + ")"},
                          {"line", 0},
                          {"column", 0},
                          {"presentationHint", "label"}});
    }
    const int64_t total = int64_t(frames.size());
    // startFrame is clamped to 0..total; levels of 0 or past the end mean the rest. Example: total
    // 3, startFrame 1, levels 5 gives levels 2, frames 1 and 2.
    const int64_t first = std::clamp<int64_t>(intArg(args, "startFrame").value_or(0), 0, total);
    int64_t levels = intArg(args, "levels").value_or(0);
    if (levels <= 0 || first + levels > total) levels = total - first;
    json selected = json::array();
    for (int64_t i = first; i < first + levels; ++i) selected.push_back(frames[std::size_t(i)]);
    body = {{"stackFrames", selected}, {"totalFrames", total}};
    return true;
}

// The same three scopes are given for every frame, since registers and memory do not depend on the
// frame.
bool Adapter::onScopes(const json&, const json&, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    body = {{"scopes",
             json::array({{{"name", "Registers"},
                           {"presentationHint", "registers"},
                           {"variablesReference", kScopeRegisters},
                           {"expensive", false}},
                          {{"name", "RAM"},
                           {"presentationHint", "locals"},
                           {"variablesReference", kScopeRam},
                           {"expensive", false}},
                          {{"name", "Bits"},
                           {"variablesReference", kScopeBits},
                           {"expensive", false}}})}};
    return true;
}

namespace {

// The registers of the MCU record that register displays list.
std::vector<const McuDatRegister*> extraRegisters() {
    // Walks the MCU data record's register list up to the first entry without a name and keeps
    // those marked as listed; no record gives none.
    std::vector<const McuDatRegister*> out;
    McuDatRecord* record = nullptr;
    LOAD_Get_DatPtr(&record);
    if (record == nullptr) return out;
    for (const McuDatRegister& reg : record->registers) {
        if (reg.name == nullptr) break;
        if ((reg.attribute & MCUDAT_ATTR_LISTED) != 0) out.push_back(&reg);
    }
    return out;
}

// A symbol naming one data address, whose nibble is its value.
struct NamedNibble {
    std::string name;
    int32_t address;
};
// A symbol naming one bit, 0 to 3, of a data address.
struct NamedBit {
    std::string name;
    int32_t address;
    int32_t bit;
};

// The data addresses the symbols name: Z:X:Y symbols and, in bank 0, X:Y symbols.
std::vector<NamedNibble> namedNibbles() {
    // For each data address, a Z:X:Y symbol is taken, else for addresses up to 0xFF an X:Y one. A
    // name for which LOAD_GlobalBitToVal returns 0, the case onEvaluate reads as a bit, is left to
    // the Bits scope.
    std::vector<NamedNibble> out;
    const int32_t last = ramLast();
    for (int32_t a = 0; a <= last; ++a) {
        const char* name = LOAD_ValToSym(LOAD_KIND_RAM_ZXY, a);
        int32_t bit = 0, value = 0;
        if (name && LOAD_GlobalBitToVal(name, &bit, &value) == 0) name = nullptr;
        if (!name && a <= 0xFF) {
            name = LOAD_ValToSym(LOAD_KIND_RAM_XY, a);
            if (name && LOAD_GlobalBitToVal(name, &bit, &value) == 0) name = nullptr;
        }
        if (name) out.push_back({name, a});
    }
    return out;
}

// Asks for a bit name for each of the four bits of every data address, so the list is in address
// order, bit 0 first.
std::vector<NamedBit> namedBits() {
    std::vector<NamedBit> out;
    const int32_t last = ramLast();
    for (int32_t a = 0; a <= last; ++a)
        for (int32_t bit = 0; bit < 4; ++bit)
            if (const char* name = LOAD_ValToBit(bit, a)) out.push_back({name, a, bit});
    return out;
}

}  // namespace

bool Adapter::onVariables(const json&, const json& args, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    const int64_t ref = intArg(args, "variablesReference").value_or(0);
    json vars = json::array();
    // Data addresses are shown with three hex digits.
    const int ramDigits = 3;
    if (ref == kScopeRegisters) {
        int32_t values[KORVO_MAIN_REGISTERS] = {};
        if (m_document->GetAllRegisters(values) != 1) {
            error = errorText();
            return false;
        }
        const bool hasZ = LOAD_Get_McuInfo(MCU_INFO_HAS_Z) == 1;
        for (int i = 0; i < KORVO_MAIN_REGISTERS; ++i) {
            // Register index 4 is left out when the MCU information says the MCU has no Z.
            if (i == 4 && !hasZ) continue;
            // The register table's width is used when it lies in 1..8, else one digit.
            const int digits = Register[i].digits > 0 && Register[i].digits <= 8
                                   ? Register[i].digits
                                   : 1;
            json v = {{"name", std::string(Register[i].name)},
                      {"value", hex(uint32_t(values[i]), digits)},
                      {"variablesReference", 0},
                      {"evaluateName", "%" + std::string(Register[i].name)}};
            // Only the PC carries a memory reference, so the client can open memory or disassembly
            // where the program stands.
            if (i == 0) v["memoryReference"] = hex(uint32_t(values[i]), romDigits());
            vars.push_back(v);
        }
        // The MCU's own registers (timer, interrupt control, ...) that displays list.
        for (const McuDatRegister* reg : extraRegisters()) {
            int32_t value = 0;
            if (m_document->GetReg(reg->number, nullptr, &value, nullptr) != 1) {
                error = errorText();
                return false;
            }
            // One digit when the register's maximum is below 16, else two.
            vars.push_back({{"name", std::string(reg->name)},
                            {"value", hex(uint32_t(value), reg->maximum < 16 ? 1 : 2)},
                            {"variablesReference", 0}});
        }
    } else if (ref == kScopeRam || ref == kScopeBits) {
        const int32_t last = ramLast();
        if (last < 0) {
            error = "no MCU data";
            return false;
        }
        // The whole data memory is read in chunks of IN_MAX_RAM_READ nibbles, the last chunk
        // holding only last - a + 1; one failed chunk fails the request.
        std::vector<uint8_t> ram(std::size_t(last) + 1);
        for (int32_t a = 0; a <= last; a += IN_MAX_RAM_READ) {
            const int32_t count = std::min<int32_t>(IN_MAX_RAM_READ, last - a + 1);
            if (m_document->GetRam(a, count, ram.data() + a) != 1) {
                error = errorText();
                return false;
            }
        }
        // Each nibble is one hex digit; its memoryReference uses the "ram:" form that readMemory
        // and writeMemory accept.
        if (ref == kScopeRam) {
            for (const NamedNibble& n : namedNibbles())
                vars.push_back({{"name", n.name},
                                {"value", hex(ram[std::size_t(n.address)], 1)},
                                {"type", "nibble at " + hex(uint32_t(n.address), ramDigits)},
                                {"variablesReference", 0},
                                {"evaluateName", n.name},
                                {"memoryReference", "ram:" + hex(uint32_t(n.address), ramDigits)}});
        } else {
            // A bit's value is (nibble >> bit) & 1: nibble 0x6 gives bit 1 = 1 and bit 0 = 0.
            for (const NamedBit& b : namedBits())
                vars.push_back({{"name", b.name},
                                {"value", std::to_string((ram[std::size_t(b.address)] >> b.bit) & 1)},
                                {"type", "bit " + std::to_string(b.bit) + " of " +
                                             hex(uint32_t(b.address), ramDigits)},
                                {"variablesReference", 0},
                                {"evaluateName", b.name}});
        }
    } else {
        error = "unknown variables reference";
        return false;
    }
    body = {{"variables", vars}};
    return true;
}

// The new value is read the way the command language reads values, then written by scope and name;
// a register is read back so the client shows what it now holds.
bool Adapter::onSetVariable(const json&, const json& args, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    const int64_t ref = intArg(args, "variablesReference").value_or(0);
    const std::string name = stringArg(args, "name");
    const std::string text = stringArg(args, "value");
    uint32_t value = 0;
    // Values are read as the command language reads them (hexadecimal unless marked).
    if (m_document->EvalExpression(text.c_str(), 0, EXP_CONTEXT_SYMBOL, &value) != 1) {
        error = errorText();
        return false;
    }
    if (ref == kScopeRegisters) {
        // Main registers are matched by their exact name first, then the MCU's listed registers.
        for (int i = 0; i < KORVO_MAIN_REGISTERS; ++i) {
            if (name != Register[i].name) continue;
            if (m_document->PutReg(i, int32_t(value), Register[i].digits) != 1) {
                error = errorText();
                return false;
            }
            int32_t now = 0;
            // The read-back result is not checked; on failure the value shown is 0.
            m_document->GetReg(i, nullptr, &now, nullptr);
            body = {{"value", hex(uint32_t(now), std::max(1, int(Register[i].digits)))}};
            return true;
        }
        for (const McuDatRegister* reg : extraRegisters()) {
            if (name != reg->name) continue;
            // The command language writes the MCU's own registers with two digits.
            if (m_document->PutReg(reg->number, int32_t(value), 2) != 1) {
                error = errorText();
                return false;
            }
            int32_t now = 0;
            m_document->GetReg(reg->number, nullptr, &now, nullptr);
            body = {{"value", hex(uint32_t(now), reg->maximum < 16 ? 1 : 2)}};
            return true;
        }
    } else if (ref == kScopeRam) {
        for (const NamedNibble& n : namedNibbles()) {
            if (n.name != name) continue;
            const uint8_t nibble = uint8_t(value);
            // A nibble takes only 0..15; a larger value gets the engine's data error text and
            // nothing is written.
            if (value > 15 || m_document->PutRam(n.address, 1, &nibble) != 1) {
                error = value > 15 ? errorText(IN_ERR_DATA) : errorText();
                return false;
            }
            body = {{"value", hex(nibble, 1)}};
            return true;
        }
    } else if (ref == kScopeBits) {
        for (const NamedBit& b : namedBits()) {
            if (b.name != name) continue;
            uint8_t nibble = 0;
            // A bit takes only 0 or 1. The nibble is read, changed and written back so its other
            // three bits keep their values: nibble 0b1010 with bit 0 set to 1 becomes 0b1011.
            if (value > 1) {
                error = errorText(IN_ERR_DATA);
                return false;
            }
            if (m_document->GetRam(b.address, 1, &nibble) != 1) {
                error = errorText();
                return false;
            }
            nibble = uint8_t((nibble & ~(1u << b.bit)) | (value << b.bit));
            if (m_document->PutRam(b.address, 1, &nibble) != 1) {
                error = errorText();
                return false;
            }
            body = {{"value", std::to_string(value)}};
            return true;
        }
    }
    // Reached when the name is not in that scope or the reference is not one of the three scopes.
    error = "no variable " + name + " here";
    return false;
}

// The repl context runs command lines; every other context evaluates one expression against the
// stopped target.
bool Adapter::onEvaluate(const json& request, const json& args, json& body, std::string& error) {
    if (!requireStarted(error)) return false;
    const std::string expression = stringArg(args, "expression");
    // A request without context is treated as a hover.
    const std::string context = stringArg(args, "context", "hover");
    if (context == "repl") {
        // Command lines of the command language, run one after the other; a question a
        // command asks takes the next line as its answer. What they print goes out as output.
        m_updates.clear();
        // Kept to tell afterwards whether the commands started a run.
        const int32_t runBefore = m_document->runState();
        std::string printed;
        m_capture = &printed;
        m_replLines.clear();
        std::size_t start = 0;
        // Splits at '\n', keeping the part after a final newline: "a\nb" gives "a" and "b", "a\n"
        // gives "a" and an empty line, and an empty expression one empty line; a trailing '\r' is
        // cut.
        while (start <= expression.size()) {
            std::size_t end = expression.find('\n', start);
            if (end == std::string::npos) end = expression.size();
            std::string line = expression.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_replLines.push_back(std::move(line));
            start = end + 1;
        }
        int32_t result = 1;
        // Lines are taken one by one, so a command asking a question takes its answer from the
        // queue through takeAnswer; quit stops the rest.
        while (!m_replLines.empty() && !m_session->quitRequested()) {
            const std::string line = m_replLines.front();
            m_replLines.pop_front();
            m_session->clearCancel();
            // A failing line marks the whole evaluate as failed, but the lines after it still run.
            if (m_session->runInteractiveLine(line) != 1) result = 0;
        }
        m_replLines.clear();
        m_capture = nullptr;
        // All printout goes out as one output event after the last line.
        output(printed);
        if (m_session->quitRequested()) {
            // `quit` accepted: the session ends as with terminate.
            respond(request, {{"result", ""}, {"variablesReference", 0}});
            body = nullptr;
            shutdown();
            event("terminated");
            return true;
        }
        // A command that started a run turns into a continued event, and poll later reports where
        // it stopped.
        if (m_document->runState() == KORVO_RUNNING && runBefore != KORVO_RUNNING) {
            m_running = true;
            m_pauseRequested = false;
            event("continued", {{"threadId", kThreadId}, {"allThreadsContinued", true}});
        } else if (!m_running) {
            const auto seen = [&](int32_t code) {
                return std::find(m_updates.begin(), m_updates.end(), code) != m_updates.end();
            };
            if (seen(command::kUpdateStepped) || seen(command::kUpdateSteppedOver) ||
                seen(command::kUpdateReturned) || seen(command::kUpdateReset) ||
                seen(command::kUpdatePc) || seen(command::kUpdateRunStopped)) {
                reportStop("step");
            } else if ((seen(command::kUpdateMemory) || seen(command::kUpdateRegister)) &&
                       m_invalidatedEvents) {
                event("invalidated", {{"areas", json::array({"variables"})}});
            }
        }
        // The failure's text is the whole printout, including what earlier successful lines
        // printed.
        if (result != 1) {
            std::string message = printed;
            while (!message.empty() && message.back() == '\n') message.pop_back();
            error = message.empty() ? "the command failed" : message;
            return false;
        }
        body = {{"result", ""}, {"variablesReference", 0}};
        return true;
    }
    if (!requireStopped(error)) return false;
    // Names are tried in order: a bit name, then a Z:X:Y or X:Y data symbol, then an expression
    // with labels; xdb_err is put back before the last, so the failed lookups leave no error
    // behind.
    const int32_t saved = xdb_err;
    int32_t bit = 0, address = 0;
    // A name of data memory shows what is stored there.
    if (LOAD_GlobalBitToVal(expression.c_str(), &bit, &address) == 0) {
        uint8_t nibble = 0;
        if (m_document->GetRam(address, 1, &nibble) != 1) {
            error = errorText();
            return false;
        }
        body = {{"result", std::to_string((nibble >> bit) & 1)},
                {"type", "bit " + std::to_string(bit) + " of " + hex(uint32_t(address), 3)},
                {"variablesReference", 0}};
        return true;
    }
    if (LOAD_SymToVal(LOAD_KIND_RAM_ZXY, expression.c_str(), &address) == 1 ||
        LOAD_SymToVal(LOAD_KIND_RAM_XY, expression.c_str(), &address) == 1) {
        uint8_t nibble = 0;
        if (m_document->GetRam(address, 1, &nibble) != 1) {
            error = errorText();
            return false;
        }
        body = {{"result", hex(nibble, 1)},
                {"type", "nibble at " + hex(uint32_t(address), 3)},
                {"variablesReference", 0},
                {"memoryReference", "ram:" + hex(uint32_t(address), 3)}};
        return true;
    }
    xdb_err = saved;
    uint32_t value = 0;
    if (m_document->EvalExpression(expression.c_str(), 0, EXP_CONTEXT_LABEL, &value) != 1) {
        error = errorText();
        return false;
    }
    // The value in hex without padding, with the label named when it is a program address with a
    // label other than the expression itself: "START" gives "0x100", while "0x100" gives "0x100
    // (START)".
    std::string result = hex(value, 1);
    if (const char* label = value <= uint32_t(romLast()) ? LOAD_AddrToLab(int32_t(value)) : nullptr)
        if (expression != label) result += " (" + std::string(label) + ")";
    body = {{"result", result}, {"variablesReference", 0}};
    return true;
}

// --- memory ----------------------------------------------------------------------------------

bool Adapter::onReadMemory(const json&, const json& args, json& body, std::string& error) {
    // Bytes are counted as units: one byte per data nibble, two bytes per program word, low byte
    // first. Example: "0x0010" with offset 1 and count 4 gives startByte 33 and endByte 37, reads
    // words 16 to 18 (six bytes), skips one and returns four.
    if (!requireStopped(error)) return false;
    const auto ref = parseReference(stringArg(args, "memoryReference"));
    if (!ref) {
        error = "not a memory reference";
        return false;
    }
    const int64_t offset = intArg(args, "offset").value_or(0);
    const int64_t count = std::clamp<int64_t>(intArg(args, "count").value_or(0), 0, kMaxReadBytes);
    const int unit = ref->ram ? 1 : 2;
    int64_t startByte = ref->address * unit + offset;
    const int64_t last = ref->ram ? ramLast() : romLast();
    // The end is cut at the memory's last address; what lies past it is reported as unreadable.
    const int64_t endByte = std::min<int64_t>(startByte + count, (last + 1) * unit);
    // The reported address is the start: for program memory the word holding startByte, so an odd
    // start shows its word.
    json result = {{"address", ref->ram ? "ram:" + hex(uint32_t(std::max<int64_t>(startByte, 0)), 3)
                                        : hex(uint32_t(std::max<int64_t>(startByte, 0) / 2),
                                              romDigits())}};
    // A start below 0 returns no data, only the count of unreadable bytes, up to count.
    if (startByte < 0) {
        result["unreadableBytes"] = std::min<int64_t>(count, -startByte);
        body = result;
        return true;
    }
    std::vector<uint8_t> bytes;
    if (endByte > startByte) {
        const int64_t first = startByte / unit;
        const int64_t lastUnit = (endByte - 1) / unit;
        std::vector<uint8_t> raw;
        for (int64_t a = first; a <= lastUnit;) {
            const int64_t n = std::min<int64_t>(lastUnit - a + 1,
                                                ref->ram ? IN_MAX_RAM_READ : IN_MAX_ROM_READ);
            if (ref->ram) {
                std::vector<uint8_t> nibbles(static_cast<std::size_t>(n));
                // A failed read stops the loop; the bytes read so far are returned and the rest
                // counted as unreadable.
                if (m_document->GetRam(int32_t(a), int32_t(n), nibbles.data()) != 1) break;
                raw.insert(raw.end(), nibbles.begin(), nibbles.end());
            } else {
                std::vector<uint16_t> words(static_cast<std::size_t>(n));
                if (m_document->GetRom(int32_t(a), int32_t(n), words.data()) != 1) break;
                for (uint16_t w : words) {
                    raw.push_back(uint8_t(w & 0xFF));
                    raw.push_back(uint8_t(w >> 8));
                }
            }
            a += n;
        }
        // Bytes before startByte in the first unit are skipped: with startByte 33 and first word
        // 16, one byte.
        const std::size_t skip = std::size_t(startByte - first * unit);
        for (std::size_t i = skip; i < raw.size() && bytes.size() < std::size_t(endByte - startByte);
             ++i)
            bytes.push_back(raw[i]);
    }
    result["data"] = base64Encode(bytes);
    if (int64_t(bytes.size()) < count) result["unreadableBytes"] = count - int64_t(bytes.size());
    body = result;
    return true;
}

// Data memory takes one byte per nibble, each 0..15; program memory takes whole words, low byte
// first, at an even offset and length. The range is checked before anything is written, and empty
// data writes nothing yet succeeds with 0 bytes.
bool Adapter::onWriteMemory(const json&, const json& args, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    const auto ref = parseReference(stringArg(args, "memoryReference"));
    const auto data = base64Decode(stringArg(args, "data"));
    if (!ref || !data) {
        error = !ref ? "not a memory reference" : "data is not base64";
        return false;
    }
    const int64_t offset = intArg(args, "offset").value_or(0);
    if (ref->ram) {
        // In data memory the offset counts nibbles, one per byte.
        const int64_t address = ref->address + offset;
        if (address < 0 || address + int64_t(data->size()) - 1 > ramLast()) {
            error = errorText(IN_ERR_ADDRESS);
            return false;
        }
        for (uint8_t b : *data)
            if (b > 15) {
                error = errorText(IN_ERR_DATA);
                return false;
            }
        if (!data->empty() &&
            m_document->PutRam(int32_t(address), int32_t(data->size()), data->data()) != 1) {
            error = errorText();
            return false;
        }
    } else {
        if (offset % 2 != 0 || data->size() % 2 != 0) {
            error = "program memory is written in whole words (two bytes each)";
            return false;
        }
        // In program memory the offset counts bytes, so it is halved into words.
        const int64_t address = ref->address + offset / 2;
        std::vector<uint16_t> words;
        for (std::size_t i = 0; i < data->size(); i += 2)
            words.push_back(uint16_t((*data)[i] | ((*data)[i + 1] << 8)));
        if (address < 0 || address + int64_t(words.size()) - 1 > romLast()) {
            error = errorText(IN_ERR_ADDRESS);
            return false;
        }
        if (!words.empty() &&
            m_document->PutRom(int32_t(address), int32_t(words.size()), words.data()) != 1) {
            error = errorText();
            return false;
        }
    }
    body = {{"bytesWritten", data->size()}};
    // Written memory can change any shown variable, so clients that support it are told to refresh
    // them.
    if (m_invalidatedEvents) event("invalidated", {{"areas", json::array({"variables"})}});
    return true;
}

bool Adapter::onDisassemble(const json&, const json& args, json& body, std::string& error) {
    if (!requireStopped(error)) return false;
    const auto ref = parseReference(stringArg(args, "memoryReference"));
    if (!ref || ref->ram) {
        error = "not an address of program memory";
        return false;
    }
    // Between 0 and 4096 instructions are returned.
    const int64_t count = std::clamp<int64_t>(intArg(args, "instructionCount").value_or(0), 0, 4096);
    const int64_t base = ref->address + intArg(args, "offset").value_or(0) / 2;
    // Instructions take one or two words: going back n instructions starts n words back.
    int64_t address = base + intArg(args, "instructionOffset").value_or(0);
    const int32_t last = romLast();
    const int digits = romDigits();
    json out = json::array();
    int32_t lastLine = -1;
    std::string lastFile;
    while (int64_t(out.size()) < count) {
        if (address < 0 || address > last) {
            out.push_back({{"address", hex(uint32_t(std::max<int64_t>(address, 0)), digits)},
                           {"instruction", "??"},
                           {"presentationHint", "invalid"}});
            ++address;
            continue;
        }
        uint16_t words[2] = {};
        const int32_t n = address + 1 <= last ? 2 : 1;
        if (m_document->GetRom(int32_t(address), n, words) != 1) {
            error = errorText();
            return false;
        }
        int32_t next = int32_t(address);
        const char* addressText = nullptr;
        const char* objectText = nullptr;
        const char* instructionText = nullptr;
        ASM_TranslateUnAsm(&next, words, n, &addressText, &objectText, &instructionText);
        std::string text = instructionText ? instructionText : "???";
        while (!text.empty() && text.back() == ' ') text.pop_back();
        json entry = {{"address", hex(uint32_t(address), digits)},
                      {"instructionBytes", objectText ? objectText : ""},
                      {"instruction", text}};
        if (const char* label = LOAD_AddrToLab(int32_t(address))) entry["symbol"] = label;
        int32_t line = 0;
        const char* file = nullptr;
        const int32_t saved = xdb_err;
        if (LOAD_AddrToLine(int32_t(address), &line, &file) == 1 && file) {
            // The source location is attached only where the line changes, so the client groups
            // the instructions of one line.
            if (line != lastLine || lastFile != file) {
                entry["location"] = sourceJson(file);
                entry["line"] = m_linesStartAt1 ? line : line - 1;
            }
            lastLine = line;
            lastFile = file;
        }
        xdb_err = saved;
        out.push_back(entry);
        // The next address is the one after the decoded instruction; a decode that does not
        // advance moves one word on.
        address = next > address ? next : address + 1;
    }
    body = {{"instructions", out}};
    return true;
}

// Lists every source name the engine knows, each with its path when the search path finds the
// file.
bool Adapter::onLoadedSources(const json&, const json&, json& body, std::string& error) {
    if (!requireStarted(error)) return false;
    std::vector<std::string> names;
    for (const char* name = LOAD_GetSRCname(LOAD_SRC_FIRST); name;
         name = LOAD_GetSRCname(LOAD_SRC_NEXT))
        names.push_back(name);
    json sources = json::array();
    for (const std::string& name : names) sources.push_back(sourceJson(name));
    body = {{"sources", sources}};
    return true;
}

// The source request is refused: clients open sources by the path sourceJson gives, and a source
// without one is not offered.
bool Adapter::onSource(const json&, const json& args, json&, std::string& error) {
    (void)args;
    error = "sources are read from their files; this one is not on the source search path";
    return false;
}

}  // namespace korvo::dap
