// Program images end to end: LOAD_File and HEX_Loadfile download into q90ice's
// server running in-process, and the ROM read back must hold every word.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <korvo/platform/scriptedhost.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include "faults.h"
#include "ice.h"
#include "mcufile.h"
#include "sandbox.h"
#include "server.h"

// Handed to posix_spawnp in run, so that the tools started there get this process's environment.
extern char** environ;

namespace korvo::engine {
namespace {

// The serial the in-process server answers to; IN1_Init connects by the same string.
constexpr const char* kSerial = "HEXICE01";
constexpr int32_t kRomWords = 0x800;  // Q90A20

// Two uppercase hex digits of the low byte of v; higher bits are dropped.
std::string hex2(uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 0xF], digits[v & 0xF]};
}
// One Intel HEX data record (type 00) with a CRLF end. The check byte is the two's complement of
// the byte sum: rec(0, {1, 2}) sums 2 + 0 + 0 + 1 + 2 = 5 and ends in "FB", giving
// ":020000000102FB".
std::string rec(uint32_t address, const std::vector<uint8_t>& data) {
    std::string line = ":" + hex2(static_cast<uint32_t>(data.size())) + hex2(address >> 8) +
                       hex2(address & 0xFF) + "00";
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF);
    for (uint8_t b : data) {
        line += hex2(b);
        sum += b;
    }
    return line + hex2((0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
}
// The end record; the loaders stop reading at it.
const std::string kEnd = ":00000001FF\r\n";

// Words as records of sixteen: byte layout (low bytes, then high bytes at
// 0x1000) or chunk layout (lower chunks, then upper chunks at 0x4000).
std::string image(const std::vector<uint16_t>& words, bool byteLayout) {
    // For word 0x1E5 the byte layout writes 0xE5 at its address and 0x01 at address + 0x1000. The
    // chunk layout writes 0x05 (bits 0-4) there and 0x0F (bits 5-8) at address + 0x4000. The first
    // pass writes every low part, and the second writes every high part.
    std::string text;
    for (int half = 0; half < 2; ++half) {
        for (std::size_t at = 0; at < words.size(); at += 16) {
            std::vector<uint8_t> data;
            for (std::size_t i = at; i < std::min(words.size(), at + 16); ++i) {
                const uint16_t w = words[i];
                data.push_back(static_cast<uint8_t>(byteLayout ? (half ? w >> 8 : w & 0xFF)
                                                               : (half ? w >> 5 : w & 0x1F)));
            }
            const uint32_t base = half ? (byteLayout ? 0x1000 : 0x4000) : 0;
            text += rec(static_cast<uint32_t>(at) + base, data);
        }
    }
    return text + kEnd;
}

std::vector<uint16_t> pattern(std::size_t n, uint32_t seed) {
    std::vector<uint16_t> words(n);
    for (auto& w : words) {
        // A linear congruential step: each seed gives one fixed sequence, and the mask keeps the
        // words to nine bits, 0 to 0x1FF.
        seed = seed * 1103515245u + 12345u;
        w = static_cast<uint16_t>((seed >> 16) & 0x1FF);
    }
    return words;
}

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the "\r\n" line ends exactly as built.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a program without a shell; its exit status, or -1 when it cannot start.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The exec-style argv wants char*. The strings in args stay alive until waitpid returns, and
    // the list ends in nullptr.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up on PATH.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal counts as -1, like one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
bool installed(const std::string& tool) {
    // Looks only in /usr/bin, not along PATH.
    return access(("/usr/bin/" + tool).c_str(), X_OK) == 0;
}

// Parameterised by the emulator kind: 'A' downloads the byte layout and 'K' the chunk layout.
// SetUp builds a simulated emulator of that kind from the Q90A20 data and serves it on its own
// thread. It then connects the engine and loads the Q90A20 description with LOAD_Dat, so every
// test starts connected.
class DownloadTest : public testing::TestWithParam<char> {
protected:
    void SetUp() override {
        dir = test::enterSandbox();
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        std::string error;
        mcudata::McuData mcu;
        ASSERT_TRUE(sim::loadMcuFile(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT", mcu, &error))
            << error;
        sim::IceIdentity identity;
        identity.kind = GetParam();
        ice = std::make_unique<sim::Ice>(mcu, identity, sim::FirmwareState{});
        sim::ServerOptions options;
        options.serial = kSerial;
        server = sim::Server::create(*ice, faults, options, &error);
        ASSERT_TRUE(server) << error;
        // The server loop gets its own thread because the engine calls made on the test thread
        // wait for its answers.
        thread = std::thread([this] { server->run(); });
        if (GetParam() == 'A') {
            ASSERT_EQ(IN1_Init(298, kSerial, 1), 1) << xdb_err << " " << xdb_err_info[0].text;
        } else {
            // An emulator of another kind is refused after the handshake (1502); the link
            // stays open and the handshake has told the kind, which is all its download
            // layout needs.
            ASSERT_EQ(IN1_Init(298, kSerial, 1), 0);
            ASSERT_EQ(xdb_err, IN_ERR_NOT_SUPPORTED);
        }
        char name[80] = "Q90A20";
        char info[80] = "";
        ASSERT_EQ(LOAD_Dat(name, info), 1) << xdb_err;
    }
    void TearDown() override {
        // The link is closed before the server is told to stop. The thread is joined before the
        // members are destroyed, so the server is not torn down while its loop runs.
        IN1_Dis_Connect();
        if (server) server->requestStop();
        if (thread.joinable()) thread.join();
    }

    bool byteLayout() const { return GetParam() == 'A'; }

    // Reads count words starting at from, in requests of at most 512: the whole ROM takes four
    // requests and rom(0, 2) takes one. EXPECT_EQ is used because ASSERT_EQ cannot return from a
    // function that returns a value.
    std::vector<uint16_t> rom(int32_t from = 0, int32_t count = kRomWords) {
        std::vector<uint16_t> words(static_cast<std::size_t>(count));
        for (int32_t at = 0; at < count; at += 512) {
            const int32_t n = std::min(512, count - at);
            EXPECT_EQ(IN1_Get_Rom(from + at, n, &words[static_cast<std::size_t>(at)]), 1)
                << xdb_err;
        }
        return words;
    }
    // The range ends at the last word, 0x7FF.
    void fillRom(uint16_t word) { ASSERT_EQ(IN1_Fill_Rom(0, kRomWords - 1, word), 1) << xdb_err; }

    std::string dir;
    platform::ScriptedHost host;
    platform::ScopedHost hostInstalled{host};
    // server is built on *ice. Because ice is declared before it, ice is destroyed after the
    // server.
    std::unique_ptr<sim::Ice> ice;
    sim::Faults faults;
    std::unique_ptr<sim::Server> server;
    std::thread thread;
};

TEST_P(DownloadTest, WholeRomDownloadsAndReadsBackExactly) {
    // Zeroing first means a word the download skipped cannot match the pattern by being left over.
    fillRom(0);
    const auto words = pattern(kRomWords, 7);
    writeFile(dir + "/prog.hex", image(words, byteLayout()));
    // Starts at -1, so the 0 checked below must have been written by LOAD_File.
    int32_t warn = -1;
    ASSERT_EQ(LOAD_File((dir + "/prog.hex").c_str(), LOAD_FILE_PROGRAM, &warn), 1)
        << xdb_err << " " << xdb_err_info[0].text;
    EXPECT_EQ(warn, 0);
    EXPECT_EQ(rom(), words);
    // The progress dialog was shown with a Cancel button and closed.
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().front().caption, "HEX File Download");
    EXPECT_TRUE(host.calls().front().cancellable);
    EXPECT_FALSE(host.progressIsOpen());
    // The second host call is the first progress text, at 0 percent.
    EXPECT_EQ(host.calls()[1].text, "            0 %");
}

// A cancelled download leaves most of the program out: it fails with its own code, and the
// emulator keeps what was sent.
TEST_P(DownloadTest, CancelKeepsWhatWasSentAndFails) {
    // 0x155 marks the words the cancelled download never reached; the last word must still hold
    // it.
    fillRom(0x155);
    const auto words = pattern(kRomWords, 11);
    writeFile(dir + "/prog.hex", image(words, byteLayout()));
    // The host reports a cancel at its fourth dispatch, part way through the download.
    host.cancelAtDispatch(4);
    int32_t warn = -1;
    xdb_err = 0;
    // The path has no extension; the error text below shows the loader went on to prog.hex.
    ASSERT_EQ(LOAD_File((dir + "/prog").c_str(), LOAD_FILE_PROGRAM, &warn), 0);
    EXPECT_EQ(xdb_err, HEX_ERR_CANCELED);
    EXPECT_EQ(std::string(xdb_err_info[0].text), dir + "/prog.hex");
    const auto after = rom();
    std::size_t loaded = 0;
    while (loaded < after.size() && (after[loaded] & 0x1F) == (words[loaded] & 0x1F)) ++loaded;
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, after.size());
    EXPECT_EQ(after.back(), 0x155);
    // The cancel was taken by the download: the next one runs to its end.
    ASSERT_EQ(LOAD_File((dir + "/prog").c_str(), LOAD_FILE_PROGRAM, &warn), 1) << xdb_err;
    EXPECT_EQ(rom(), words);
}

TEST_P(DownloadTest, BadFilesLeaveTheRomAlone) {
    fillRom(0x0AA);
    // The chunk layout reports a broken line with its own code.
    const int32_t broken = byteLayout() ? HEX_ERR_BROKEN : HEX_ERR_MONITOR_BROKEN;
    // A garbage line, a line of 200 characters, and one word just past the ROM. In the byte
    // layout, 0x0800 is word 0x800; in the chunk layout, 0x4800 is that word's upper part.
    const std::pair<std::string, int32_t> cases[] = {
        {rec(0, {1, 2}) + "garbage\n", broken},
        {rec(0, {1, 2}) + std::string(200, '\x01') + "\n", broken},
        {rec(byteLayout() ? 0x0800 : 0x4800, {1}), HEX_ERR_ROM_SIZE},
    };
    for (const auto& [text, code] : cases) {
        writeFile(dir + "/bad.hex", text);
        int32_t warn = -1;
        EXPECT_EQ(HEX_Loadfile((dir + "/bad.hex").c_str(), &warn), 0);
        EXPECT_EQ(xdb_err, code);
        EXPECT_EQ(std::string(xdb_err_info[0].text), dir + "/bad.hex");
    }
    // Words 0 and 1 still hold the fill: even the valid first record of each bad file was never
    // sent.
    EXPECT_EQ(rom(0, 2), (std::vector<uint16_t>{0x0AA, 0x0AA}));
}

// Names the instances by layout rather than by the kind character.
INSTANTIATE_TEST_SUITE_P(Layouts, DownloadTest, testing::Values('A', 'K'), [](const auto& p) {
    return std::string(p.param == 'A' ? "ByteLayout" : "ChunkLayout");
});

// Instantiated for 'A' only, so its tests run the byte layout.
class ByteLayoutDownloadTest : public DownloadTest {};

TEST_P(ByteLayoutDownloadTest, HalfFilesReplaceOneHalfOfEachWord) {
    const auto words = pattern(kRomWords, 3);
    // A full image first gives every word a known value for the half files to change.
    writeFile(dir + "/prog.hex", image(words, true));
    ASSERT_EQ(HEX_Loadfile((dir + "/prog.hex").c_str(), nullptr), 1) << xdb_err;
    // Low bytes of words 0x100-0x17F and 0x7F0-0x7FF; high bits of 0x200-0x20F.
    std::string hel, heu;
    std::vector<uint16_t> expected = words;
    for (uint32_t at : {0x100u, 0x110u, 0x7F0u}) {
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < 16; ++i) {
            const auto b = static_cast<uint8_t>(at + i * 7);
            data.push_back(b);
            // A low-half byte replaces bits 0-7 and keeps bit 8. At 0x7F0 with i = 3, the byte is
            // 0x7F0 + 21 = 0x805 truncated to 0x05.
            expected[at + i] = static_cast<uint16_t>((expected[at + i] & 0x100) | b);
        }
        hel += rec(at, data);
    }
    std::vector<uint8_t> bits;
    for (uint32_t i = 0; i < 16; ++i) {
        // Only bit 0 of a high-half byte reaches the word, as bit 8: 0xFF sets it and 0x02 clears
        // it.
        bits.push_back(static_cast<uint8_t>(i & 1 ? 0xFF : 0x02));
        expected[0x200 + i] = static_cast<uint16_t>((expected[0x200 + i] & 0xFF) | (i & 1) << 8);
    }
    // 0x1200 is 0x1000 + 0x200, the high half of words 0x200 to 0x20F.
    heu = rec(0x1200, bits);
    writeFile(dir + "/half.hel", hel + kEnd);
    writeFile(dir + "/half.heu", heu + kEnd);
    ASSERT_EQ(LOAD_File((dir + "/half.heu").c_str(), LOAD_FILE_LOW_HALF, nullptr), 1) << xdb_err;
    ASSERT_EQ(LOAD_File((dir + "/half").c_str(), LOAD_FILE_HIGH_HALF, nullptr), 1) << xdb_err;
    EXPECT_EQ(rom(), expected);
    // The half-file dialog has no Cancel button.
    EXPECT_FALSE(host.calls().front().cancellable);
}

