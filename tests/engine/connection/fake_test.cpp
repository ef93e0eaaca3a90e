// Connection start, firmware check and download, debug data and clock commands against the
// scripted fake emulator, for the paths q90ice cannot produce.
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korvo/platform/scriptedhost.h>
#include <korvo/platform/settings.h>
#include <wirelet/wirelet.h>

#include "connectiontest.h"
#include "fakeemulator.h"
#include "target/debugdata.h"

namespace korvo::test {
namespace {

using korvo::engine::protocol::connection;

// An S-record data line with a correct check byte.
std::string s1(uint16_t address, const std::vector<uint8_t>& data) {
    // The count byte covers the two address bytes, the data and the check byte, hence data.size()
    // + 3. The check byte is the one's complement of the low byte of count + address bytes + data.
    // For example, s1(0, {1, 2, 3}) gives count 6 and sum 6 + 0 + 0 + 1 + 2 + 3 = 0x0C, so the
    // line is "S106000001020 3F3" without the space; the VersionCheck row ending in F0 is
    // therefore wrong on purpose.
    unsigned sum = static_cast<unsigned>(data.size() + 3) + (address >> 8) + (address & 0xFF);
    std::string line = "S1" + hex2(static_cast<unsigned>(data.size() + 3)) + hex2(address >> 8) +
                       hex2(address & 0xFF);
    for (uint8_t b : data) {
        line += hex2(b);
        sum += b;
    }
    // The sum may pass 0xFF over long data, so only the low byte of its complement is appended.
    return line + hex2(~sum & 0xFF);
}

class FakeConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fake that failed to start stops the test before any call could block on it.
        ASSERT_TRUE(emu.ok()) << emu.error();
        dataDir = privateDataDir();
        // Downloads in these tests go to a fake, so the connection is told not to wait after them.
        connection().setDownloadSettleMs(0);
    }
    // Disconnecting after each test lets the next COM_Open or IN1_Init start from a closed link.
    void TearDown() override { IN1_Dis_Connect(); }

    // Used by tests that call connection() directly; the IN1_Init tests open the link themselves.
    void open() { ASSERT_EQ(COM_Open(WIRELET_DEV_USB, emu.serial().c_str(), 1), 1); }
    // korvo.fwi naming the monitor file MON.MOT with the given text.
    void firmwareFiles(const std::string& monitor) {
        // The fields are model, group2 and hardware in hex, then the monitor file name; text after
        // ';' is a comment, as FirmwareInformationLines checks.
        writeText(dataDir + "/korvo.fwi", "51, 0, 2A, MON.MOT ; q90ice\n");
        writeText(dataDir + "/MON.MOT", monitor);
    }
    // Only the raw text of each received frame, in arrival order, so whole sequences can be
    // compared with plain strings.
    std::vector<std::string> frameBytes() const {
        std::vector<std::string> out;
        for (const ReceivedFrame& f : emu.frames()) out.push_back(f.bytes);
        return out;
    }

    FakeEmulator emu;
    korvo::platform::ScriptedHost host;
    // Declared after host, so it is built after host and destroyed before it.
    korvo::platform::ScopedHost scoped{host};
    std::string dataDir;
};

