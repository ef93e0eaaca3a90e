// IN1_Init and the queries about the connected emulator.
#include <cstdio>
#include <cstring>
#include <string>

#include <korvo/platform/settings.h>
#include <korvoeng/breakpoints.h>
#include <korvoeng/connection.h>
#include <korvoeng/debugdata.h>
#include <korvoeng/events.h>
#include <korvoeng/execution.h>
#include <korvoeng/memory.h>
#include <korvoeng/services.h>
#include <wirelet/wirelet.h>

#include "protocol/connection.h"
#include "protocol/eventcmds.h"
#include "core/engine.h"
#include "protocol/execcmds.h"
#include "protocol/framecodec.h"
#include "protocol/linkport.h"
#include "core/errorcell.h"
#include "core/guarded.h"
#include "target/eventunit.h"
#include "target/target.h"
#include "target/targetstate.h"
#include "target/userquestions.h"

namespace korvo::engine {
namespace {

using protocol::connection;

// initUsb calls the handshake up to this many times and stops at the first success, so a slow
// emulator gets several chances before the connection is refused.
constexpr int kHandshakeAttempts = 10;
constexpr int32_t kConnectTimeOut = 4;     // seconds, while connecting
constexpr int32_t kDownloadTimeOut = 100;  // seconds, around a firmware download
constexpr int32_t kParallelTimeOut = 3;    // below the link's minimum: it keeps its default
constexpr int32_t kDefaultTimeOut = 30;
constexpr int32_t kBreakModeSoftware = 100;
// The INIT/MCU setting is cut to this many characters before it goes into the DATAFILE line of the
// version text; for example, a twelve-character name keeps its first nine.
constexpr std::size_t kMaxIniMcu = 9;

constexpr std::string_view kBanner = "KORVO           Ver.1.01.00\n";
constexpr std::string_view kNotice = "Debugger engine for the Q90 Series in-circuit emulators.\n";

// Brings the emulator and the engine's tables to the state after a reset, in this order.
int32_t commonInitialisation() {
    // Only the listed words of the info block are cleared before the reset command; all other
    // words keep their values.
    auto info = infoBlock();
    for (int word : {1, 2, 3, 4, 6, 7, 8, 11}) info[static_cast<std::size_t>(word)] = 0;
    // Each step stops the sequence at its first failure and returns 0, so the later commands are
    // never sent and the failing step's error stays in the cell.
    if (!protocol::sendReset(protocol::codec())) return 0;
    setBreakMode(kBreakModeSoftware);
    // The breakpoint reset plants only when the stored break mode is software break, so
    // setBreakMode must run before it.
    if (resetAllBreakpoints() == 0) return 0;
    resetEventSettings();
    if (putClock(0) == 0 || setMeasureMode(0) == 0) return 0;
    if (!protocol::sendPrepareRun(protocol::codec())) return 0;
    if (sendEventDefaults() == 0) return 0;
    // The result of the whole initialisation is the final planting's result, so a failure there
    // fails the connection.
    return plantSoftBreakpoints();
}

// Asks the user, then downloads the monitor file with the progress dialog. 1 when done or
// declined.
int32_t monitorDownload(protocol::Connection& conn) {
    // Declining returns 1 with nothing downloaded. initUsb then goes on and runs the version check
    // again.
    if (!askUser(protocol::Question::DownloadFirmware)) return 1;
    const XdbWindow dialog = xdbCreateMonitorDialog(xdbGetToplevel());
    const std::string& path = conn.monitorPath();
    const int32_t file = P_fopen(path.c_str(), "r");
    // A zero handle means the monitor file could not be opened. The dialog is destroyed first so
    // it is not left on screen, and the error carries the path.
    if (file == 0) {
        xdbDestroyGenericDialog(dialog);
        setError(IN_ERR_NO_FILE, path);
        return 0;
    }
    // The download runs only when checkStopped succeeds. The file is closed and the dialog
    // destroyed whichever way it ends.
    const int32_t result =
        checkStopped() == 0 ? 0 : conn.downloadMonitorFile(file, path, xdbMonitorRedraw);
    P_fclose(file);
    xdbDestroyGenericDialog(dialog);
    return result;
}

int32_t initUsb(const char* serial, int32_t arg2) {
    const LinkFunctions& link = korvo::engine::link();
    protocol::FrameCodec& codec = protocol::codec();
    codec.resetLink();
    codec.setLinkTimeOut(kConnectTimeOut);
    // A null or empty serial is passed to the link as nullptr, which lets the link open any
    // emulator rather than a named one.
    const bool anyEmulator = serial == nullptr || serial[0] == '\0';
    if (link.open(WIRELET_DEV_USB, anyEmulator ? nullptr : serial, arg2) == 0) {
        setError(IN_ERR_CONNECT);
        return 0;
    }
    protocol::Connection& conn = connection();
    bool identified = false;
    for (int attempt = 0; attempt < kHandshakeAttempts && !identified; ++attempt) {
        identified = conn.handshake() != 0;
    }
    if (!identified) {
        // An unsupported-emulator or missing-file error from the handshake is kept as it is, and
        // any other failure becomes a plain connect error.
        if (lastError() != IN_ERR_NOT_SUPPORTED && lastError() != IN_ERR_NO_FILE) {
            setError(IN_ERR_CONNECT);
        }
        return 0;
    }
    // The version check refuses an emulator of any kind but the one whose firmware comes
    // from our files (1502).
    if (conn.versionCheck() == 0) {
        // Only a firmware-download error, with environment word 4 equal to 1, leads to a download.
        // Any other failed check returns 0 with the check's own error.
        if (lastError() != IN_ERR_FW_DOWNLOAD || conn.environment(4) != 1) return 0;
        // The long timeout covers the whole firmware download and is replaced by the configured
        // timeout below.
        codec.setLinkTimeOut(kDownloadTimeOut);
        if (monitorDownload(conn) == 0) {
            setError(IN_ERR_FW_FAILED);
            return 0;
        }
        conn.versionCheck();
    }
    // The working timeout comes from OTHER/TIMEOUT in the settings, or 30 seconds when the key is
    // absent.
    codec.setLinkTimeOut(korvo::platform::settings().getInt("OTHER", "TIMEOUT", kDefaultTimeOut));
    return commonInitialisation();
}

int32_t initParallel(int32_t deviceType, const char* arg1, int32_t arg2) {
    const LinkFunctions& link = korvo::engine::link();
    protocol::codec().resetLink();
    if (link.open(deviceType, arg1, arg2) == 0) {
        setError(IN_ERR_CONNECT);
        return 0;
    }
    protocol::codec().setLinkTimeOut(kParallelTimeOut);
    return commonInitialisation();
}

std::string& versionInfoText() {
    return currentEngine().versionInfo();
}

}  // namespace

// Codes not listed give 0. The answers depend on whether the connection is the downloadable kind,
// and for 278 to 281 on the stored target type otherwise.
int32_t serviceInfo(int32_t code) {
    const bool downloadable = protocol::connection().kind() == protocol::kKindDownloadable;
    const int32_t targetType = Info[KORVO_INFO_TARGET_TYPE];
    switch (code) {
        case 275:
            return 1;
        case 278:
        case 279:
            return downloadable ? 1 : targetType;
        case 280:
        case 281:
            return downloadable ? 0 : targetType;
        case IN1_SERVICE_MCU_BY_NAME:
            return downloadable ? 1 : 0;
        case 300:
            return downloadable ? 0 : 1;
        case 301:
            return downloadable ? 1 : 0;
        case IN1_SERVICE_END_ON_FAILURE:
            return downloadable ? 2 : 1;
        default:
            return 0;
    }
}

// The name argument is not used. Any exception thrown by the handshake is turned into a send error
// and 0, like a failed handshake.
int32_t identifyMcu(char* name, char* info) {
    (void)name;
    try {
        if (connection().handshake() == 0) {
            setError(IN_ERR_SEND);
            return 0;
        }
    } catch (...) {
        setError(IN_ERR_SEND);
        return 0;
    }
    // strnlen reads at most five characters, so the target type is 1 only when info has at least
    // five characters and the fifth is 'R'. For example, "ABCDR" gives 1 and "ABCD" gives 0.
    const bool rom = info != nullptr && strnlen(info, 5) == 5 && info[4] == 'R';
    Info[KORVO_INFO_TARGET_TYPE] = rom ? 1 : 0;
    return 1;
}

}  // namespace korvo::engine