TEST_P(ByteLayoutDownloadTest, KindsFindTheirFilesByBaseName) {
    writeFile(dir + "/p.hex", image({0x0A1, 0x0A2}, true));
    // A one-line symbol file; LOAD_SymToVal below finds ZXY in it with value 0x123.
    writeFile(dir + "/p.sym", "#SYMBOL\nZXY * 0123\n");
    for (const std::string name : {"p.hex", "p.sym", "p"}) {
        // Symbols are dropped before each load, so each name must load them anew. The .hex name,
        // the .sym name and the bare base name all reach both files.
        LOAD_Inval();
        ASSERT_EQ(LOAD_File((dir + "/" + name).c_str(), LOAD_FILE_PROGRAM_AND_SYMBOLS, nullptr), 1)
            << name << " " << xdb_err;
        int32_t value = 0;
        EXPECT_EQ(LOAD_SymToVal(LOAD_KIND_RAM_ZXY, "ZXY", &value), 1) << name;
        EXPECT_EQ(value, 0x123);
    }
    EXPECT_EQ(rom(0, 2), (std::vector<uint16_t>{0x0A1, 0x0A2}));
    // Kind 6 forgets the symbols; other kinds load nothing.
    int32_t value = 0;
    ASSERT_EQ(LOAD_File((dir + "/p").c_str(), LOAD_FILE_PROGRAM, nullptr), 1);
    EXPECT_EQ(LOAD_SymToVal(LOAD_KIND_RAM_ZXY, "ZXY", &value), 0);
    EXPECT_EQ(LOAD_File((dir + "/nothing").c_str(), 7, nullptr), 1);

    // A "." in a directory name is no extension; a missing file is named.
    ASSERT_EQ(mkdir((dir + "/d.v1").c_str(), 0700), 0);
    writeFile(dir + "/d.v1/q.hex", image({0x0B1}, true));
    EXPECT_EQ(LOAD_File((dir + "/d.v1/q").c_str(), LOAD_FILE_PROGRAM_AND_SYMBOLS, nullptr), 0);
    EXPECT_EQ(xdb_err, HEX_ERR_NO_FILE);
    // The file named is the symbol half of the pair, even though q.hex exists beside it.
    EXPECT_EQ(std::string(xdb_err_info[0].text), dir + "/d.v1/q.sym");
    EXPECT_EQ(rom(0, 1), (std::vector<uint16_t>{0x0A1}));  // nothing was downloaded
    EXPECT_EQ(LOAD_File((dir + "/d.v1/none.sym").c_str(), LOAD_FILE_SYMBOLS, nullptr), 0);
    EXPECT_EQ(xdb_err, HEX_ERR_NO_FILE);
}