// Three "(1)" replies fail the first three handshakes and the fourth succeeds. The fifth "(00)"
// belongs to the version check. That makes frames 0 to 4 handshakes and frame 5 the first frame of
// the initialisation.
TEST_F(FakeConnectionTest, ConnectsAfterThreeFailedHandshakes) {
    const Identity id;
    // The monitor file holds the emulator's own major, minor and patch, so the version check
    // passes without offering a download.
    firmwareFiles(s1(0, {static_cast<uint8_t>(id.major), static_cast<uint8_t>(id.minor),
                         static_cast<uint8_t>(id.patch)}) +
                  "\nS9030000FC\n");
    for (int i = 0; i < 3; ++i) emu.expect("(00)", "(1)");
    emu.expect("(00)", handshakeReply(id));
    emu.expect("(00)", handshakeReply(id));  // the version check's own
    // Every frame after the scripted handshakes gets "(0)", so the whole initialisation runs
    // without scripting each command.
    emu.setUnexpectedReply("(0)");
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 1) << xdb_err;
    const auto frames = frameBytes();
    ASSERT_GE(frames.size(), 6u);
    EXPECT_EQ(frames[5], "(06)");  // the common initialisation starts with a reset
    // Conf[18] holds the kind the emulator reported; RefusedConnectionsSetTheirCode shows that any
    // kind other than 'A' is refused.
    EXPECT_EQ(Conf[18], 'A');
    EXPECT_EQ(IN1_Get_service_info(302), 2);
    EXPECT_EQ(IN1_Get_service_info(299), 1);
    // Start-up defaults, in order, at the end of the initialisation.
    const std::vector<std::string> tail = {"(1000000100000001)",
                                           "(1010000100000001)",
                                           "(10200001)",
                                           "(1223)",
                                           "(1100)",
                                           "(1300001)",
                                           "(5000000100000001)",
                                           "(5010000100000001)",
                                           "(50200001)",
                                           "(5230)",
                                           "(5100)",
                                           "(5300001)",
                                           "(721)"};
    // "(59)" anchors the defaults: "(630)" and "(620)" must come before it and the tail right
    // after it.
    const auto at = std::find(frames.begin(), frames.end(), "(59)");
    ASSERT_NE(at, frames.end());
    EXPECT_TRUE(std::find(frames.begin(), at, "(630)") != at);
    EXPECT_TRUE(std::find(frames.begin(), at, "(620)") != at);
    // Guards the slice below, so it never runs past the last frame.
    ASSERT_GE(static_cast<std::size_t>(frames.end() - at), tail.size() + 1);
    // The cast gives the iterator arithmetic a signed offset.
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + static_cast<long>(tail.size())), tail);
}