extern "C" {

KORVO_API int32_t IN1_Init(int32_t kind, const char* arg1, int32_t arg2) {
    using namespace korvo::engine;
    return guarded<int32_t>(0, IN_ERR_CONNECT, [&]() -> int32_t {
        switch (kind) {
            case IN1_KIND_SERIAL:
                // Not supported: no link is opened, and the caller is told so.
                setError(IN_ERR_CONNECT);
                return 0;
            case IN1_KIND_PARALLEL_5:
                // The two parallel kinds differ only in the link device type that is passed on.
                return initParallel(WIRELET_DEV_PARA_CARD_9X, arg1, arg2);
            case IN1_KIND_PARALLEL_4:
                return initParallel(WIRELET_DEV_PARA_CARD_NT, arg1, arg2);
            case IN1_KIND_USB:
                return initUsb(arg1, arg2);
            default:
                setError(IN_ERR_CONNECT);
                return 0;
        }
    });
}

KORVO_API int32_t IN1_Dis_Connect(void) {
    return korvo::engine::guarded([] {
        korvo::engine::link().close();
        return 1;
    });
}

KORVO_API void IN1_SetEnv(const int32_t* words) {
    korvo::engine::guarded([&] {
        korvo::engine::protocol::connection().setEnvironment(words);
        return 1;
    });
}

KORVO_API int32_t IN1_Get_service_info(int32_t code) {
    return korvo::engine::guarded([&] { return korvo::engine::serviceInfo(code); });
}

KORVO_API int32_t IN1_Get_Version_info(const char** out) {
    using namespace korvo::engine;
    return guarded<int32_t>(0, IN_ERR_SEND, [&]() -> int32_t {
        protocol::Connection& conn = connection();
        // A downloadable connection skips the handshake and the rebuild of the firmware version
        // text. Other kinds must handshake first, and fail with a send error if it does not
        // answer.
        if (conn.kind() != protocol::kKindDownloadable) {
            if (conn.handshake() == 0) {
                setError(IN_ERR_SEND);
                return 0;
            }
            conn.buildVersionText();
        }
        std::string mcu = korvo::platform::settings().getString("INIT", "MCU", "");
        if (mcu.size() > kMaxIniMcu) mcu.resize(kMaxIniMcu);
        const std::string_view parts[] = {"\n",
                                          kBanner,
                                          "Firmware        Ver.",
                                          conn.firmwareVersionText(),
                                          "\nDATAFILE        ",
                                          mcu,
                                          ".DAT\n\n",
                                          kNotice};
        // The text lives in the engine's version-info string and is rebuilt on each call, so the
        // pointer given in *out points into that string and holds only until the next rebuild.
        std::string& text = versionInfoText();
        text.clear();
        for (std::string_view part : parts) text.append(part.data(), part.size());
        if (out != nullptr) *out = text.c_str();
        return 1;
    });
}

KORVO_API int32_t IN1_Get_McuName(char* name, char* info) {
    return korvo::engine::guarded([&] { return korvo::engine::identifyMcu(name, info); });
}

KORVO_API int32_t IN2_Get_target_type(void) {
    // Reads the info word directly, with no guard or emulator exchange, so it reports whatever
    // identifyMcu last stored.
    return Info[KORVO_INFO_TARGET_TYPE];
}

KORVO_API int32_t IN2_Check_MCU_status(int32_t* out) {
    using namespace korvo::engine;
    return guarded([&]() -> int32_t {
        const int32_t state =
            protocol::pollExecutionStatus(protocol::codec(), targetState().stopPending);
        if (state == 0) return 0;
        if (out != nullptr) *out = state;
        // Returns 1 only when the poll succeeded and the target is not running. When the poll
        // fails, 0 is returned and *out is left untouched.
        return state != KORVO_RUNNING ? 1 : 0;
    });
}

KORVO_API int32_t IN2_Download_monitorfile(int32_t file, const char* name,
                                           In2MonitorProgress progress) {
    return korvo::engine::guarded([&]() -> int32_t {
        if (korvo::engine::checkStopped() == 0) return 0;
        return korvo::engine::protocol::connection().downloadMonitorFile(
            file, name != nullptr ? name : "", progress);
    });
}

// The outputs are written only after both the stopped check and the read succeed, and any null
// pointer is skipped.
KORVO_API int32_t IN2_Get_lan_config(uint32_t* first, uint16_t* second, uint32_t* third) {
    uint32_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    if (korvo::engine::guarded([] { return korvo::engine::checkStopped(); }) == 0) return 0;
    if (korvo::engine::protocol::connection().getLanConfig(a, b, c) == 0) return 0;
    if (first != nullptr) *first = a;
    if (second != nullptr) *second = b;
    if (third != nullptr) *third = c;
    return 1;
}

// The configuration is sent only when the stopped check succeeds.
KORVO_API int32_t IN2_Put_lan_config(uint32_t first, uint16_t second, uint32_t third) {
    if (korvo::engine::guarded([] { return korvo::engine::checkStopped(); }) == 0) return 0;
    return korvo::engine::protocol::connection().putLanConfig(first, second, third);
}

}  // extern "C"