TEST_P(ByteLayoutDownloadTest, CckWarningForAnotherListedClockCode) {
    auto ini = platform::settings();
    // Four listed clock codes with position 1 selected, written before IN2_SetMcuDbgDat runs.
    ini.writeInt("INIT", "CCK_CNT", 4);
    ini.writeInt("INIT", "CCK_POS", 1);
    IN2_SetDbgFileName((std::string(KORVO_DATA_DIR) + "/q90.dbg").c_str(), "Q90A20");
    ASSERT_EQ(IN2_SetMcuDbgDat(), 1) << xdb_err << " " << xdb_err_info[0].text;
    // Word 1 of each image holds the clock code. 0x04D is the selected one and gives no warning;
    // 0x04E is another listed code and gives warning 1.
    const std::pair<std::vector<uint16_t>, int32_t> cases[] = {
        {{0x0A5, 0x04D, 0x000}, 0},  // the selected clock
        {{0x0A5, 0x04E}, 1},         // another listed clock
    };
    for (const auto& [words, warning] : cases) {
        writeFile(dir + "/c.hex", image(words, true));
        int32_t warn = -1;
        ASSERT_EQ(LOAD_File((dir + "/c.hex").c_str(), LOAD_FILE_PROGRAM, &warn), 1) << xdb_err;
        EXPECT_EQ(warn, warning);
    }
}