// A refused connection always says why: no failure leaves the previous message.
TEST_F(FakeConnectionTest, RefusedConnectionsSetTheirCode) {
    struct Case {
        const char* what;
        int32_t kind;
        const char* arg1;
        int32_t code;
    };
    // None of these kinds reaches the fake, which is why no frame is expected after the loop.
    const Case cases[] = {
        {"serial port", IN1_KIND_SERIAL, "COM1", IN_ERR_CONNECT},
        {"parallel card, first", IN1_KIND_PARALLEL_5, "", IN_ERR_CONNECT},
        {"parallel card, second", IN1_KIND_PARALLEL_4, "", IN_ERR_CONNECT},
        {"unknown kind", 1000, "", IN_ERR_CONNECT},
    };
    for (const Case& c : cases) {
        // 4242 is none of the expected codes, so an equal code afterwards proves that IN1_Init
        // wrote it itself.
        xdb_err = 4242;
        EXPECT_EQ(IN1_Init(c.kind, c.arg1, 1), 0) << c.what;
        EXPECT_EQ(xdb_err, c.code) << c.what;
        // Each case starts from a closed link, so one refusal cannot affect the next.
        IN1_Dis_Connect();
    }
    EXPECT_TRUE(emu.frames().empty());

    // An emulator of another kind than "A" fails the version check, with the reason.
    Identity other;
    other.kind = '1';
    // Two handshakes are scripted, one for the connection and one for the version check, which is
    // where the kind is rejected.
    emu.expect("(00)", handshakeReply(other));
    emu.expect("(00)", handshakeReply(other));
    xdb_err = 4242;
    EXPECT_EQ(IN1_Init(IN1_KIND_USB, emu.serial().c_str(), 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NOT_SUPPORTED);
    // No "(06)" follows, so a refused kind never reaches the common initialisation.
    EXPECT_EQ(frameBytes(), (std::vector<std::string>{"(00)", "(00)"}));  // no reset
}

// Unlike the three failures in ConnectsAfterThreeFailedHandshakes, ten in a row end the attempt,
// after exactly ten "(00)" frames.
TEST_F(FakeConnectionTest, TenFailedHandshakesGive1705) {
    for (int i = 0; i < 10; ++i) emu.expect("(00)", "(1)");
    EXPECT_EQ(IN1_Init(IN1_KIND_USB, emu.serial().c_str(), 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CONNECT);
    EXPECT_EQ(emu.frames().size(), 10u);
}

TEST_F(FakeConnectionTest, HandshakeStatusAndShortReplies) {
    open();
    // A non-zero status in the reply fails with 1464.
    emu.expect("(00)", "(1)");
    EXPECT_EQ(connection().handshake(), 0);
    EXPECT_EQ(xdb_err, 1464);
    // A status of 0 followed by too few characters for the identity fails with a different code,
    // 1421.
    emu.expect("(00)", "(0K10)");
    EXPECT_EQ(connection().handshake(), 0);
    EXPECT_EQ(xdb_err, 1421);
}

TEST_F(FakeConnectionTest, HandshakeFillsConf) {
    open();
    // The reply's tail "A0102041F" lands in Conf[18] to [23] as 'A', 1, 2, 4, '1' and F. The bytes
    // A1 to E5 go to Conf[13] to [17], and Conf[31] joins the first two as 0xA1B2.
    emu.expect("(00)", "(0KA75F 1E3 2C5 9B6A1B2C3D4E5A0102041F)");
    firmwareFiles(s1(0, {1, 2, 4}) + "\nS9030000FC\n");
    // This replaces the korvo.fwi written just above. It agrees with the reply's model 5F, group2
    // 5 and hardware E3, and Conf[24] and [25] take its model and hardware; FirmwareLookupFailures
    // shows that a line differing in model or group2 is not used.
    writeText(dataDir + "/korvo.fwi", "5F, 5, E3, MON.MOT\n");
    ASSERT_EQ(connection().handshake(), 1) << xdb_err << xdb_err_info[0].text;
    const int32_t expected[32] = {'K',  2,   0x27, 0x5F, 1,    0xE0, 3,    2,   0xC1, 1,     9,
                                  0xB1, 2,   0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 'A', 1,    2,     4,
                                  '1',  0xF, 0x5F, 0xE3, 0xE,  1,    1,    5,   6,    0xA1B2};
    // All 32 words are compared, so a shifted field shows up as the first word that is off.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Conf[i], expected[i]) << "word " << i;
    EXPECT_EQ(connection().monitorPath(), dataDir + "/MON.MOT");
}

TEST_F(FakeConnectionTest, FirmwareInformationLines) {
    struct Row {
        const char* line;
        bool valid;
        uint32_t model, group2, hardware;
        const char* file;
    };
    // Spaces inside a field are dropped ("5 1" reads 0x51, "Q90 ICE.MOT" reads Q90ICE.MOT). A ';'
    // before the name, an empty or non-hex field, a 0xFF byte or a missing name make the line
    // invalid. So does "123456789", which needs 33 bits.
    const Row rows[] = {
        {" 12 , 3 ,\t45 , MON1.MOT ; first emulator", true, 0x12, 3, 0x45, "MON1.MOT"},
        {"51,0,2A,Q90ICE.MOT", true, 0x51, 0, 0x2A, "Q90ICE.MOT"},
        {"5 1, 0, 2 A, Q90 ICE.MOT", true, 0x51, 0, 0x2A, "Q90ICE.MOT"},
        {"12;, 3, 45, MON1.MOT", false, 0, 0, 0, ""},
        {"12, 3;, 45, MON1.MOT", false, 0, 0, 0, ""},
        {"12, 3, 45", false, 0, 0, 0, ""},
        {"12, 3, 45, ; no name", false, 0, 0, 0, ""},
        {"12, , 45, MON1.MOT", false, 0, 0, 0, ""},
        {"1G, 3, 45, MON1.MOT", false, 0, 0, 0, ""},
        {"12, 3, 45\xFF, MON1.MOT", false, 0, 0, 0, ""},
        {"123456789, 3, 45, MON1.MOT", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"; comment line", false, 0, 0, 0, ""},
    };
    for (const Row& row : rows) {
        const auto parsed = korvo::engine::protocol::parseFirmwareLine(row.line);
        // ASSERT, not EXPECT, so the fields of a line that wrongly fails to parse are never read.
        ASSERT_EQ(parsed.has_value(), row.valid) << row.line;
        if (!parsed) continue;
        EXPECT_EQ(parsed->model, row.model) << row.line;
        EXPECT_EQ(parsed->group2, row.group2) << row.line;
        EXPECT_EQ(parsed->hardware, row.hardware) << row.line;
        EXPECT_EQ(parsed->file, row.file) << row.line;
    }
}

TEST_F(FakeConnectionTest, FirmwareLookupFailures) {
    open();
    // With neither .fwi file present, the error text names the program's own test_connection.fwi,
    // the first file looked for.
    emu.expect("(00)", handshakeReply());
    EXPECT_EQ(connection().handshake(), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NO_FILE);
    EXPECT_EQ(std::string(xdb_err_info[0].text), dataDir + "/test_connection.fwi");

    // One line differs in group2 and the other in model, so no line matches the emulator and the
    // result is IN_ERR_NOT_SUPPORTED, not IN_ERR_NO_FILE.
    writeText(dataDir + "/korvo.fwi", "51, 1, 2A, OTHER.MOT\n52, 0, 2A, OTHER.MOT\n");
    emu.expect("(00)", handshakeReply());
    EXPECT_EQ(connection().handshake(), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NOT_SUPPORTED);

    // The program's own file comes before korvo.fwi.
    writeText(dataDir + "/test_connection.fwi", "51, 0, 2A, MINE.MOT\n");
    emu.expect("(00)", handshakeReply());
    EXPECT_EQ(connection().handshake(), 1);
    EXPECT_EQ(connection().monitorPath(), dataDir + "/MINE.MOT");
}

TEST_F(FakeConnectionTest, VersionCheck) {
    struct Row {
        std::string monitor;
        int32_t result;
        int32_t code;
    };
    const std::string end = "\nS9030000FC\n";
    // The emulator reports 1.2.3 (patch set below). Row 1 skips the S0 header and finds 1.2.4,
    // which is newer, so a download is due. Row 2 has 1.2.2, older, so the emulator is newer. Row
    // 3 passes despite leading blanks and address 0x100. The remaining rows fail with
    // IN_ERR_NO_FILE: an end record before the data, only two version bytes, a bad check byte, an
    // overlong line, binary junk.
    const Row rows[] = {
        {"S00600004844521B\n" + s1(0, {1, 2, 4, 9}) + end, 0, IN_ERR_FW_DOWNLOAD},
        {s1(0, {1, 2, 2}) + end, 0, IN_ERR_FW_NEWER},
        {"\n  " + s1(0x100, {1, 2, 3}) + end, 1, 0},
        {"S9030000FC\n" + s1(0, {1, 2, 3}), 0, IN_ERR_NO_FILE},
        {s1(0, {1, 2}) + end, 0, IN_ERR_NO_FILE},
        {"S1060000010203F0\n", 0, IN_ERR_NO_FILE},  // wrong check byte
        {std::string(600, 'S') + "\n", 0, IN_ERR_NO_FILE},
        {"\x01\x02garbage\n", 0, IN_ERR_NO_FILE},
    };
    open();
    Identity id;
    id.patch = 3;
    for (const Row& row : rows) {
        firmwareFiles(row.monitor);
        emu.expect("(00)", handshakeReply(id));
        xdb_err = 0;
        EXPECT_EQ(connection().versionCheck(), row.result) << row.monitor;
        EXPECT_EQ(xdb_err, row.code) << row.monitor;
        // For an unreadable monitor file, the error text is the full path of MON.MOT.
        if (row.code == IN_ERR_NO_FILE) {
            EXPECT_EQ(std::string(xdb_err_info[0].text), dataDir + "/MON.MOT");
        }
    }
    // After the loop the connection holds the emulator's 1.2.3, with minor and patch written in
    // two digits.
    EXPECT_EQ(connection().firmwareVersionText(), "1.02.03");
    EXPECT_EQ(connection().environment(4), 1);

    // No firmware, or firmware that must be downloaded: 1470 without reading the file.
    for (auto [present, state] : {std::pair{'0', 0u}, std::pair{'1', 2u}}) {
        Identity none;
        none.present = present;
        none.state = state;
        emu.expect("(00)", handshakeReply(none));
        EXPECT_EQ(connection().versionCheck(), 0);
        EXPECT_EQ(xdb_err, IN_ERR_FW_DOWNLOAD);
    }
}

// The fake's block-transfer framing cannot take the "(04)" announcement (it waits for a record
// after it), so these tests take "04" frames as plain frames and decode the records themselves.
class MonitorDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.ok()) << emu.error();
        dataDir = privateDataDir();
        connection().setDownloadSettleMs(0);
    }
    void TearDown() override { IN1_Dis_Connect(); }
    void open() { ASSERT_EQ(COM_Open(WIRELET_DEV_USB, emu.serial().c_str(), 1), 1); }

    // Runs IN2_Download_monitorfile on the text.
    int32_t download(const std::string& text) {
        const std::string path = writeText(dataDir + "/DL.MOT", text);
        const int32_t file = P_fopen(path.c_str(), "r");
        EXPECT_NE(file, 0);
        xdb_err = 0;
        progressCalls = 0;
        const int32_t result =
            IN2_Download_monitorfile(file, "DL.MOT", &MonitorDownloadTest::count);
        P_fclose(file);
        return result;
    }
    // Static because the function is passed as a plain function pointer; progressCalls is static
    // for the same reason.
    static void count(int32_t) { ++progressCalls; }
    static inline int progressCalls = 0;

    struct Record {
        uint32_t address = 0;
        std::vector<uint8_t> data;
        bool checkOk = false;
    };
    // The records of "(04" records "." ")".
    static std::vector<Record> records(const std::string& frame) {
        std::vector<Record> out;
        std::size_t pos = 3;
        const auto number = [&](int digits) {
            const uint32_t v =
                static_cast<uint32_t>(std::stoul(frame.substr(pos, digits), nullptr, 16));
            pos += static_cast<std::size_t>(digits);
            return v;
        };
        while (pos < frame.size() && frame[pos] != '.') {
            Record r;
            r.address = number(6);
            uint32_t length = number(4);
            unsigned sum = 0;
            // The length counts decoded bytes, so an escaped byte takes two characters but one
            // count. For example, 0x1B is sent as 1B 5B, adds 0x76 to the sum and decodes to 0x5B
            // - 0x40 = 0x1B.
            while (length-- > 0) {
                uint8_t b = static_cast<uint8_t>(frame[pos++]);
                sum += b;
                if (b == 0x1B) {
                    b = static_cast<uint8_t>(frame[pos++]);
                    sum += b;
                    b = static_cast<uint8_t>(b - 0x40);
                }
                r.data.push_back(b);
            }
            // The check is read after the data, so pos ends at the next record or at the '.'.
            r.checkOk = ((sum + number(2)) & 0xFF) == 0;
            out.push_back(std::move(r));
        }
        return out;
    }
    static Request abortedDownload() {
        // Matches only an "04" block that the sender ended with "!", not one that completed.
        return Request::where([](const ReceivedFrame& f) { return f.code == "04" && f.aborted; },
                              "an aborted \"04\" transfer");
    }

    FakeEmulator emu{"FAKE0002", {}};
    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost scoped{host};
    std::string dataDir;
};

