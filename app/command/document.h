#pragma once
// The debugging document: the program's one way to the engine. Windows, dialogs and
// commands call its operations; it forwards each to the engine (which owns the target's
// run state) and, after every change of target state, broadcasts an update code to the
// command language and then to every subscribed view.
//
// Operations that only forward (no state, no broadcast) are inline here; the others
// live in document.cpp, the error display in errordisplay.cpp.

#include <korvoeng/korvoeng.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::command {

// Update codes passed to views (the hint of a broadcast).
enum UpdateCode : int32_t {
    kUpdateRunStarted = 1001,
    kUpdateRunStopped = 1002,
    kUpdateReset = 1003,
    kUpdateStepped = 1004,
    kUpdateSteppedOver = 1005,
    kUpdateReturned = 1006,
    kUpdateRegister = 1007,
    kUpdatePc = 1008,
    kUpdateMemory = 1009,
    kUpdateLoadEnded = 1010,
    kUpdateSoftBreaks = 1013,
    kUpdateTraceEnded = 1015,
    kUpdateTracePointPassed = 1016,
    kUpdateShowSource = 1018,
    kUpdateSearchPath = 1022,
    kUpdateQuitting = 1028,
    kUpdateLoadBegins = 1029,
    kUpdateCoverageCleared = 1103,
    kUpdateBreakMode = 1110,
    kUpdateFont = 1200,
    kUpdateTabWidth = 1201,
    kUpdateCoverageArea = 1300,
};

// Anything that reacts to update codes: the command language (always first) and views.
class UpdateListener {
public:
    virtual ~UpdateListener() = default;
    virtual void onUpdate(int32_t code) = 0;
};

// What the document needs from the program around it: the main frame of the windowed
// program, or korvo-cli's stand-in. Every member has a harmless default.
class Frame {
public:
    virtual ~Frame() = default;
    // The measured time after a stop, for the status bar.
    virtual void showMeasuredTime(std::string_view /*text*/) {}
    // A fatal error was shown: close the program through its normal close path.
    virtual void requestClose() {}
    // The toolbar/menus should re-read the run state (before a step starts).
    virtual void refreshCommandState() {}
    // Show or hide the busy cursor around long calls.
    virtual void setBusy(bool /*busy*/) {}
};

// Where messages go while script mode is on (the script window's output view).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void printMessage(std::string_view text) = 0;
};

// The source-view request filled by the `file` command before it broadcasts 1018.
struct SourceViewRequest {
    std::string file;  // empty: none (at most 1023 characters are kept)
    int16_t shortValue = 0;
    int32_t longValue = 0;
};

class Document {
public:
    // File names kept by the document (the last loaded file, the source-view request).
    static constexpr std::size_t kMaxFileName = 1023;

    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // --- wiring ---------------------------------------------------------------
    void setFrame(Frame* frame) { m_frame = frame; }
    Frame& frame() { return m_frame ? *m_frame : m_nullFrame; }
    // The command language reacts to every broadcast before the views do.
    void setCommandLanguage(UpdateListener* listener) { m_commandLanguage = listener; }
    void addView(UpdateListener* view);
    void removeView(UpdateListener* view);
    void setMessageSink(MessageSink* sink) { m_messageSink = sink; }
    // The settings file LoadFile records the last load in; empty (the default) means
    // korvo::platform::settingsPath() at the time of the load.
    void setSettingsPath(std::string path) { m_settingsPath = std::move(path); }

    // --- state ------------------------------------------------------------------
    // KORVO_RUNNING or KORVO_STOPPED: the engine's run state (the Info block's word, which
    // every engine call keeps current), running still while the stop that an engine call
    // found has not gone out to the views: the next poll sends it.
    int32_t runState() const {
        return Info[KORVO_INFO_RUNNING] != 0 || m_announcedRunning ? KORVO_RUNNING
                                                                    : KORVO_STOPPED;
    }
    // A step call made through the document is on the stack (from before the call until
    // its update code went out).
    bool stepping() const { return m_stepping; }
    bool scriptMode() const { return m_scriptMode; }
    bool broadcastOn() const { return m_broadcastOn; }
    SourceViewRequest& sourceViewRequest() { return m_sourceView; }
    const std::string& lastLoadedFile() const { return m_lastLoadedFile; }
    int32_t lastLoadKind() const { return m_lastLoadKind; }

