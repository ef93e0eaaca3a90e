// The document's operations that keep state or broadcast; the plain forwards are inline
// in document.h and the error display lives in errordisplay.cpp.

#include "command/document.h"

#include <korvoeng/errors.h>
#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvoeng/events.h>
#include <korvoeng/image.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace korvo::command {

namespace {

// What the settings remember of the last loaded file: its full path. Names may use "\"
// as a separator; a path that cannot be resolved (the file went away after the load)
// is still made absolute so the next start finds the same place.
std::string fullPathOf(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error) {
        resolved = std::filesystem::absolute(path, error);
        if (error) return path;
    }
    return resolved.string();
}

// The file LOAD_File opens for a load of this kind: the name without its extension (cut
// as the engine cuts it) and the kind's extension as the engine writes it, so that what
// is shown and recorded names a file that exists on a case-sensitive system.
std::string openedFileName(std::string_view name, int32_t kind) {
    const char* extension = nullptr;
    switch (kind) {
        case LOAD_FILE_PROGRAM_AND_SYMBOLS:
        case LOAD_FILE_PROGRAM:
            extension = ".hex";
            break;
        case LOAD_FILE_SYMBOLS:
            extension = ".sym";
            break;
        case LOAD_FILE_LOW_HALF:
            extension = ".hel";
            break;
        case LOAD_FILE_HIGH_HALF:
            extension = ".heu";
            break;
        default:
            return std::string(name);
    }
    std::string_view base = name;
    const std::size_t dot = name.rfind('.');
    const std::size_t separator = name.find_last_of("/\\:");
    if (dot != std::string_view::npos && dot != 0 &&
        (separator == std::string_view::npos || separator + 1 < dot))
        base = name.substr(0, dot);
    return std::string(base) + extension;
}

}  // namespace

Document::Document() = default;
Document::~Document() = default;

