// korvo-dap: the debugger as a debug adapter, for editors that speak the Debug Adapter
// Protocol.
//
//   korvo-dap [--ini FILE] [--port PORT]
//
// Messages are read from standard input and written to standard output; with --port the
// adapter listens on the loopback interface (127.0.0.1) for one client instead (PORT 0: a
// free port, named on standard error). Diagnostics go to standard error. Exit status 0 after
// a disconnect or the end of the input, 1 when the input broke the framing, 2 when the
// adapter could not start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <korvo/platform/consolehost.h>
#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvo/platform/system.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "adapter.h"
#include "framing.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBroken = 1;
constexpr int kExitNotStarted = 2;
// How often a running target is asked whether it stopped.
constexpr int kPollMs = 20;

void usage(std::FILE* out) {
    std::fputs(
        "usage: korvo-dap [--ini FILE] [--port PORT]\n"
        "  --ini FILE   the settings file (default: $KORVO_INI, else "
        "$XDG_CONFIG_HOME/korvo/korvo.ini)\n"
        "  --port PORT  listen on 127.0.0.1:PORT for one client instead of using standard\n"
        "               input and output (0: any free port, printed on standard error)\n",
        out);
}

// Questions of the engine have nobody to answer them at a terminal: they are shown to the
// user as output and take the answer the console host gives unattended.
class AdapterHost : public korvo::platform::ConsoleHost {
public:
    AdapterHost() : ConsoleHost(-1, STDERR_FILENO) {}
    void setAdapter(korvo::dap::Adapter* adapter) { m_adapter = adapter; }
    korvo::platform::Answer messageBox(std::string_view caption, std::string_view text,
                                       korvo::platform::Buttons buttons,
                                       korvo::platform::Icon icon) override {
        // The answer does not depend on whether an adapter is set; the text is only reported as
        // output.
        const korvo::platform::Answer answer = unattendedAnswer(buttons);
        if (m_adapter) {
            std::string line(caption);
            line += ": ";
            line += text;
            line += '\n';
            m_adapter->output(line);
        }
        (void)icon;
        return answer;
    }
    std::optional<std::string> inputBox(std::string_view, std::string_view,
                                        std::size_t maxLength) override {
        // With no adapter set there is nobody to answer, so no answer is returned.
        if (!m_adapter) return std::nullopt;
        std::optional<std::string> line = m_adapter->takeAnswer();
        if (line) *line = korvo::platform::detail::cutUtf8(*line, maxLength);
        return line;
    }

private:
    korvo::dap::Adapter* m_adapter = nullptr;
};