// Byte-layout images written by tools of other authors.
TEST_P(ByteLayoutDownloadTest, PeerToolImagesLoadWordForWord) {
    const auto words = pattern(kRomWords, 5);
    std::string low, high;
    for (uint16_t w : words) {
        // The high byte of a nine-bit word holds only bit 8.
        low.push_back(static_cast<char>(w & 0xFF));
        high.push_back(static_cast<char>(w >> 8));
    }
    // The image of both halves: low bytes at 0x0000, high bytes at 0x1000.
    std::string binary(0x1000 + kRomWords, '\0');
    binary.replace(0, low.size(), low);
    binary.replace(0x1000, high.size(), high);
    writeFile(dir + "/image.bin", binary);
    writeFile(dir + "/low.bin", low);
    writeFile(dir + "/high.bin", high);

    int tools = 0;
    if (installed("objcopy")) {
        ++tools;
        ASSERT_EQ(
            run({"objcopy", "-I", "binary", "-O", "ihex", dir + "/low.bin", dir + "/low.ihex"}), 0);
        // --change-addresses moves the high half to 0x1000, where the byte layout puts it.
        ASSERT_EQ(run({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x1000",
                       dir + "/high.bin", dir + "/high.ihex"}),
                  0);
        std::ifstream l(dir + "/low.ihex"), h(dir + "/high.ihex");
        std::stringstream both;
        std::string line;
        // The low file without its end record, then the high file.
        while (std::getline(l, line))
            if (line.rfind(":00000001", 0) != 0) both << line << "\n";
        both << h.rdbuf();
        writeFile(dir + "/objcopy.hex", both.str());
        fillRom(0);
        ASSERT_EQ(HEX_Loadfile((dir + "/objcopy.hex").c_str(), nullptr), 1)
            << xdb_err << " " << xdb_err_info[0].text;
        EXPECT_EQ(rom(), words);
    }
    if (installed("srec_cat")) {
        ++tools;
        // srec_cat joins both inputs into one file and offsets the second to 0x1000. Its records
        // keep 16-bit addresses and carry 16 bytes each.
        ASSERT_EQ(run({"srec_cat", dir + "/low.bin", "-binary", dir + "/high.bin", "-binary",
                       "-offset", "0x1000", "-o", dir + "/srec.hex", "-intel", "-address-length=2",
                       "-output-block-size=16"}),
                  0);
        fillRom(0);
        ASSERT_EQ(HEX_Loadfile((dir + "/srec.hex").c_str(), nullptr), 1)
            << xdb_err << " " << xdb_err_info[0].text;
        EXPECT_EQ(rom(), words);
    }
    // Skips only when no tool ran; any tool that did run has already been checked above.
    if (tools == 0) GTEST_SKIP() << "neither objcopy nor srec_cat is installed";
}