    // --- link -------------------------------------------------------------------
    int32_t Init(int32_t kind, const char* arg1, int32_t arg2);
    int32_t Disconnect() { return IN1_Dis_Connect(); }

    // A code the engine sets when the link to the emulator is lost (the link's own
    // codes 1700 to 1716, but not the time-out 1707, 1709 and 1710, which leave the
    // link open).
    static bool isLinkLoss(int32_t code);
    // A link code (1700 to 1716): a failure of the link rather than of the target.
    static bool isLinkError(int32_t code);
    // Called after an engine call failed: when xdb_err says the link is lost, the
    // document remembers it and, if the views were told the target runs, tells them
    // it stopped (1002 goes out); xdb_err is kept.
    void noteFailure();
    bool linkLost() const { return m_linkLost; }
    // How to connect again (the start-up's connection with its arguments); 1 or 0 with
    // xdb_err set. Installed once the debugger is up.
    void setReconnect(std::function<int32_t()> reconnect) { m_reconnect = std::move(reconnect); }
    // Connects again through the installed function; on success the link is healthy
    // again, the target was reset by the connection and 1003 goes out.
    int32_t Reconnect();

    // --- expressions ------------------------------------------------------------
    int32_t EvalExpression(const char* text, uint32_t radix, int32_t context, uint32_t* result) {
        return EXP_Eval(text, radix, context, result);
    }
    int32_t AssignMacro(const char* text, uint32_t radix, int32_t context) {
        return EXP_Eassign(text, radix, context);
    }
    uint32_t ChangeRadix(uint32_t radix) { return EXP_Change_RADIX(radix); }
    int32_t InitExpressions() { return EXP_Init(); }

    // --- execution --------------------------------------------------------------
    int32_t Go(int32_t start, int32_t breakAddress, int32_t passCount);
    int32_t GoToAddress(int32_t start, int32_t address) { return Go(start, address, 1); }
    int32_t GoBreak(int32_t start);
    int32_t Stop();
    int32_t Reset();
    int32_t SourceStep(int32_t* pc, int32_t count, int32_t ignored, int32_t* result);
    int32_t SourceOver(int32_t* pc, int32_t count, int32_t* line, const char** file);
    int32_t SourceReturn(int32_t* pc, int32_t* line, const char** file);
    int32_t Step(int32_t* pc, int32_t count);
    int32_t Over(int32_t* pc, int32_t count);
    int32_t Return(int32_t* pc);
    int32_t CheckRun(int32_t* state, int32_t poll);
    int32_t CheckRunAndTrace(int32_t* state, int32_t poll);
    int32_t GetBreakMode() { return IN1_Get_BrkMode(); }
    int32_t SetBreakMode(int32_t mode) { return IN1_Set_BrkMode(mode); }
    int32_t GetGoMode(int32_t* out) { return IN1_Get_GM(out); }
    int32_t SetGoMode(int32_t mode) { return IN1_Set_GM(mode); }
    int32_t CheckPofStatus(int32_t* out);  // always 1
    int32_t GetServiceInfo(int32_t code) { return IN1_Get_service_info(code); }
    int32_t GetMcuInfo(int32_t code) { return IN1_Get_mcu_info(code); }
    int32_t GetMeasure(const char** text);  // IN1_Get_Measure

    // --- registers ----------------------------------------------------------------
    int32_t GetPC(int32_t* out) { return IN1_Get_PC(out); }
    int32_t GetAllRegisters(int32_t* values) { return IN1_Get_all_reg(values); }
    int32_t GetReg(int32_t number, char* name, int32_t* value, int32_t* digits) {
        return IN1_Get_reg(number, name, value, digits);
    }
    int32_t PutPC(int32_t value);
    int32_t PutReg(int32_t number, int32_t value, int32_t digits);