// Frame 0 is the "(04)" announcement and frame 1 the whole block. S0 and S9 are not sent as
// records, CRLF and blank lines are skipped, and the second record's 200 bytes of 0x1B are each
// escaped.
TEST_F(MonitorDownloadTest, SendsEveryDataRecord) {
    open();
    emu.expect("(04)", "(0)");
    emu.expect(Request::where([](const ReceivedFrame& f) { return f.bytes.size() > 4; },
                              "the block transfer"),
               "(0)");
    const std::string text = "S0030000FC\n" + s1(0x0000, {1, 2, 4, 0x11, 0x21}) + "\r\n\n" +
                             s1(0x1234, std::vector<uint8_t>(200, 0x1B)) + "\nS9030000FC\n";
    EXPECT_EQ(download(text), 1) << xdb_err;
    ASSERT_TRUE(emu.waitIdle());
    const auto frames = emu.frames();
    ASSERT_EQ(frames.size(), 2u);
    const auto sent = records(frames[1].bytes);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].address, 0u);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{1, 2, 4, 0x11, 0x21}));
    EXPECT_EQ(sent[1].address, 0x1234u);
    EXPECT_EQ(sent[1].data, std::vector<uint8_t>(200, 0x1B));
    EXPECT_TRUE(sent[0].checkOk && sent[1].checkOk);
    // The block closes with '.' after the last record and then ')'.
    EXPECT_EQ(frames[1].bytes.substr(frames[1].bytes.size() - 2), ".)");
    EXPECT_EQ(progressCalls, 7);  // before the records, one per line (5 lines), before the end
}

