#pragma once
// Start-up and shut-down of the debugger without any window toolkit: the settings of
// korvo.ini become the arguments of IN1_Init, the MCU is chosen by name from the
// debugger information file, the engine's subsystems are initialised in order, the
// start-up script runs and the last program is downloaded again when asked to. At the
// end the aliases are saved and the link is closed.
//
// The questions a windowed program asks in its Init dialog and MCU selection dialog
// go through StartupQuestions; korvo-cli answers them on the terminal (or from the
// settings when nobody can be asked).
//
// Threading: the thread that drives the engine only.

#include <korvo/platform/settings.h>
#include <korvoeng/connection.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::command {
class CommandSession;
class Document;
}  // namespace korvo::command

namespace korvo::shell {

// IN1_Get_service_info codes the start-up asks.
inline constexpr int32_t kServiceMcuByName = IN1_SERVICE_MCU_BY_NAME;
inline constexpr int32_t kServiceEndOnFailure = IN1_SERVICE_END_ON_FAILURE;

// IN1_Init's three arguments.
struct InterfaceArguments {
    int32_t kind = IN1_KIND_USB;
    std::string text;
    int32_t number = 1;
    bool operator==(const InterfaceArguments&) const = default;
};

// "WIRELET": "IF" 0 is USB (298, "SERIALNO", 1); 2 the parallel interface card (285, no
// text, "PARAADDR" as the base address, 0xFFFF for the card's default); anything else serial
// (284, "COM<PORT+1>", '1' for "BAUDRATE" 1, '4' for 2, '0' otherwise).
InterfaceArguments interfaceArguments(const platform::ProfileFile& settings);

// The MCU group: the first six characters of the name (all of it when shorter).
std::string mcuGroup(std::string_view mcu);

// The debugger information file that lists the MCUs of one emulator.
struct DebuggerInfo {
    int32_t error = 0;  // 0, CMD_ERR_NO_DEBUGGER_INFO or CMD_ERR_OPEN_DEBUGGER_INFO
    std::string path;   // full path of the file
    std::vector<std::string> mcus;
};

// Examines the "*.dbg" files of each directory in turn (a directory's files in name
// order) and returns the first whose "[ID]" line is followed by emulatorId in
// hexadecimal (nullopt: any identification) with its "[MCU]" list. A file that cannot
// be opened stops the search with CMD_ERR_OPEN_DEBUGGER_INFO; no match (or an empty MCU list)
// is CMD_ERR_NO_DEBUGGER_INFO.
DebuggerInfo findDebuggerInfo(std::span<const std::string> directories,
                              std::optional<int32_t> emulatorId);

// The clock list ("[DIVIDE_RATIO]" entries) of group in the file at path; nullopt when
// the group has none or the file cannot be read. The line right after the group's name
// line is always skipped.
std::optional<std::vector<std::string>> clockList(const std::string& path, std::string_view group);

// The questions of start-up. Each may decline (Cancel), which ends start-up quietly.
class StartupQuestions {
public:
    virtual ~StartupQuestions() = default;
    // Before connecting (the Init dialog); retry is true after a failed first attempt.
    virtual bool confirmConnection(bool /*retry*/) { return true; }
    // The MCU selection: the index of the chosen MCU, or nullopt for Cancel.
    virtual std::optional<std::size_t> chooseMcu(std::span<const std::string> mcus,
                                                 std::size_t preselected) = 0;
    // The clock of the chosen MCU's group (asked only when the group has a clock list).
    virtual std::optional<std::size_t> chooseClock(std::span<const std::string> clocks,
                                                   std::size_t preselected) = 0;
};

struct StartupOptions {
    // The program's command line: when not empty, written to "INIT"/"ScriptFile".
    std::string commandLine;
    // Ask confirmConnection (and show the MCU selection) even when "OTHER"/"HIDE" is 1
    // (the windowed program's Ctrl key).
    bool forceQuestions = false;
    // "OTHER"/"HIDE" 0 asks confirmConnection and shows the MCU selection. A console
    // program leaves it off: it asks only what the settings do not say.
    bool honourHide = true;
    // Replaces the "WIRELET" settings (korvo-cli's private emulator).
    std::optional<InterfaceArguments> interfaceOverride;
    // When the MCU selection would be shown, this MCU (when the file lists it) is taken
    // without asking, as if the selection had been confirmed with it.
    std::string mcuWithoutAsking;
};

enum class StartupStatus {
    Ready,             // connected, MCU data loaded, engine initialised
    Cancelled,         // a question was declined
    ConnectionFailed,  // both attempts failed, or the emulator allows no second one
    McuRefused,        // no debugger information file, or the MCU data were refused
};

class Startup {
public:
    // Nothing is owned; all three must outlive the Startup.
    Startup(command::Document& document, command::CommandSession& session,
            StartupQuestions& questions);

    // Application initialisation, the connection, the MCU choice and the core
    // initialisation (aliases loaded, search path set). Failures are shown through
    // the document's error display.
    StartupStatus start(const StartupOptions& options);

    // The start-up script of "INIT"/"ScriptFile", run to its end. true when there is
    // none; false when it could not be opened (the error has been shown).
    bool runStartupScript();

    // The automatic download ("OTHER"/"LOADFILE" and "LOADMODE" through the document);
    // also the Reload command. 1 when nothing was to be loaded or the load succeeded.
    // A program whose CCK instruction differs from the chosen one raises the CCK
    // warning (until the user declines it for the rest of the process).
    int32_t autoLoad();
    // "OTHER"/"AutoLoad" is 1.
    bool autoLoadWanted() const;
    // The CCK warning after a download whose program holds another CCK instruction than the
    // chosen one; No silences it for the rest of the process.
    void cckWarning();

    // Program end: the aliases are saved and the link is closed. Runs once.
    void shutdown();

    // Connects again with the arguments of the last connection and sends the MCU debug
    // data again (the emulator may be a new one); the target is reset as at start-up.
    // Installed as the document's reconnect function once start() succeeded.
    int32_t reconnect();
    // The MCU name used by the engine after start() succeeded.
    const std::string& mcu() const { return m_mcu; }

private:
    bool attemptConnection(const StartupOptions& options);
    StartupStatus connect(const StartupOptions& options);
    StartupStatus chooseMcuByName(const StartupOptions& options);
    StartupStatus runMcuSelection(const StartupOptions& options);
    bool loadMcuData(const std::string& mcu);

    command::Document& m_document;
    command::CommandSession& m_session;
    StartupQuestions& m_questions;
    std::string m_mcu;
    // The start-up script named on the command line; it runs even when the settings file
    // cannot keep it as "ScriptFile".
    std::string m_commandLineScript;
    InterfaceArguments m_interface;  // of the last connection attempt
    bool m_cckWarning = true;
    bool m_started = false;
    bool m_shutDown = false;
};

}  // namespace korvo::shell