// Loops because write may take only part of the data. EINTR retries; any other error returns false
// and leaves the rest unwritten.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// Returns the listening descriptor, or -1 when a step fails. chosen gets the port actually bound,
// so a request for port 0 reports the port the system picked.
int listenOnLoopback(int port, int& chosen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to loopback only, so only this machine can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    // A backlog of 1 fits the single accept below.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    chosen = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ini;
    std::optional<int> port;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return kExitOk;
        }
        // An option's value must exist and be non-empty; this is checked before either option
        // consumes argv[i + 1].
        if ((a == "--ini" || a == "--port") && (i + 1 >= argc || !*argv[i + 1])) {
            std::fprintf(stderr, "korvo-dap: %s needs a value\n", argv[i]);
            return kExitNotStarted;
        }
        if (a == "--ini") {
            ini = argv[++i];
        } else if (a == "--port") {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // end must reach the end of the string, so 80x fails; 0 asks for any free port.
            if (!end || *end || value < 0 || value > 65535) {
                std::fprintf(stderr, "korvo-dap: not a port: %s\n", argv[i]);
                return kExitNotStarted;
            }
            port = int(value);
        } else {
            std::fprintf(stderr, "korvo-dap: unknown argument %s\n", argv[i]);
            usage(stderr);
            return kExitNotStarted;
        }
    }
    if (!ini.empty()) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(ini, ec);
        // If absolute fails, ec is set and the path is stored as given.
        setenv("KORVO_INI", ec ? ini.c_str() : path.c_str(), 1);
    }
    ::signal(SIGPIPE, SIG_IGN);

    // SIGPIPE is ignored just above, so writing to a closed client makes writeAll fail instead of
    // ending the process.
    int in = -1, out = -1;
    if (port) {
        int chosen = 0;
        const int listener = listenOnLoopback(*port, chosen);
        if (listener < 0) {
            std::fprintf(stderr, "korvo-dap: cannot listen on 127.0.0.1:%d: %s\n", *port,
                         std::strerror(errno));
            return kExitNotStarted;
        }
        std::fprintf(stderr, "korvo-dap: listening on 127.0.0.1:%d\n", chosen);
        // Flushed at once so that a reader of standard error sees the port before accept blocks.
        std::fflush(stderr);
        int client = -1;
        do {
            // Retried on EINTR. The listener is closed right after, so no second client can
            // connect.
            client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        } while (client < 0 && errno == EINTR);
        ::close(listener);
        if (client < 0) return kExitNotStarted;
        in = out = client;
    } else {
        // The protocol gets private copies of standard input and output; whatever else
        // would print on standard output lands on standard error instead of in the stream.
        in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (in < 0 || out < 0) return kExitNotStarted;
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        // Standard input becomes /dev/null so nothing else in the process reads protocol bytes; if
        // it cannot be opened, the original stays.
        const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::close(devnull);
        }
    }

    const korvo::platform::ProfileFile settingsFile = korvo::platform::settings();
    settingsFile.removeLeftovers();

    AdapterHost host;
    korvo::platform::ScopedHost scopedHost(host);
    // Set by the first failed write. After that nothing more is written and the main loop stops.
    bool outputBroken = false;
    korvo::dap::AdapterOptions options;
    options.q90ice = korvo::platform::executableDirectory() + "/q90ice";
    korvo::dap::Adapter adapter(
        [&](std::string_view body) {
            if (!outputBroken && !writeAll(out, korvo::dap::frameMessage(body)))
                outputBroken = true;
        },
        options);
    // Set only once the adapter exists, since the host's questions go through it.
    host.setAdapter(&adapter);

    korvo::dap::MessageReader reader;
    int status = kExitOk;
    char buffer[65536];
    while (!adapter.finished() && !outputBroken) {
        pollfd p{in, POLLIN, 0};
        // While the target runs, poll wakes every kPollMs so adapter.poll can notice a stop;
        // otherwise it blocks until input arrives.
        const int ready = ::poll(&p, 1, adapter.running() ? kPollMs : -1);
        // On EINTR, ready is negative, so the read is skipped but the adapter is still polled
        // below.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the end of input and a negative value a read error; both end the loop.
            // Bytes still held by the reader mean a message was cut.
            if (n <= 0) {
                if (reader.pending() > 0)
                    std::fputs("korvo-dap: the input ended inside a message\n", stderr);
                break;
            }
            reader.feed(std::string_view(buffer, std::size_t(n)));
            std::string body, error;
            // One read may hold several messages, or the end of one and the start of another, so
            // next is called until it needs more.
            for (;;) {
                const auto result = reader.next(body, error);
                if (result == korvo::dap::MessageReader::Result::NeedMore) break;
                if (result == korvo::dap::MessageReader::Result::Error) {
                    std::fprintf(stderr, "korvo-dap: broken input: %s\n", error.c_str());
                    // The reason also reaches the client, as output in the stderr category, before
                    // the loop ends.
                    adapter.output("korvo-dap: broken input (" + error + "); ending\n",
                                   "stderr");
                    status = kExitBroken;
                    break;
                }
                adapter.handle(body);
                // After a disconnect, messages later in the same read are not handled.
                if (adapter.finished()) break;
            }
            if (status != kExitOk) break;
        }
        // This runs after every wake, including timeouts that brought no input.
        if (adapter.running()) adapter.poll();
    }
    // Detached before shutdown, so any question asked during shutdown gets the unattended answer
    // without output.
    host.setAdapter(nullptr);
    adapter.shutdown();
    // In socket mode in and out are the same descriptor, so it is closed only once.
    if (in != out) ::close(in);
    ::close(out);
    return status;
}