TEST_F(MonitorDownloadTest, BrokenFilesAbortWith1455) {
    const std::string good = s1(0, {1, 2, 4});
    // Each case starts with a good record, so the fault is never on the first line.
    const std::string cases[] = {
        good + "\n",                                             // no end record
        good + "\nS1060000010203F0\nS9030000FC\n",               // wrong check byte
        good + "\n" + std::string(520, '0') + "\nS9030000FC\n",  // line over 519 characters
        good + "\nS5030000FC\nS9030000FC\n",                     // unknown record type
        good + "\n\x7F\x01\x02junk\nS9030000FC\n",               // binary junk
        good + "\nS1050000ZZ01F0\nS9030000FC\n",                 // not hex
        good + "\nS1FF0000\nS9030000FC\n",                       // count beyond the line
    };
    open();
    for (const std::string& text : cases) {
        // Records are cleared for each case, so frames[1] is always this case's block.
        emu.clearRecords();
        emu.expect("(04)", "(0)");
        emu.expect(abortedDownload(), "!");
        EXPECT_EQ(download(text), 0);
        EXPECT_EQ(xdb_err, IN_ERR_FW_BROKEN);
        // The error text is the display name passed to IN2_Download_monitorfile, not the full
        // path.
        EXPECT_STREQ(xdb_err_info[0].text, "DL.MOT");
        ASSERT_TRUE(emu.waitIdle());
        const auto frames = emu.frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(frames[1].aborted);  // the block transfer ended with "!"
    }
}

