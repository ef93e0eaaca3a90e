// q90ice: an in-circuit emulator with a Q90 MCU in it, served over the
// virtual USB device (and optionally TCP) to one debugger at a time.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults.h"
#include "hex.h"
#include "ice.h"
#include "mcufile.h"
#include "lanserver.h"
#include "mailboxserver.h"
#include "serialline.h"
#include "server.h"

namespace {

// MCU used when --mcu is not given; findMcuFile looks up its .DAT file.
constexpr std::string_view kDefaultMcu = "Q90A20";

constexpr const char* kHelp =
    "Usage: q90ice [options]\n"
    "Emulates an in-circuit emulator of kind \"A\" with a Q90 MCU, for the korvo debugger.\n"
    "\n"
    "Transports (one debugger is served at a time; the target's state survives reconnects):\n"
    "  --serial SERIAL   present the virtual USB emulator SERIAL (default SIM0001)\n"
    "  --no-usb          do not present a virtual USB device\n"
    "  --tcp PORT        also serve the plain frame stream on TCP PORT (127.0.0.1 only)\n"
    "  --tcp-any         with --tcp: listen on every interface, not only 127.0.0.1\n"
    "  --serial-port PATH  serve a serial line: a pseudo-terminal whose port the debugger\n"
    "                    opens as PATH (a symbolic link made here; the device is printed)\n"
    "  --mailbox VARIANT serve the simulator mailboxes of VARIANT (SIMA to SIMG)\n"
    "  --lan PORT        serve the LAN emulator protocol on UDP PORT and PORT+1 (127.0.0.1\n"
    "                    only; 0 picks a free pair)\n"
    "  --lan-any         with --lan: listen on every interface\n"
    "  --tcp-idle SECS   with --tcp: a client that has sent nothing for SECS seconds (default 60)\n"
    "                    gives the emulator up to another debugger that connects\n"
    "\n"
    "Target:\n"
    "  --mcu NAME        the MCU (default Q90A20); NAME.DAT is looked for in the current\n"
    "                    directory, then in $Q90DAT, then in the data directory: only\n"
    "                    $KORVO_DATA_DIR when it is set, else the program's directory,\n"
    "                    then <bin>/../share/korvo (the build copies data/ there)\n"
    "\n"
    "Identity (handshake):\n"
    "  --firmware X.YY.ZZ  firmware version in the emulator (default 1.02.04, hex parts)\n"
    "  --model HH        model code (default 51)\n"
    "  --hardware HH     hardware code (default 2A)\n"
    "\n"
    "Fault injection (see docs/q90ice.md):\n"
    "  --fault 'COMMAND' apply a fault command at start (repeatable), e.g.\n"
    "                    'status 30 8', 'drop 22 1', 'delay 26 500', 'nak 0D 1',\n"
    "                    'abort 30', 'disconnect 22 1', 'target nopower',\n"
    "                    'firmware missing', 'firmware 1.00.00', 'firmware state 2', 'trigger 1'\n"
    "  --control PATH    accept fault commands, one per line, on the Unix socket PATH\n"
    "                    (answers \"ok\" or \"error: ...\")\n"
    "\n"
    "Target inputs (also changed later with the fault commands 'trigger' and 'probe'):\n"
    "  --trigger LEVEL   level of the external trigger input: low (0, default) or high (1)\n"
    "  --probe DIGIT     levels of the four probe inputs as one hex digit (default 0)\n"
    "\n"
    "  --help            show this text\n"
    "\n"
    "Runs until SIGINT or SIGTERM; removes its device and control sockets on exit.\n";

// Command-line mistakes exit with status 2, unlike the status 1 used for failures while starting.
int usage(const std::string& message) {
    std::fprintf(stderr, "q90ice: %s\nTry 'q90ice --help'.\n", message.c_str());
    return 2;
}

// Accepts a value only when parseHex yields one and the text has at most two characters; e.g. 2A
// gives 0x2A, while 12A is refused.
std::optional<uint8_t> hexByte(const std::string& text) {
    const auto v = korvo::sim::parseHex(text);
    if (!v || text.size() > 2) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvo::sim;
    ServerOptions options;
    std::string mcu(kDefaultMcu);
    std::vector<std::string> faultCommands;
    IceIdentity identity;
    std::optional<std::string> firmware;
    // -1 means no --lan was given. The LAN server is made only after parsing, because --lan-any
    // may come after --lan.
    int lanPort = -1;
    bool lanAnyAddress = false;

    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves i past it; returns false when
        // the option is the last argument.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--serial") {
            if (!value(&options.serial) || options.serial.empty()) return usage("--serial needs a serial number");
        } else if (a == "--no-usb") {
            // Only the serial number is cleared, so a later --serial turns the USB device back on.
            options.serial.clear();
        } else if (a == "--tcp") {
            if (!value(&v)) return usage("--tcp needs a port");
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            // The whole text must be a decimal number in 0..65535. Trailing characters leave *end
            // non-empty and are refused.
            if (v.empty() || *end || port < 0 || port > 65535) return usage("bad TCP port " + v);
            options.tcpPort = static_cast<int>(port);
        } else if (a == "--serial-port") {
            if (!value(&v) || v.empty()) return usage("--serial-port needs a path");
            std::string why;
            // Serial lines and mailboxes are created while the options are parsed, so their errors
            // end the program before the MCU file is read.
            auto line = SerialLine::create(v, &why);
            if (!line) return usage("cannot make the serial line: " + why);
            options.transports.push_back(std::move(line));
        } else if (a == "--mailbox") {
            if (!value(&v)) return usage("--mailbox needs a variant");
            std::string why;
            auto mailbox = MailboxServer::create(v, &why);
            if (!mailbox) return usage(why);
            options.transports.push_back(std::move(mailbox));
        } else if (a == "--lan") {
            if (!value(&v)) return usage("--lan needs a port");
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            // The upper bound is 65534 so that PORT + 1 still fits in a port number.
            if (v.empty() || *end || port < 0 || port > 65534) return usage("bad LAN port " + v);
            lanPort = static_cast<int>(port);
        } else if (a == "--lan-any") {
            lanAnyAddress = true;
        } else if (a == "--tcp-idle") {
            if (!value(&v)) return usage("--tcp-idle needs a number of seconds");
            char* end = nullptr;
            const double seconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(seconds > 0) || seconds > 86400)
                return usage("bad idle time " + v + " (seconds, above 0, at most 86400)");
            // Converts seconds to milliseconds, at least 1: e.g. 1.5 gives 1500 and 0.0001 gives
            // 1.
            options.tcpIdleMs = std::max(1, static_cast<int>(seconds * 1000));
        } else if (a == "--tcp-any") {
            options.tcpAnyAddress = true;
        } else if (a == "--mcu") {
            if (!value(&mcu)) return usage("--mcu needs a name");
        } else if (a == "--firmware") {
            if (!value(&v)) return usage("--firmware needs a version");
            firmware = v;
        } else if (a == "--model" || a == "--hardware") {
            // hexByte is called a second time to store the value once it is known to be valid.
            if (!value(&v) || !hexByte(v)) return usage(a + " needs a hex byte");
            (a == "--model" ? identity.modelCode : identity.hardwareCode) = *hexByte(v);
        } else if (a == "--fault") {
            if (!value(&v)) return usage("--fault needs a command");
            faultCommands.push_back(v);
        } else if (a == "--trigger" || a == "--probe") {
            if (!value(&v)) return usage(a + " needs a value");
            // E.g. --trigger high becomes the fault command "trigger high", applied along with the
            // other fault commands.
            faultCommands.push_back(a.substr(2) + " " + v);
        } else if (a == "--control") {
            if (!value(&options.controlPath)) return usage("--control needs a path");
        } else {
            return usage("unknown option " + a);
        }
    }
    if (lanPort >= 0) {
        std::string why;
        auto lan = LanServer::create(lanPort, lanAnyAddress, &why);
        if (!lan) {
            std::fprintf(stderr, "q90ice: %s\n", why.c_str());
            return 1;
        }
        options.transports.push_back(std::move(lan));
    }
    // Refused when there is no USB serial, no TCP port and no extra transport.
    if (options.serial.empty() && options.tcpPort < 0 && options.transports.empty())
        return usage("no transport left to serve");

    const std::string mcuFile = findMcuFile(mcu);
    if (mcuFile.empty()) {
        std::fprintf(stderr, "q90ice: cannot find %s.DAT\n", mcu.c_str());
        return 1;
    }
    std::string error;
    korvo::mcudata::McuData mcuData;
    if (!loadMcuFile(mcuFile, mcuData, &error)) {
        std::fprintf(stderr, "q90ice: %s\n", error.c_str());
        return 1;
    }
    // The Ice starts with a default FirmwareState, which the fault commands below can change.
    Ice ice(mcuData, identity, FirmwareState{});
    Faults faults;
    // The --firmware version is inserted first, so it is applied before every other fault command.
    if (firmware) faultCommands.insert(faultCommands.begin(), "firmware " + *firmware);
    for (const auto& command : faultCommands) {
        // A bad fault command is reported like a command-line mistake, with status 2.
        if (!applyFaultCommand(ice, faults, command, &error)) return usage(error);
    }

    // Signals arrive through a descriptor, so no work happens in a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The signals are blocked before Server::create so that they stay pending for the signalfd
    // instead of running their default actions. Threads started from this thread afterwards
    // inherit the mask.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return 1;
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("q90ice: signalfd");
        return 1;
    }
    // Writes to a closed peer then fail with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    auto server = Server::create(ice, faults, options, &error);
    if (!server) {
        std::fprintf(stderr, "q90ice: %s\n", error.c_str());
        close(signalFd);
        return 1;
    }
    if (!server->devicePath().empty()) std::printf("q90ice: %s (%s) at %s\n", mcu.c_str(), mcuFile.c_str(), server->devicePath().c_str());
    if (server->tcpPort() >= 0) std::printf("q90ice: TCP port %d\n", server->tcpPort());
    for (const auto& transport : server->transports())
        std::printf("q90ice: %s\n", transport->describe().c_str());
    std::fflush(stdout);
    // run is given the signal descriptor, and its result becomes the exit status.
    const int rc = server->run(signalFd);
    // The server is destroyed before the signal descriptor is closed, while the signals are still
    // blocked.
    server.reset();
    close(signalFd);
    return rc;
}
