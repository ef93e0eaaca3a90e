// The parallel interface card against USB, in one run: a 16K-word program download frame
// (32 774 bytes) answered by q90ice's "(0)", through the link API on the simulated card
// (KORVO_PARALLEL=sim:...) and on the virtual USB device, both to q90ice's server
// in-process (BM_DownloadCard, BM_DownloadUsb). And the card channel's own work per byte
// (BM_CardChannelPerByte): Send and Receive on a card whose registers answer at once, so
// that what is measured is the channel, not the peer. Goal: at most 1 µs per byte.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channeltest.h"
#include "iceserverthread.h"
#include "parallelchannels.h"
#include "wirelet/wirelet.h"

namespace {

constexpr const char* kSerial = "BENCHPAR";
constexpr std::size_t kDownload = 32774;

korvo::test::IceServerThread& ice() {
    static korvo::test::IceServerThread* const server = [] {
        auto* made = new korvo::test::IceServerThread(kSerial);
        if (!made->start(korvo::test::mcuDataFile())) std::abort();
        return made;
    }();
    return *server;
}

void download(benchmark::State& state, int32_t type, const char* text, int32_t number) {
    ice();
    setenv("KORVO_PARALLEL", (std::string("sim:") + kSerial).c_str(), 1);
    if (COM_Open(type, text, number) != 1) {
        state.SkipWithError("COM_Open failed");
        return;
    }
    const std::string frame = korvo::test::downloadFrame(kDownload);
    const std::vector<uint8_t> bytes(frame.begin(), frame.end());
    for (auto _ : state) {
        if (COM_SendBlock(bytes.data(), static_cast<int32_t>(bytes.size())) != 1 ||
            korvo::test::readReply() != "(0)") {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    COM_Close();
}

void BM_DownloadCard(benchmark::State& state) {
    download(state, WIRELET_DEV_PARA_CARD_9X, nullptr, 0xFFFF);
}
BENCHMARK(BM_DownloadCard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadUsb(benchmark::State& state) {
    download(state, WIRELET_DEV_USB, kSerial, 1);
}
BENCHMARK(BM_DownloadUsb)->Unit(benchmark::kMillisecond)->UseRealTime();

// A card that always takes a byte and always has one.
class ReadyCard : public korvo::platform::portio::PortIo {
public:
    uint8_t in(uint32_t port) override { return port == 0x104 ? 0x09 : 0x5A; }
    void out(uint32_t, uint8_t value) override { m_sink = value; }

private:
    volatile uint8_t m_sink = 0;
};

void BM_CardChannelPerByte(benchmark::State& state) {
    korvo::link::ParallelCardChannel channel(
        WIRELET_DEV_PARA_CARD_9X,
        [](uint32_t, int32_t*) -> std::unique_ptr<korvo::platform::portio::PortIo> {
            return std::make_unique<ReadyCard>();
        });
    if (channel.Open(WIRELET_DEV_PARA_CARD_9X, nullptr, 0xFFFF) != 1) {
        state.SkipWithError("open failed");
        return;
    }
    const std::vector<uint8_t> block(kDownload, 0x41);
    uint8_t byte = 0;
    for (auto _ : state) {
        channel.Send(block);
        for (std::size_t i = 0; i < 64; ++i) channel.Receive({&byte, 1});
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kDownload + 64)));
}
BENCHMARK(BM_CardChannelPerByte)->Unit(benchmark::kMicrosecond);

}  // namespace