TEST_F(MonitorDownloadTest, RefusedReplyAborts) {
    open();
    emu.expect("(04)", "(0)");
    emu.expect(Request::where([](const ReceivedFrame& f) { return f.bytes.size() > 4; },
                              "the block transfer"),
               "(2)");
    emu.expect("!", "!");
    EXPECT_EQ(download(s1(0, {1, 2, 4}) + "\nS9030000FC\n"), 0);
    EXPECT_EQ(xdb_err, 1483);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_THAT(emu.mismatches(), testing::IsEmpty());
}

TEST_F(FakeConnectionTest, DeclinedDownloadLeavesTheEmulatorAlone) {
    firmwareFiles(s1(0, {1, 2, 4}) + "\nS9030000FC\n");
    Identity old;
    old.patch = 3;
    // The emulator's patch 3 is older than the file's 1.2.4, so a download is offered; Cancel
    // declines it and the connection still succeeds.
    emu.expect("(00)", handshakeReply(old));
    emu.expect("(00)", handshakeReply(old));
    emu.setUnexpectedReply("(0)");
    host.queueAnswer(korvo::platform::Answer::Cancel);
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 1) << xdb_err;
    for (const ReceivedFrame& f : emu.frames()) EXPECT_NE(f.code, "04");
}

TEST_F(FakeConnectionTest, LanConfiguration) {
    open();
    // After "(0" the reply carries 8 hex digits for the first value, 8 for the third and 4 for the
    // second. IN2_Put_lan_config sends them in the same order, "(0D" followed by first, third and
    // second.
    emu.expect("(0D)", "(0C0A80001FFFFFF001234)");
    uint32_t first = 0, third = 0;
    uint16_t second = 0;
    ASSERT_EQ(IN2_Get_lan_config(&first, &second, &third), 1);
    EXPECT_EQ(first, 0xC0A80001u);
    EXPECT_EQ(third, 0xFFFFFF00u);
    EXPECT_EQ(second, 0x1234);
    emu.expect("(0DC0A80002FFFF00005678)", "(0)");
    EXPECT_EQ(IN2_Put_lan_config(0xC0A80002u, 0x5678, 0xFFFF0000u), 1);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_THAT(emu.mismatches(), testing::IsEmpty());
}

TEST_F(FakeConnectionTest, ClockCommands) {
    open();
    // ChangeClock sends "D0" followed by its two characters in order.
    emu.expect("(D010)", "(0)");
    EXPECT_EQ(IN2_ChangeClock('1', '0'), 1);
    // After the status '0', the reply's two characters go to a and b in order.
    emu.expect("(D0)", "(001)");
    int32_t a = 0, b = 0;
    EXPECT_EQ(IN2_GetClock(&a, &b), 1);
    EXPECT_EQ(a, '0');
    EXPECT_EQ(b, '1');
    // '2' is refused before anything is sent: mismatches stays empty and the error text names the
    // function.
    EXPECT_EQ(IN2_ChangeClock('2', '0'), 0);
    EXPECT_EQ(xdb_err, IN_ERR_ILLEGAL_MODE);
    EXPECT_STREQ(xdb_err_info[0].text, "IN2_ChangeClock");
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_THAT(emu.mismatches(), testing::IsEmpty());
}

TEST_F(MonitorDownloadTest, FailedDownloadGives1471) {
    // The monitor lacks its end record, so the download starts and then aborts; this fixture is
    // used for its abortedDownload matcher.
    writeText(dataDir + "/korvo.fwi", "51, 0, 2A, MON.MOT\n");
    writeText(dataDir + "/MON.MOT", s1(0, {1, 2, 4}) + "\n");  // no end record
    Identity old;
    old.patch = 3;
    emu.expect("(00)", handshakeReply(old));
    emu.expect("(00)", handshakeReply(old));
    emu.expect("(04)", "(0)");
    emu.expect(abortedDownload(), "!");
    // Ok accepts the offered download. Its failure makes IN1_Init fail with IN_ERR_FW_FAILED
    // rather than the IN_ERR_FW_BROKEN that the download itself sets.
    host.queueAnswer(korvo::platform::Answer::Ok);
    EXPECT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_FW_FAILED);
}

}  // namespace
}  // namespace korvo::test