    // --- memory -------------------------------------------------------------------
    int32_t GetRom(int32_t address, int32_t count, uint16_t* words) {
        return IN1_Get_Rom(address, count, words);
    }
    int32_t GetRam(int32_t address, int32_t count, uint8_t* nibbles) {
        return IN1_Get_Ram(address, count, nibbles);
    }
    int32_t GetRamNoCache(int32_t address, int32_t count, uint8_t* nibbles) {
        return IN1_Get_Ram_NC(address, count, nibbles);
    }
    int32_t ClearMemoryCache() { return IN1_Clear_Mem_Cache(); }
    int32_t PutRom(int32_t address, int32_t count, const uint16_t* words);
    int32_t PutRam(int32_t address, int32_t count, const uint8_t* nibbles);
    int32_t FillRom(int32_t start, int32_t end, int32_t word);
    int32_t FillRam(int32_t start, int32_t end, int32_t nibble);
    int32_t MoveRom(int32_t start, int32_t end, int32_t destination);
    int32_t MoveRam(int32_t start, int32_t end, int32_t destination);
    int32_t StoreHex(int32_t block, char* high, char* low) {
        return IN1_Store_Hex(block, high, low);
    }

    // --- software breakpoints ---------------------------------------------------------
    int32_t SetBP(int32_t address);
    int32_t ResetBP(int32_t address);
    int32_t AllResetBP();
    int32_t DisableBP(int32_t address);
    int32_t AllDisableBP();
    int32_t AllEnableBP();
    int32_t SearchBP(int32_t address, int32_t* out) { return IN1_Search_BP(address, out); }
    int32_t GetBP(int32_t* address, int32_t* state, int32_t mode) {
        return IN1_Get_BP(address, state, mode);
    }
    int32_t SetSoftBreakMode() { return IN1_Set_SoftBP(); }

    // Hardware break events, trace, coverage reading, measurement and clock, and the
    // symbol queries add nothing to the engine's exports: callers use those directly.

    // --- coverage, target status, MCU data, loading ----------------------------------
    int32_t ClearCoverage();  // broadcasts 1103
    int32_t CheckMcuStatus(int32_t* out) { return IN2_Check_MCU_status(out); }
    int32_t LoadMcuData(char* name, char* info) { return LOAD_Dat(name, info) == 1 ? 1 : 0; }
    // LOAD_File with the 1029/1010 broadcasts; on success remembers the file and records
    // its full path and kind in the settings ("OTHER"/"LOADFILE", "OTHER"/"LOADMODE").
    int32_t LoadFile(const char* name, int32_t kind, int32_t* warning);

    // --- errors (errordisplay.cpp) -------------------------------------------------------
    int32_t GetError() const { return xdb_err; }
    void SetError(int32_t code);
    void SetErrorValue(int32_t code, int32_t value);
    void SetErrorText(int32_t code, std::string_view text);
    void SetErrorTextLine(int32_t code, std::string_view text, int32_t value);
    int32_t ShowErrorCode(int32_t code);
    int32_t ShowErrorValue(int32_t code, int32_t value);
    int32_t ShowErrorText(int32_t code, std::string_view text);
    int32_t ShowErrorTextLine(int32_t code, std::string_view text, int32_t value);
    // Shows the message of xdb_err; returns the catalogue kind (0 when not catalogued).
    int32_t ShowError();
    void Beep();

    // --- switches and notification ------------------------------------------------------
    void SetScriptMode(bool on) { m_scriptMode = on; }
    void EnableBroadcast() { m_broadcastOn = true; }
    int32_t SetBroadcast(int32_t flag);  // 0 or 1; anything else refused with 0
    int32_t Broadcast(int32_t code);

private:
    Frame m_nullFrame;
    Frame* m_frame = nullptr;
    UpdateListener* m_commandLanguage = nullptr;
    std::vector<UpdateListener*> m_views;
    MessageSink* m_messageSink = nullptr;
    std::string m_settingsPath;
    std::function<int32_t()> m_reconnect;
    bool m_linkLost = false;

    // What the last run-state code told the views (1001 running, 1002 stopped): a stop
    // that any engine call found goes out once, at the next poll or failure.
    bool m_announcedRunning = false;
    bool m_stepping = false;
    bool m_scriptMode = false;
    bool m_broadcastOn = false;
    int32_t m_lastTraceState = KORVO_STOPPED;  // CheckRunAndTrace's previous state
    bool m_tracePassedNoticed = false;
    bool m_traceEndedNoticed = false;
    SourceViewRequest m_sourceView;
    std::string m_lastLoadedFile;
    int32_t m_lastLoadKind = 0;
};

}  // namespace korvo::command
