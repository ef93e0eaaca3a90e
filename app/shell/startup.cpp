/*
 * Turns the settings file into a connection, an MCU choice and an initialised engine, and closes
 * them again at program end. Startup::start runs connect first: one attempt, then a second one
 * after a confirmation. When the engine asks for the MCU by name, it next runs chooseMcuByName,
 * which either takes the stored MCU, group and debugger information file or runs runMcuSelection
 * over findDebuggerInfo and clockList; the core initialisation follows. The free parsers read the
 * "*.dbg" files through LineReader. m_interface keeps the last interface arguments for reconnect,
 * which is installed on the document only after start succeeds and removed again by shutdown
 * before the link closes.
 */
#include "shell/startup.h"

#include <korvo/platform/host.h>
#include <korvo/platform/system.h>
#include <korvo/platform/text.h>
#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "command/aliastable.h"
#include "command/document.h"
#include "command/scriptrunner.h"
#include "command/session.h"

namespace korvo::shell {

namespace {

namespace fs = std::filesystem;

// Text lines of a debugger information file without their line end (CR LF or LF) and
// without trailing blanks, so that files edited on any system compare alike.
class LineReader {
public:
    explicit LineReader(const std::string& path) : m_in(path) {}
    bool isOpen() const { return m_in.is_open(); }
    bool next(std::string& line) {
        if (!std::getline(m_in, line)) return false;
        // Only trailing characters are stripped and leading blanks stay, so a header such as
        // "[ID]" matches only when it starts its line.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        return true;
    }

private:
    std::ifstream m_in;
};

// Reads up to eight hexadecimal digits after any leading blanks; any other character or a ninth
// digit gives nullopt. "1F" gives 31, and "FFFFFFFF" passes the length test and comes out of the
// cast as -1.
std::optional<int32_t> parseHex(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = text::hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

// The "*.dbg" files of a directory in name order (the order of a listing is arbitrary).
std::vector<std::string> debuggerInfoFiles(const std::string& directory) {
    std::vector<std::string> files;
    std::error_code ec;
    // An error opening or advancing the listing ends the loop quietly, so a missing directory
    // yields an empty list and not a failure; directories that happen to end in ".dbg" are left
    // out.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".dbg" && !it->is_directory(ec)) files.push_back(p.string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// LOAD_Dat looks in the current directory and in $Q90DAT; the shipped MCU information
// files are found through Q90DAT unless the user set it.
void pointQ90DatAtShippedData(const std::string& mcu) {
    // A non-empty Q90DAT is left as the user set it, and nothing is set when the MCU's ".DAT" file
    // is not among the data files.
    const char* current = std::getenv("Q90DAT");
    if (current && *current) return;
    const std::string file = platform::findDataFile(mcu + ".DAT");
    if (file.empty()) return;
    std::error_code ec;
    // The directory is made canonical where possible; otherwise the parent path as found is used.
    fs::path dir = fs::canonical(fs::path(file).parent_path(), ec);
    if (ec) dir = fs::path(file).parent_path();
    setenv("Q90DAT", dir.c_str(), 1);
}

constexpr const char* kCckWarningEnglish =
    "The selected CCK instruction in the Init dialog box \nand CCK instruction of the ROM data "
    "are different.\nWhen the instruction was executed, target MCU is not under control.\n\nDo "
    "you display this dialog box in the download on the next time?";
constexpr const char* kCckWarningJapanese =
    "ROMデータにInitダイアログで選択したCCK命令と異なる\nCCK命令のコードが含まれています。\n"
    "その命令を実行するとターゲットプログラムが暴走します。\n\n"
    "次回ダウンロード時もこのダイアログを表示しますか?";

}  // namespace

// "IF" of the parallel interface card: the Init dialog's third interface button.
constexpr int64_t kInterfaceParallelCard = 2;

InterfaceArguments interfaceArguments(const platform::ProfileFile& settings) {
    InterfaceArguments args;
    // "IF" defaults to 0, so a settings file without it connects over USB with the stored serial
    // number.
    const int64_t interface = settings.getInt("WIRELET", "IF", 0);
    if (interface == 0) {
        args.kind = IN1_KIND_USB;
        args.text = settings.getString("WIRELET", "SERIALNO", "");
        args.number = 1;
        return args;
    }
    if (interface == kInterfaceParallelCard) {
        args.kind = IN1_KIND_PARALLEL_5;
        args.number = static_cast<int32_t>(settings.getInt("WIRELET", "PARAADDR", 0xFFFF));
        return args;
    }
    // Any "IF" other than 0 and 2 falls through to serial. For example, PORT 2 with BAUDRATE 2
    // gives "COM3" with '4'.
    args.kind = IN1_KIND_SERIAL;
    const int64_t port = static_cast<int64_t>(settings.getInt("WIRELET", "PORT", 0)) + 1;
    args.text = "COM" + std::to_string(port);
    switch (settings.getInt("WIRELET", "BAUDRATE", 0)) {
        case 1:
            args.number = '1';
            break;
        case 2:
            args.number = '4';
            break;
        default:
            args.number = '0';
            break;
    }
    return args;
}

// substr clamps to the length, so "ABC" gives "ABC" and "ABCDEFGH" gives "ABCDEF".
std::string mcuGroup(std::string_view mcu) {
    return std::string(mcu.substr(0, 6));
}

// Files are tried per directory in name order. A file with no "[ID]" line, or with nothing after
// it, is passed over. Without emulatorId only files whose ID line parses as hexadecimal count.
DebuggerInfo findDebuggerInfo(std::span<const std::string> directories,
                              std::optional<int32_t> emulatorId) {
    DebuggerInfo result;
    for (const std::string& directory : directories) {
        for (const std::string& path : debuggerInfoFiles(directory)) {
            LineReader in(path);
            if (!in.isOpen()) {
                result.error = CMD_ERR_OPEN_DEBUGGER_INFO;
                return result;
            }
            std::string line;
            bool found = false;
            while (in.next(line)) {
                if (line == "[ID]") {
                    found = true;
                    break;
                }
            }
            if (!found || !in.next(line)) continue;
            const std::optional<int32_t> id = parseHex(line);
            // When an id is wanted, an ID line that does not parse is nullopt and never equals it,
            // so that file is skipped too.
            if (emulatorId && id != emulatorId) continue;
            if (!emulatorId && !id) continue;
            // The first matching file decides, even when it lists no MCU.
            found = false;
            while (in.next(line)) {
                if (line == "[MCU]") {
                    found = true;
                    break;
                }
            }
            if (found) {
                while (in.next(line) && !line.empty()) result.mcus.push_back(line);
            }
            if (result.mcus.empty()) {
                result.error = CMD_ERR_NO_DEBUGGER_INFO;
                return result;
            }
            std::error_code ec;
            // The path is stored as "INIT"/"DBG" and handed to IN2_SetDbgFileName, so it is made
            // absolute and normalised; when that fails, the path as listed is kept.
            const fs::path full = fs::absolute(path, ec);
            result.path = ec ? path : full.lexically_normal().string();
            return result;
        }
    }
    result.error = CMD_ERR_NO_DEBUGGER_INFO;
    return result;
}

std::optional<std::vector<std::string>> clockList(const std::string& path, std::string_view group) {
    LineReader in(path);
    if (!in.isOpen()) return std::nullopt;
    std::string line;
    while (in.next(line)) {
        // Each "[GROUP]" line is followed by a group name. A group that does not match is passed
        // over and the scan goes on, and reaching the end of the file at any point means no list.
        if (line != "[GROUP]") continue;
        if (!in.next(line)) return std::nullopt;
        if (line != group) continue;
        // The line after the group's name is passed over; the list starts at the next
        // "[DIVIDE_RATIO]" before an empty line.
        if (!in.next(line) || line.empty()) return std::nullopt;
        if (!in.next(line)) return std::nullopt;
        while (line != "[DIVIDE_RATIO]") {
            if (line.empty() || !in.next(line)) return std::nullopt;
        }
        std::vector<std::string> entries;
        while (in.next(line) && !line.empty()) entries.push_back(line);
        if (entries.empty()) return std::nullopt;
        return entries;
    }
    return std::nullopt;
}

Startup::Startup(command::Document& document, command::CommandSession& session,
                 StartupQuestions& questions)
    : m_document(document), m_session(session), m_questions(questions) {}

// Every start begins with a cleared engine error state: xdb_err is zero and each xdb_err_info
// record is numbered 0 with empty text.
StartupStatus Startup::start(const StartupOptions& options) {
    // Application initialisation.
    xdb_err = 0;
    for (XdbErrInfo& record : xdb_err_info) {
        record.number = 0;
        record.text[0] = '\0';
    }
    m_document.EnableBroadcast();
    m_document.InitExpressions();

    platform::ProfileFile settings = platform::settings();
    m_commandLineScript = options.commandLine;
    // Storing the command-line script makes later runs pick it up as "INIT"/"ScriptFile".
    if (!options.commandLine.empty())
        settings.writeString("INIT", "ScriptFile", options.commandLine);

    StartupStatus status = connect(options);
    if (status != StartupStatus::Ready) return status;
    // The MCU is chosen by name only when the engine reports kServiceMcuByName as 1; otherwise
    // attemptConnection has already loaded the MCU of the settings.
    if (m_document.GetServiceInfo(kServiceMcuByName) == 1) {
        status = chooseMcuByName(options);
        if (status != StartupStatus::Ready) return status;
    }

    // Core initialisation.
    LOAD_Init();
    m_document.InitExpressions();
    m_session.aliases().LoadAliases();
    LOAD_SetSearchPath(settings.getString("INIT", "PATH", "").c_str());
    const char* measured = nullptr;
    // The measured time is shown only when GetMeasure succeeds and hands back a non-null text.
    if (m_document.GetMeasure(&measured) && measured) m_document.frame().showMeasuredTime(measured);
    m_started = true;
    // The reconnect hook is installed only here, after every step has succeeded, and shutdown
    // removes it before the link closes.
    m_document.setReconnect([this] { return reconnect(); });
    return StartupStatus::Ready;
}

// Disconnects first, then repeats Init with the arguments of the last attempt. It returns 0 when
// Init fails, 1 when IN2_SetMcuDbgDat accepts the MCU debug data again, and 0 otherwise.
int32_t Startup::reconnect() {
    m_document.Disconnect();
    if (m_document.Init(m_interface.kind, m_interface.text.c_str(), m_interface.number) == 0)
        return 0;
    return IN2_SetMcuDbgDat() != 0 ? 1 : 0;
}

bool Startup::attemptConnection(const StartupOptions& options) {
    // interfaceOverride wins over the "WIRELET" settings. The arguments used are kept in
    // m_interface for reconnect even when this attempt fails.
    const InterfaceArguments args = options.interfaceOverride
                                        ? *options.interfaceOverride
                                        : interfaceArguments(platform::settings());
    m_interface = args;
    bool ok = m_document.Init(args.kind, args.text.c_str(), args.number) != 0;
    if (ok && m_document.GetServiceInfo(kServiceMcuByName) == 0) {
        // The engine leaves the MCU name to the program on this path: the one of the
        // settings is used.
        const std::string mcu = platform::settings().getString("INIT", "MCU", "");
        ok = loadMcuData(mcu);
        if (ok) m_mcu = mcu;
    }
    // A failure of either Init or the MCU data is shown here, once, through the document's error
    // display.
    if (!ok) m_document.ShowError();
    return ok;
}

StartupStatus Startup::connect(const StartupOptions& options) {
    // The first question is asked when forced, or when HIDE is honoured and is 0; with HIDE 1 and
    // nothing forced, the first attempt runs without asking.
    const bool hidden = platform::settings().getInt("OTHER", "HIDE", 0) != 0;
    if ((options.forceQuestions || (options.honourHide && !hidden)) &&
        !m_questions.confirmConnection(false))
        return StartupStatus::Cancelled;
    if (attemptConnection(options)) return StartupStatus::Ready;

    m_document.Disconnect();
    // HIDE is cleared after a failure so that the next start asks the connection question again.
    platform::settings().writeInt("OTHER", "HIDE", 0);
    // When kServiceEndOnFailure reports 2, no second attempt is made.
    if (m_document.GetServiceInfo(kServiceEndOnFailure) == 2)
        return StartupStatus::ConnectionFailed;
    // The second attempt is always confirmed first, with retry set, whatever HIDE says; declining
    // it gives Cancelled, not ConnectionFailed.
    if (!m_questions.confirmConnection(true)) return StartupStatus::Cancelled;
    if (attemptConnection(options)) return StartupStatus::Ready;
    m_document.Disconnect();
    return StartupStatus::ConnectionFailed;
}

bool Startup::loadMcuData(const std::string& mcu) {
    // LOAD_Dat takes text buffers of at least 16 characters; a longer name is not an MCU.
    std::array<char, 80> name{};
    std::array<char, 80> info{};
    if (mcu.size() >= name.size()) {
        m_document.SetErrorText(LOAD_ERR_DAT_NOT_FOUND, mcu + ".DAT");
        return false;
    }
    std::memcpy(name.data(), mcu.data(), mcu.size());
    pointQ90DatAtShippedData(mcu);
    return m_document.LoadMcuData(name.data(), info.data()) == 1;
}

StartupStatus Startup::chooseMcuByName(const StartupOptions& options) {
    platform::ProfileFile settings = platform::settings();
    const bool hidden = settings.getInt("OTHER", "HIDE", 0) != 0;
    const std::string mcu = settings.getString("INIT", "MCU", "");
    const std::string group = settings.getString("INIT", "GROUP", "");
    const std::string dbg = settings.getString("INIT", "DBG", "");
    // The selection runs when questions are due or when any of MCU, GROUP and DBG is missing from
    // the settings; with all three stored and no question due, they are used directly.
    if (options.forceQuestions || (options.honourHide && !hidden) || mcu.empty() || group.empty() ||
        dbg.empty()) {
        const StartupStatus status = runMcuSelection(options);
        if (status != StartupStatus::Ready) return status;
    } else {
        IN2_SetDbgFileName(dbg.c_str(), group.c_str());
        m_mcu = mcu;
    }
    // Either path must then load the MCU data and pass IN2_SetMcuDbgDat; a failure of either is
    // shown and reported as McuRefused.
    if (!loadMcuData(m_mcu) || IN2_SetMcuDbgDat() == 0) {
        m_document.ShowError();
        return StartupStatus::McuRefused;
    }
    return StartupStatus::Ready;
}

StartupStatus Startup::runMcuSelection(const StartupOptions& options) {
    platform::ProfileFile settings = platform::settings();
    const DebuggerInfo file =
        findDebuggerInfo(platform::dataDirectories(), Conf[KORVO_CONF_HARDWARE]);
    // An error from the search over the data directories is shown and ends start-up as McuRefused.
    if (file.error != 0) {
        m_document.ShowErrorCode(file.error);
        return StartupStatus::McuRefused;
    }
    const std::string configured = settings.getString("INIT", "MCU", "");
    std::size_t preselected = 0;
    const auto match = [&](const std::string& name) {
        return std::find(file.mcus.begin(), file.mcus.end(), name);
    };
    // The preselection is the MCU of the settings when the file lists it, otherwise the first MCU.
    if (auto it = match(configured); it != file.mcus.end())
        preselected = static_cast<std::size_t>(it - file.mcus.begin());

    std::optional<std::size_t> chosen;
    // mcuWithoutAsking is used only when the file lists it; otherwise the question is asked as
    // usual. When it is used, the clock question is skipped as well.
    const bool silent =
        !options.mcuWithoutAsking.empty() && match(options.mcuWithoutAsking) != file.mcus.end();
    if (silent)
        chosen = static_cast<std::size_t>(match(options.mcuWithoutAsking) - file.mcus.begin());
    else
        chosen = m_questions.chooseMcu(file.mcus, preselected);
    if (!chosen) return StartupStatus::Cancelled;
    // An index past the list, from a StartupQuestions that answers out of range, shows
    // CMD_ERR_SELECT_MCU and counts as a cancel.
    if (*chosen >= file.mcus.size()) {
        m_document.ShowErrorCode(CMD_ERR_SELECT_MCU);
        return StartupStatus::Cancelled;
    }
    const std::string mcu = file.mcus[*chosen];
    const std::string group = mcuGroup(mcu);

    // The clock list: the first entry, or the one of the settings when it is in range.
    const auto clocks = clockList(file.path, group);
    int32_t clock = -1;
    if (clocks) {
        clock = 0;
        // With CCK_CNT 4, CCK_POS 2 and a list of three clocks, entry 2 is preselected; CCK_POS 3
        // with the same list, or CCK_CNT 0, falls back to entry 0. An answer outside the list
        // keeps the preselection.
        const int32_t count = settings.getInt("INIT", "CCK_CNT", 0);
        const int32_t position = settings.getInt("INIT", "CCK_POS", -1);
        if (count != 0 && position >= 0 && position < count &&
            static_cast<std::size_t>(position) < clocks->size())
            clock = position;
        if (!silent) {
            const auto answer = m_questions.chooseClock(*clocks, static_cast<std::size_t>(clock));
            if (!answer) return StartupStatus::Cancelled;
            if (*answer < clocks->size()) clock = static_cast<int32_t>(*answer);
        }
    }

    // The file and group go to the engine and into the settings, so that the next start can take
    // them directly in chooseMcuByName.
    IN2_SetDbgFileName(file.path.c_str(), group.c_str());
    settings.writeString("INIT", "MCU", mcu);
    settings.writeString("INIT", "GROUP", group);
    settings.writeString("INIT", "DBG", file.path);
    // Each write replaces the file on its own, and a process killed between two of them
    // leaves the file as it stands: with the count cleared first, every state in between
    // reads as the default clock instead of a position that does not fit the count.
    settings.writeInt("INIT", "CCK_CNT", 0);
    // Without a clock list, the position is stored as -1 and the count as 0.
    settings.writeInt("INIT", "CCK_POS", clocks ? clock : -1);
    settings.writeInt("INIT", "CCK_CNT", clocks ? static_cast<int32_t>(clocks->size()) : 0);
    m_mcu = mcu;
    return StartupStatus::Ready;
}

bool Startup::runStartupScript() {
    const std::string script = !m_commandLineScript.empty()
                                    ? m_commandLineScript
                                    : platform::settings().getString("INIT", "ScriptFile", "");
    if (script.empty()) return true;
    command::ScriptRunner& runner = m_session.scripts();
    // A script that cannot be opened is shown as an error and reported as false. A script that
    // opens is run to its end, and runToEnd's outcome does not change the true returned.
    if (!runner.OpenScript(script)) {
        m_document.ShowError();
        return false;
    }
    runner.runToEnd();
    return true;
}

bool Startup::autoLoadWanted() const {
    return platform::settings().getInt("OTHER", "AutoLoad", 0) == 1;
}

// With no LOADFILE nothing is loaded and 1 is returned; LOADMODE defaults to 0. The CCK warning
// depends only on LoadFile setting warning to 1, whatever its result.
int32_t Startup::autoLoad() {
    const platform::ProfileFile settings = platform::settings();
    const std::string file = settings.getString("OTHER", "LOADFILE", "");
    if (file.empty()) return 1;
    const int32_t mode = settings.getInt("OTHER", "LOADMODE", 0);
    int32_t warning = 0;
    const int32_t result = m_document.LoadFile(file.c_str(), mode, &warning);
    if (warning == 1) cckWarning();
    return result;
}

// After one No, m_cckWarning stays false for the life of this Startup; the language is checked
// again each time the warning is shown.
void Startup::cckWarning() {
    if (!m_cckWarning) return;
    const char* text = platform::japaneseLanguage() ? kCckWarningJapanese : kCckWarningEnglish;
    if (platform::host().messageBox("Warning", text, platform::Buttons::YesNo,
                                    platform::Icon::Question) == platform::Answer::No)
        m_cckWarning = false;
}

// Aliases are saved only when start reached its end, since start loads them only on that path. The
// reconnect hook is cleared before Disconnect, so the document no longer holds a function
// referring to this Startup.
void Startup::shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_started) m_session.aliases().SaveAliases();
    m_document.setReconnect(nullptr);
    m_document.Disconnect();
}

}  // namespace korvo::shell