void Document::addView(UpdateListener* view) {
    if (view != nullptr && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void Document::removeView(UpdateListener* view) {
    std::erase(m_views, view);
}

// --- link --------------------------------------------------------------------------

int32_t Document::Init(int32_t kind, const char* arg1, int32_t arg2) {
    m_announcedRunning = false;
    m_stepping = false;
    const int32_t result = IN1_Init(kind, arg1, arg2);
    m_linkLost = result == 0 && isLinkLoss(xdb_err);
    return result;
}

bool Document::isLinkError(int32_t code) {
    return code >= IN_ERR_LINK_FIRST && code <= IN_ERR_LINK_LAST;
}

bool Document::isLinkLoss(int32_t code) {
    return isLinkError(code) && code != IN_ERR_TIME_OUT && code != IN_ERR_SEND &&
           code != IN_ERR_LINK_PARAMETER;
}

void Document::noteFailure() {
    if (!isLinkLoss(xdb_err)) return;
    m_linkLost = true;
    m_stepping = false;
    if (!m_announcedRunning) return;
    // Nothing runs that the debugger could follow any more (the engine took the target as
    // stopped); the views are told, and the reason stays the loss.
    const int32_t code = xdb_err;
    Broadcast(kUpdateRunStopped);
    xdb_err = code;
}

int32_t Document::Reconnect() {
    if (!m_reconnect) {
        xdb_err = IN_ERR_NOT_CONNECTED;
        return 0;
    }
    m_announcedRunning = false;
    m_stepping = false;
    if (m_reconnect() == 0) {
        m_linkLost = true;
        return 0;
    }
    m_linkLost = false;
    Broadcast(kUpdateReset);
    return 1;
}

// --- execution ---------------------------------------------------------------------

int32_t Document::Go(int32_t start, int32_t breakAddress, int32_t passCount) {
    const int32_t result = IN1_Go_exe(start, breakAddress, passCount);
    if (result) Broadcast(kUpdateRunStarted);
    return result;
}

int32_t Document::GoBreak(int32_t start) {
    const int32_t result = IN1_Gb_exe(start);
    if (result) Broadcast(kUpdateRunStarted);
    return result;
}

int32_t Document::Stop() {
    if (m_stepping) {
        // A step call is still on the stack below us (we were reached from its message
        // pump): only ask the engine to end the sequence; the step reports itself.
        m_stepping = false;
        EVT_Cancel();
        return 1;
    }
    const int32_t result = IN1_Stop_exe();
    if (result) Broadcast(kUpdateRunStopped);
    return result;
}

int32_t Document::Reset() {
    const int32_t result = IN1_Reset();
    if (result) Broadcast(kUpdateReset);
    return result;
}

namespace {

// Brackets a step-type call: stepping is set (and the toolbar told) before the call and
// cleared after it; the update code goes out whatever the result.
template <typename Call>
int32_t runStep(Document& document, bool& stepping, int32_t code, Call call) {
    stepping = true;
    document.frame().refreshCommandState();
    const int32_t result = call();
    stepping = false;
    document.Broadcast(code);
    return result;
}

}  // namespace

int32_t Document::SourceStep(int32_t* pc, int32_t count, int32_t ignored, int32_t* result) {
    return runStep(*this, m_stepping, kUpdateStepped,
                   [&] { return IN1_SrcStep_exe(pc, count, ignored, result); });
}

int32_t Document::SourceOver(int32_t* pc, int32_t count, int32_t* line, const char** file) {
    return runStep(*this, m_stepping, kUpdateSteppedOver,
                   [&] { return IN1_SrcOver_exe(pc, count, line, file); });
}

int32_t Document::SourceReturn(int32_t* pc, int32_t* line, const char** file) {
    return runStep(*this, m_stepping, kUpdateReturned,
                   [&] { return IN1_SrcReturn_exe(pc, line, file); });
}

int32_t Document::Step(int32_t* pc, int32_t count) {
    return runStep(*this, m_stepping, kUpdateStepped, [&] { return IN1_Step_exe(pc, count); });
}

int32_t Document::Over(int32_t* pc, int32_t count) {
    return runStep(*this, m_stepping, kUpdateSteppedOver,
                   [&] { return IN1_Over_exe(pc, count); });
}

int32_t Document::Return(int32_t* pc) {
    return runStep(*this, m_stepping, kUpdateReturned, [&] { return IN1_Return_exe(pc); });
}

int32_t Document::CheckRun(int32_t* state, int32_t poll) {
    if (m_stepping) {
        if (state != nullptr) *state = KORVO_RUNNING;
        return 1;
    }
    // Without a poll the state is reported as it stands, and no stop goes out.
    int32_t seen = runState();
    if (poll != 1) {
        if (state != nullptr) *state = seen;
        return 1;
    }
    // The engine answers whether the target runs; a stop it found (in this poll or in any
    // call before it) goes out once.
    if (IN1_Check_run(&seen) == 0) {
        const bool lost = isLinkLoss(xdb_err);
        noteFailure();
        // A failed poll can still complete a stop (a run broken by a stack fault): the views
        // hear of the stop, and the caller keeps the reason. A poll that got no answer leaves
        // the stop to the next one.
        if (!lost && m_announcedRunning && seen == KORVO_STOPPED) {
            const int32_t code = xdb_err;
            Broadcast(kUpdateRunStopped);
            xdb_err = code;
        }
        if (state != nullptr) *state = seen;
        return 0;
    }
    if (m_announcedRunning && seen == KORVO_STOPPED) Broadcast(kUpdateRunStopped);
    if (state != nullptr) *state = seen;
    return 1;
}

int32_t Document::CheckRunAndTrace(int32_t* state, int32_t poll) {
    int32_t seen = runState();
    if (!CheckRun(&seen, poll)) return 0;
    if (state != nullptr) *state = seen;
    if (m_stepping || poll == 0) return 1;
    if (seen == KORVO_RUNNING) {
        if (m_lastTraceState == KORVO_STOPPED) {
            m_tracePassedNoticed = false;
            m_traceEndedNoticed = false;
        }
        int32_t flag = 0;
        if (!m_tracePassedNoticed && IN2_Check_rtt_pass(&flag) && flag == 1) {
            m_tracePassedNoticed = true;
            Broadcast(kUpdateTracePointPassed);
        }
        flag = 0;
        if (!m_traceEndedNoticed && IN2_Check_rtt_end(&flag) && flag == 1) {
            m_traceEndedNoticed = true;
            Broadcast(kUpdateTraceEnded);
        }
    }
    m_lastTraceState = seen;
    return 1;
}

int32_t Document::CheckPofStatus(int32_t* out) {
    int32_t status = 0;
    IN1_Check_POF_status(&status);
    if (out != nullptr) *out = status;
    return 1;
}

int32_t Document::GetMeasure(const char** text) {
    return IN1_Get_Measure(text);
}

// --- registers -----------------------------------------------------------------------

int32_t Document::PutPC(int32_t value) {
    const int32_t result = IN1_Put_PC(value);
    if (result) Broadcast(kUpdatePc);
    return result;
}

int32_t Document::PutReg(int32_t number, int32_t value, int32_t digits) {
    const int32_t result = IN1_Put_reg(number, value, digits);
    if (result) Broadcast(number == 0 ? kUpdatePc : kUpdateRegister);
    return result;
}

// --- memory ----------------------------------------------------------------------------

namespace {

int32_t broadcastOnSuccess(Document& document, int32_t result, int32_t code) {
    if (result) document.Broadcast(code);
    return result;
}

}  // namespace

int32_t Document::PutRom(int32_t address, int32_t count, const uint16_t* words) {
    return broadcastOnSuccess(*this, IN1_Put_Rom(address, count, words), kUpdateMemory);
}

int32_t Document::PutRam(int32_t address, int32_t count, const uint8_t* nibbles) {
    return broadcastOnSuccess(*this, IN1_Put_Ram(address, count, nibbles), kUpdateMemory);
}

int32_t Document::FillRom(int32_t start, int32_t end, int32_t word) {
    return broadcastOnSuccess(*this, IN1_Fill_Rom(start, end, word), kUpdateMemory);
}

int32_t Document::FillRam(int32_t start, int32_t end, int32_t nibble) {
    return broadcastOnSuccess(*this, IN1_Fill_Ram(start, end, nibble), kUpdateMemory);
}

int32_t Document::MoveRom(int32_t start, int32_t end, int32_t destination) {
    return broadcastOnSuccess(*this, IN1_Move_Rom(start, end, destination), kUpdateMemory);
}

int32_t Document::MoveRam(int32_t start, int32_t end, int32_t destination) {
    return broadcastOnSuccess(*this, IN1_Move_Ram(start, end, destination), kUpdateMemory);
}

// --- software breakpoints ----------------------------------------------------------------

int32_t Document::SetBP(int32_t address) {
    return broadcastOnSuccess(*this, IN1_Set_BP(address), kUpdateSoftBreaks);
}

int32_t Document::ResetBP(int32_t address) {
    return broadcastOnSuccess(*this, IN1_Reset_BP(address), kUpdateSoftBreaks);
}

int32_t Document::AllResetBP() {
    return broadcastOnSuccess(*this, IN1_All_Reset_BP(), kUpdateSoftBreaks);
}

int32_t Document::DisableBP(int32_t address) {
    return broadcastOnSuccess(*this, IN1_Disable_BP(address), kUpdateSoftBreaks);
}

int32_t Document::AllDisableBP() {
    frame().setBusy(true);
    const int32_t result = IN1_All_Disable_BP();
    frame().setBusy(false);
    return broadcastOnSuccess(*this, result, kUpdateSoftBreaks);
}

int32_t Document::AllEnableBP() {
    frame().setBusy(true);
    const int32_t result = IN1_All_Enable_BP();
    frame().setBusy(false);
    return broadcastOnSuccess(*this, result, kUpdateSoftBreaks);
}

// --- coverage and loading ----------------------------------------------------------------

int32_t Document::ClearCoverage() {
    return broadcastOnSuccess(*this, IN2_Clear_cv_data(), kUpdateCoverageCleared);
}

int32_t Document::LoadFile(const char* name, int32_t kind, int32_t* warning) {
    Broadcast(kUpdateLoadBegins);
    const int32_t result = LOAD_File(name, kind, warning);
    const std::string fileName = openedFileName(name != nullptr ? name : "", kind);
    const std::string kept = platform::detail::cutUtf8(fileName, kMaxFileName);
    if (!result) {
        // The views' reaction to the end of the load may call the engine and overwrite
        // the error cell: the load's own number is what the caller must see.
        const int32_t code = xdb_err;
        m_lastLoadedFile = kept;
        m_lastLoadKind = 1;
        Broadcast(kUpdateLoadEnded);
        xdb_err = code;
        return 0;
    }
    m_lastLoadedFile = kept;
    m_lastLoadKind = kind;
    Broadcast(kUpdateLoadEnded);
    auto profile = m_settingsPath.empty() ? platform::settings()
                                          : platform::ProfileFile(m_settingsPath);
    profile.writeString("OTHER", "LOADFILE", fullPathOf(fileName));
    profile.writeInt("OTHER", "LOADMODE", kind);
    return 1;
}

// --- switches and notification -------------------------------------------------------------

int32_t Document::SetBroadcast(int32_t flag) {
    if (flag != 0 && flag != 1) return 0;
    m_broadcastOn = flag == 1;
    return 1;
}

int32_t Document::Broadcast(int32_t code) {
    // Taken before anyone hears the code, so that a reaction that polls sends nothing twice.
    if (code == kUpdateRunStarted) m_announcedRunning = true;
    if (code == kUpdateRunStopped) m_announcedRunning = false;
    if (code == kUpdateRunStopped) {
        // The status bar shows the measured time of every stop, even while the views
        // are not being told.
        const char* text = nullptr;
        if (GetMeasure(&text) && text != nullptr) frame().showMeasuredTime(text);
    }
    if (!m_broadcastOn) return 1;
    if (m_commandLanguage != nullptr) m_commandLanguage->onUpdate(code);
    // A view may close itself (or another) while reacting: walk a copy and skip the
    // views that are gone by the time their turn comes.
    const auto views = m_views;
    for (UpdateListener* view : views) {
        if (std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            view->onUpdate(code);
    }
    return 1;
}

}  // namespace korvo::command
