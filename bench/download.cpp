// Program download speed through q90ice's server in-process over the virtual
// USB link: LOAD_File of a 4K-word byte-layout image (an MCU file with the largest ROM,
// 32 pages) against sending the same "03" frames raw
// over the link, with the protocol's pause after each block's start, and reading their
// replies. Goal: the download reaches at least 80% of the raw rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <korvoeng/korvoeng.h>
#include <wirelet/wirelet.h>

#include "faults.h"
#include "ice.h"
#include "image/hexloader.h"
#include "mcufile.h"
#include "sandbox.h"
#include "server.h"

namespace {

using namespace korvo::engine::image;

std::string hex2(uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

std::string image(std::size_t words, bool byteLayout) {
    std::string text;
    for (int half = 0; half < 2; ++half) {
        for (std::size_t at = 0; at < words; at += 16) {
            const uint32_t a =
                static_cast<uint32_t>(at) + (half ? (byteLayout ? 0x1000 : 0x4000) : 0);
            std::string line = ":10" + hex2(a >> 8) + hex2(a & 0xFF) + "00";
            uint32_t sum = 16 + (a >> 8) + (a & 0xFF);
            for (std::size_t i = at; i < at + 16; ++i) {
                const auto w = static_cast<uint16_t>((i * 37 + 5) & 0x1FF);
                const auto b = static_cast<uint8_t>(byteLayout ? (half ? w >> 8 : w & 0xFF)
                                                               : (half ? w >> 5 : w & 0x1F));
                line += hex2(b);
                sum += b;
            }
            text += line + hex2((0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
        }
    }
    return text + ":00000001FF\r\n";
}

// Collects the frames a loader builds (or, with keep false, only counts their bytes).
class Recorder final : public DownloadLink {
public:
    explicit Recorder(bool keepFrames = true) : keep(keepFrames) {}
    bool sendFrame(std::string_view payload, bool) override {
        bytes += payload.size();
        if (keep) frames.push_back("(03" + std::string(payload) + ")");
        return true;
    }
    bool readPage(uint32_t, std::span<char, kPageWords>, std::span<char, kPageWords>) override {
        return true;
    }
    void setTimeOut(int32_t) override {}
    void progress(int32_t) override {}
    bool cancelled() override { return false; }
    bool keep;
    std::size_t bytes = 0;
    std::vector<std::string> frames;
};

class Emulator {
public:
    Emulator(char kind, const std::string& serial) {
        const std::string dir = korvo::test::enterSandbox();
        // Q90A20 with the largest ROM an MCU file may name (4K words), so the image fills it.
        std::ifstream in(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT", std::ios::binary);
        std::stringstream dat;
        dat << in.rdbuf();
        std::string text = dat.str();
        text.replace(text.find("ROM_LAST 7FF"), 12, "ROM_LAST FFF");
        std::ofstream(dir + "/Q90A20.DAT", std::ios::binary) << text;
        setenv("Q90DAT", dir.c_str(), 1);
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        std::string error;
        korvo::mcudata::McuData mcu;
        if (!korvo::sim::loadMcuFile(dir + "/Q90A20.DAT", mcu, &error)) return;
        korvo::sim::IceIdentity identity;
        identity.kind = kind;
        m_ice = std::make_unique<korvo::sim::Ice>(mcu, identity, korvo::sim::FirmwareState{});
        korvo::sim::ServerOptions options;
        options.serial = serial;
        m_server = korvo::sim::Server::create(*m_ice, m_faults, options, &error);
        if (!m_server) return;
        m_thread = std::thread([this] { m_server->run(); });
        char name[80] = "Q90A20";
        char info[80] = "";
        m_ok = IN1_Init(298, serial.c_str(), 1) == 1 && LOAD_Dat(name, info) == 1;
    }
    ~Emulator() {
        IN1_Dis_Connect();
        if (m_server) m_server->requestStop();
        if (m_thread.joinable()) m_thread.join();
    }
    bool ok() const { return m_ok; }

private:
    std::unique_ptr<korvo::sim::Ice> m_ice;
    korvo::sim::Faults m_faults;
    std::unique_ptr<korvo::sim::Server> m_server;
    std::thread m_thread;
    bool m_ok = false;
};

// Each block as the protocol sends it: the command's start, the 10 ms pause the emulator is
// given before the data, then the data and the end.
bool sendRaw(const std::vector<std::string>& frames) {
    constexpr std::size_t kStart = 3;  // "(03"
    for (const std::string& f : frames) {
        if (COM_SendBlock(reinterpret_cast<const uint8_t*>(f.data()), kStart) != 1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (COM_SendBlock(reinterpret_cast<const uint8_t*>(f.data()) + kStart,
                          static_cast<int32_t>(f.size() - kStart)) != 1)
            return false;
        uint8_t b = 0;
        do {
            if (COM_ReceiveBlock(&b, 1) != 1) return false;
        } while (b != ')');
    }
    return true;
}

void download(benchmark::State& state, char kind, std::size_t words, bool raw) {
    const bool byteLayout = kind == 'A';
    Emulator emulator(kind, byteLayout ? "BENCHDLA" : "BENCHDLK");
    if (!emulator.ok()) {
        state.SkipWithError("emulator not ready");
        return;
    }
    const std::string file = korvo::test::sandboxDirectory() + "/bench.hex";
    const std::string text = image(words, byteLayout);
    std::ofstream(file, std::ios::binary) << text;
    Recorder recorder;
    if (byteLayout)
        loadByteLayout(text, 0x3FFF, 30, recorder);
    else
        loadChunkLayout(text, 0x3FFF, recorder);
    std::size_t bytes = 0;
    for (const auto& f : recorder.frames) bytes += f.size();
    for (auto _ : state) {
        const bool ok = raw ? sendRaw(recorder.frames)
                            : LOAD_File(file.c_str(), LOAD_FILE_PROGRAM, nullptr) == 1;
        if (!ok) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["words"] = static_cast<double>(words);
}

void BM_Byte4KLoadFile(benchmark::State& s) {
    download(s, 'A', 0x1000, false);
}
void BM_Byte4KRaw(benchmark::State& s) {
    download(s, 'A', 0x1000, true);
}
// The engine's side alone: the chunk-layout loader and the CCK check on the
// same text, frames handed to a link that only counts them.
void BM_Chunk4KParse(benchmark::State& state) {
    const std::string text = image(0x1000, false);
    const uint16_t codes[] = {0x1FF, 0x155};
    for (auto _ : state) {
        Recorder link(false);
        if (!loadChunkLayout(text, 0x3FFF, link).ok) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(cckWarning(text, Layout::Chunk, codes, 2, 0));
        benchmark::DoNotOptimize(link.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

BENCHMARK(BM_Byte4KLoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Byte4KRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chunk4KParse)->Unit(benchmark::kMicrosecond);

}  // namespace