TEST_P(ByteLayoutDownloadTest, SRecordsDownloadAndCancelTakesTheRequest) {
    std::string text;
    for (uint32_t at = 0; at < 64; at += 16) {
        // S1 records of count 0x13 hold two address bytes, sixteen data bytes and a check byte.
        // Byte i of the record at at is at + i.
        std::string line = "S113" + hex2(at >> 8) + hex2(at & 0xFF);
        for (uint32_t i = 0; i < 16; ++i) line += hex2(at + i);
        text += line + "00\n";
    }
    writeFile(dir + "/m.mot", text + "S9030000FC\n");
    fillRom(0x100);
    ASSERT_EQ(MOT_Loadfile((dir + "/m.mot").c_str()), 1) << xdb_err;
    const auto r = rom(0, 64);
    // The 0x100 fill keeps bit 8, while each S-record byte replaces bits 0-7, so word 5 reads
    // 0x105.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(r[i], 0x100 | i) << i;

    // A cancelled S-record download reports 15016 and does not leave the
    // cancel request raised for whatever comes next.
    host.cancelAtDispatch(host.dispatchCount() + 1);
    EXPECT_EQ(MOT_Loadfile((dir + "/m.mot").c_str()), 0);
    EXPECT_EQ(xdb_err, HEX_ERR_CANCELED);
    const std::vector<uint8_t> bytes = {0x12};
    // One code record with no successor, holding byte 0x12 at 0x40. Its success shows that the
    // cancel request was not left raised.
    const KorvoCodeRecord one{nullptr, 0x40, 1, bytes.data()};
    EXPECT_EQ(IN2_Put_code_data(&one, 1), 1) << xdb_err;
    // 0x112: bit 8 of the 0x100 fill survives the one-byte write.
    EXPECT_EQ(rom(0x40, 1), (std::vector<uint16_t>{0x112}));
    // A truncated S1 record is refused as a broken file.
    writeFile(dir + "/bad.mot", "S1050000\n");
    EXPECT_EQ(MOT_Loadfile((dir + "/bad.mot").c_str()), 0);
    EXPECT_EQ(xdb_err, HEX_ERR_BROKEN);
}

INSTANTIATE_TEST_SUITE_P(Emulator, ByteLayoutDownloadTest, testing::Values('A'));

}  // namespace
}  // namespace korvo::engine
