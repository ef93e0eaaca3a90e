// Calls the exports of the engine and of the link library while the process ends: from an
// exit handler and from the destructor of a static object. Both were registered before the
// libraries made their own state, so they run after it would have been destroyed had it been
// ordinary static objects. The program connects to q90ice's server in-process first, so the
// link has a channel to close. It exits 0 when every call answered as it would have before
// the exit; a crash, a sanitizer report or a wrong answer makes it fail.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include "iceserverthread.h"
#include "sandbox.h"

namespace {

constexpr const char* kSerial = "EXITCALL1";
// Longer than a short string's inline buffer, so a destroyed copy would be freed memory.
constexpr const char* kSearchPath = "/a/search/path/that/is/long;/and/another/one/as/well";

int g_failures = 0;
// Outside the sandbox, which is removed before the last calls.
std::string g_outputDirectory;
std::string g_outputFile;

void check(bool ok, const char* when, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s failed (code %d)\n", when, what, static_cast<int>(xdb_err));
    ++g_failures;
}

// Every call here must work as it did while the program ran.
void callExports(const char* when) {
    // Closing the link: the first call closes the channel, the second finds none.
    IN1_Dis_Connect();
    int32_t type = 0;
    check(COM_Is_Open(&type) == 0, when, "COM_Is_Open after the disconnect");
    IN1_Dis_Connect();

    int32_t state = 0;
    check(IN1_Check_run(&state) == 1 && state == KORVO_STOPPED, when, "IN1_Check_run");

    const char* path = nullptr;
    check(LOAD_GetSearchPath(&path) == 1 && path != nullptr && std::strcmp(path, kSearchPath) == 0,
          when, "LOAD_GetSearchPath");

    uint32_t value = 0;
    check(EXP_Eval("12+3", 16, 0, &value) == 1 && value == 0x15, when, "EXP_Eval");

    int32_t address = 0x20;
    const uint16_t words[] = {0x002};  // TAM
    const char* addressText = nullptr;
    const char* objectText = nullptr;
    const char* instruction = nullptr;
    check(ASM_TranslateUnAsm(&address, words, 1, &addressText, &objectText, &instruction) == 1 &&
              instruction != nullptr && std::strstr(instruction, "TAM") != nullptr,
          when, "ASM_TranslateUnAsm");

    // A file written and closed during the exit reaches the disk.
    const int32_t file = P_fopen(g_outputFile.c_str(), "a");
    check(file > 0, when, "P_fopen");
    if (file > 0) {
        check(P_fputs(when, file) >= 0 && P_fputs("\n", file) >= 0, when, "P_fputs");
        check(P_fclose(file) == 0, when, "P_fclose");
    }
}

void exitHandler() {
    callExports("exit handler");
}

// Constructed before main, so destroyed after everything made later, the exit handler included.
struct LastCaller {
    ~LastCaller() {
        callExports("static destructor");
        std::string text;
        if (FILE* in = std::fopen(g_outputFile.c_str(), "r")) {
            char buffer[128];
            text.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
            std::fclose(in);
        }
        // Text mode writes a line end as CR LF.
        check(text == "exit handler\r\nstatic destructor\r\n", "static destructor",
              "the file's text");
        std::remove(g_outputFile.c_str());
        ::rmdir(g_outputDirectory.c_str());
        if (g_failures != 0) std::_Exit(1);
    }
} g_lastCaller;

}  // namespace

int main() {
    korvo::test::enterSandbox();
    char directory[] = "/tmp/korvo-exit-calls-XXXXXX";
    if (::mkdtemp(directory) == nullptr) return 1;
    g_outputDirectory = directory;
    g_outputFile = g_outputDirectory + "/calls.txt";
    std::atexit(exitHandler);

    setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
    setenv("Q90DAT", KORVO_DATA_DIR, 1);
    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost installed{host};
    korvo::test::IceServerThread ice{kSerial};
    if (!ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT")) return 1;
    if (IN1_Init(298, kSerial, 1) != 1) {
        std::fprintf(stderr, "IN1_Init failed, code %d\n", static_cast<int>(xdb_err));
        return 1;
    }
    char name[80] = "Q90A20";
    char info[80] = "";
    if (LOAD_Dat(name, info) != 1 || LOAD_SetSearchPath(kSearchPath) != 1) return 1;
    // The link stays open: the program ends connected, as a program that forgot to
    // disconnect does.
    return 0;
}
