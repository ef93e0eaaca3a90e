// The Intel HEX readers without an emulator: record parsing and line limits,
// and the "03" frames each loader builds, checked by decoding them the way
// the emulator does.
#include <gtest/gtest.h>

#include <korvoeng/image.h>

#include <map>
#include <string>
#include <vector>

#include "image/hexloader.h"
#include "image/hextext.h"
#include "image/motloader.h"

namespace korvo::engine::image {
namespace {

// Two uppercase hex digits of the low byte of v.
std::string hex2(uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

// One Intel HEX record line with a correct check.
std::string rec(uint16_t address, const std::vector<uint8_t>& data, uint8_t type = 0) {
    // The type byte enters the check sum too. rec(0x0010, {0x56}) sums 1 + 0x00 + 0x10 + 0 + 0x56
    // = 0x67 and gets check byte 0x99.
    std::string line = ":" + hex2(static_cast<uint32_t>(data.size())) + hex2(address >> 8) +
                       hex2(address & 0xFF) + hex2(type);
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (uint8_t b : data) {
        line += hex2(b);
        sum += b;
    }
    return line + hex2((0x100 - (sum & 0xFF)) & 0xFF) + "\n";
}
// The end record, with a bare "\n" line end.
const std::string kEnd = ":00000001FF\n";

// A byte-layout image of words starting at word 0, 16 bytes per record.
std::string byteImage(const std::vector<uint16_t>& words) {
    std::string text;
    // Word w becomes w & 0xFF at its index and w >> 8 at index + 0x1000; all low records come
    // before the high ones.
    for (int high = 0; high < 2; ++high) {
        for (std::size_t at = 0; at < words.size(); at += 16) {
            std::vector<uint8_t> data;
            for (std::size_t i = at; i < std::min(words.size(), at + 16); ++i)
                data.push_back(high ? static_cast<uint8_t>(words[i] >> 8)
                                    : static_cast<uint8_t>(words[i] & 0xFF));
            text += rec(static_cast<uint16_t>(at + (high ? 0x1000 : 0)), data);
        }
    }
    return text + kEnd;
}

// One frame as a loader passed it to sendFrame, with its pause flag.
struct Sent {
    std::string payload;
    bool pause;
};

// Records what the loaders send; decodes frames like the emulator.
class FakeLink : public DownloadLink {
public:
    // Keeps every frame; sendOk lets a test make sending fail.
    bool sendFrame(std::string_view payload, bool pause) override {
        frames.push_back({std::string(payload), pause});
        return sendOk;
    }
    // Serves a page of ROM from rom the way the emulator encodes it. Bits 0-4 go to lower as 0x40
    // + chunk, and bits 5-8 go to upper as 0x80 + chunk, so word 0x1E5 reads as 0x45 and 0x8F.
    // Reading a word absent from rom adds it with value 0.
    bool readPage(uint32_t page, std::span<char, kPageWords> lower,
                  std::span<char, kPageWords> upper) override {
        pages.push_back(page);
        for (std::size_t i = 0; i < kPageWords; ++i) {
            const uint16_t w = rom[static_cast<uint16_t>(page * kPageWords + i)];
            lower[i] = static_cast<char>(0x40 + (w & 0x1F));
            upper[i] = static_cast<char>(0x80 + ((w >> 5) & 0xF));
        }
        return true;
    }
    void setTimeOut(int32_t value) override { timeOuts.push_back(value); }
    void progress(int32_t percent) override { percents.push_back(percent); }
    // True at exactly one poll, the one numbered cancelAtPoll. With the default of 0 it never
    // fires, since the first poll is number 1.
    bool cancelled() override { return ++polls == cancelAtPoll; }

    // Applies every frame to rom; fails the test on a bad frame.
    void apply() {
        // A frame is a run of markers, each " :" plus four hex digits that set the address,
        // followed by chunk characters. It ends in three characters, the last two of which are the
        // check digits: the two's complement of the sum of every earlier byte.
        for (const Sent& f : frames) {
            const std::string& p = f.payload;
            ASSERT_GE(p.size(), 3u);
            uint32_t sum = 0;
            for (std::size_t i = 0; i + 2 < p.size(); ++i) sum += static_cast<uint8_t>(p[i]);
            ASSERT_EQ(p.substr(p.size() - 2), hex2((0x100 - (sum & 0xFF)) & 0xFF));
            uint32_t address = 0;
            // Stops before the last three characters. Each chunk character goes to the current
            // address and moves it on by one, so " :0010\x45\x40" sets word 0x10's chunk to 5 and
            // word 0x11's chunk to 0.
            for (std::size_t i = 0; i + 3 < p.size();) {
                if (p[i] == ' ') {
                    ASSERT_EQ(p[i + 1], ':');
                    address = std::stoul(p.substr(i + 2, 4), nullptr, 16);
                    i += 6;
                    continue;
                }
                const auto c = static_cast<uint8_t>(p[i++]);
                const auto word =
                    static_cast<uint16_t>(address >= 0x4000 ? address - 0x4000 : address);
                uint16_t& w = rom[word];
                // A character of 0x80 or more sets bits 5-8 from its low four bits; any other
                // character sets bits 0-4 from its low five bits. The other chunk is kept.
                if (c >= 0x80)
                    w = static_cast<uint16_t>((w & 0x1F) | (c & 0xF) << 5);
                else
                    w = static_cast<uint16_t>((w & 0x1E0) | (c & 0x1F));
                ++address;
            }
        }
    }

    std::vector<Sent> frames;
    std::vector<uint32_t> pages;
    std::vector<int32_t> timeOuts;
    std::vector<int32_t> percents;
    // Word address to nine-bit word. It starts empty, and a word appears once a frame writes it or
    // a page read touches it.
    std::map<uint16_t, uint16_t> rom;
    bool sendOk = true;
    int polls = 0;
    // Poll number at which cancelled() returns true; 0 means never.
    int cancelAtPoll = 0;
};

TEST(HexRecordTest, ParsesOnlyWholeRecords) {
    // Length 03, address 0010, type 00, data E5 01 FF and check 08: 3 + 0x10 + 0xE5 + 0x01 + 0xFF
    // = 0x1F8, and 0x100 - 0xF8 = 0x08.
    const auto good = parseHexRecord(":03001000E501FF08");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->length, 3);
    EXPECT_EQ(good->address, 0x0010);
    EXPECT_EQ(good->data[0], 0xE5);
    EXPECT_TRUE(good->checksumHolds());
    // Lowercase digits and a trailing carriage return are accepted.
    EXPECT_TRUE(parseHexRecord(":03001000e501ff08\r"));
    // A wrong check still parses; only checksumHolds reports it.
    EXPECT_FALSE(parseHexRecord(":03001000E501FF09")->checksumHolds());
    EXPECT_TRUE(parseHexRecord(":00000001FF")->isEnd());

    // Refused: no colon, one or two digits missing, a cut-off header, a control character inside,
    // characters after the check, an extra digit, nothing at all, a non-hex digit, and a length of
    // 0xFF with no data to match.
    for (const char* bad :
         {"03001000E501FF08", ":03001000E501FF0", ":03001000E501FF", ":0300100",
          ":03001000E5\x01"
          "FF08",
          ":03001000E501FF08X", ":03001000E501FF080", ":", "", ":G3001000E501FF08", ":FF00000000"})
        EXPECT_FALSE(parseHexRecord(bad)) << bad;
}

TEST(HexRecordTest, LinesMustFitTheRecordBuffer) {
    // 48 characters before the line end fit, and 49 before a line feed are too long. Yet 49 at the
    // very end of the text still make a line, while 50 do not.
    const std::string fits(48, 'x');
    struct Case {
        std::string text;
        std::vector<LineReader::Result> results;
    } cases[] = {
        {fits + "\r\n" + "ab",
         {LineReader::Result::Line, LineReader::Result::Line, LineReader::Result::End}},
        {fits + "x\n", {LineReader::Result::TooLong}},
        {fits + "x", {LineReader::Result::Line, LineReader::Result::End}},
        {fits + "xx", {LineReader::Result::TooLong}},
        {"ab\x1A" + fits + "xxxx\n", {LineReader::Result::Line, LineReader::Result::End}},
    };
    // A 0x1A character ends the text: after "ab" the reader reports End, and the over-long run
    // behind it is never read.
    for (const Case& c : cases) {
        LineReader reader(c.text);
        std::string_view line;
        for (const auto expected : c.results) EXPECT_EQ(reader.next(line), expected) << c.text;
    }
    // A last line without a line feed still counts.
    EXPECT_EQ(LineReader("a\r\nb\nc").countLines(), 3u);
}

TEST(HexRecordTest, OnlyACarriageReturnBeforeALineFeedEndsALine) {
    // A lone carriage return stays in its line, "\r\n\r\n" gives an empty line, and a "\r" at the
    // end of the text is kept.
    LineReader reader("a\r\r\nb\rc\r\n\r\nd\r");
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line) == LineReader::Result::Line) lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "b\rc", "", "d\r"}));
}

// Records are parsed once and replayed; the line count (the progress base)
// includes the lines after a broken one.
TEST(HexRecordTest, RecordsReplayUpToTheFirstBrokenLine) {
    // 60 digits make a line longer than the reader takes, so it counts as broken.
    const std::string tooLong = ":" + std::string(60, '0') + "\n";
    struct Case {
        std::string text;
        std::size_t records;
        HexRecords::Next last;
        std::size_t lines;
    } cases[] = {
        {rec(0x0010, {1, 2}) + rec(0x0012, {3}) + kEnd, 3, HexRecords::Next::End, 3},
        {rec(0x0010, {1}) + "junk\n" + rec(0x0012, {3}) + "x", 1, HexRecords::Next::Broken, 4},
        {rec(0x0010, {1}) + tooLong + rec(0x0012, {3}), 1, HexRecords::Next::Broken, 3},
        {"\n" + kEnd, 0, HexRecords::Next::Broken, 2},
        {"", 0, HexRecords::Next::End, 0},
    };
    // The end record comes back as a Record, so the first case yields 3 records before End. A
    // broken line stops the records, while lines() still counts every line: 4 in the second case,
    // whose last "x" has no line feed. A leading empty line is broken at once.
    for (const Case& c : cases) {
        HexRecords records(c.text);
        EXPECT_EQ(records.lines(), c.lines) << c.text;
        for (int reading = 0; reading < 2; ++reading) {
            // Each case is read twice, to show that rewind replays from the first record.
            records.rewind();
            HexRecord r;
            std::size_t n = 0;
            HexRecords::Next next;
            while ((next = records.next(r)) == HexRecords::Next::Record) {
                if (n == 0) {
                    EXPECT_EQ(r.address, 0x0010) << c.text;
                }
                ++n;
            }
            EXPECT_EQ(n, c.records) << c.text;
            EXPECT_EQ(next, c.last) << c.text;
            // After the last result, next keeps returning it.
            EXPECT_EQ(records.next(r), c.last) << c.text;
        }
    }
}

TEST(ByteLayoutTest, HalvesShareMarkersAndHighChunksTakeTheSavedBits) {
    FakeLink link;
    // Start and zero extended address records carry no words.
    const std::string text = rec(0x0000, {0, 0, 0x10, 0}, 3) + rec(0x0000, {0, 0}, 4) +
                             rec(0x0010, {0xE5, 0x00}) + rec(0x1010, {0x01, 0x03}) + kEnd +
                             rec(0x0020, {0x11});
    // The record after the end record is never read. 0x7FF is the last ROM word, and the timeout
    // of 30 is lowered to 6 while loading and restored afterwards.
    ASSERT_TRUE(loadByteLayout(text, 0x7FF, 30, link).ok);
    // Both halves fit in one frame: the low half comes first, then the high half again from the
    // 0x0010 marker.
    ASSERT_EQ(link.frames.size(), 1u);
    // 0xE5: lower chunk 0x05, bits 5-7 = 7 saved; high byte 0x01 → 0x80 + 0xF.
    // 0x03 contributes only its bit 0: the same chunk as 0x01 would give.
    const std::string body = " :0010\x45\x40 :0010\x8F\x88";
    EXPECT_EQ(link.frames[0].payload.substr(0, body.size()), body);
    // The three extra characters close the frame, ending in the check digits apply() verifies.
    EXPECT_EQ(link.frames[0].payload.size(), body.size() + 3);
    EXPECT_TRUE(link.frames[0].pause);
    EXPECT_EQ(link.timeOuts, (std::vector<int32_t>{6, 30}));
    // Progress is reported per record before the end record: 4 of the file's 6 lines gives 4 * 100
    // / 6 = 66.
    EXPECT_EQ(link.percents.back(), 66);  // the end record stops the reading
}

TEST(ByteLayoutTest, FullLowHalfIsFollowedByAMarkedHighHalf) {
    // 4096 words fill a ROM whose last word is 0xFFF. (i * 37 + 5) masked to nine bits sets bit 8
    // in many words, so the high half matters.
    std::vector<uint16_t> words(4096);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>((i * 37 + 5) & 0x1FF);
    FakeLink link;
    ASSERT_TRUE(loadByteLayout(byteImage(words), 0xFFF, 30, link).ok);
    // Blocks close once they reach 1991 characters; each starts with a marker.
    ASSERT_GT(link.frames.size(), 4u);
    for (std::size_t i = 0; i < link.frames.size(); ++i) {
        const std::string& p = link.frames[i].payload;
        EXPECT_EQ(p.substr(0, 2), " :");
        if (i + 1 < link.frames.size()) {
            // Every frame but the last is at least kBlockClose and at most 2040 characters long,
            // not counting its three closing characters.
            EXPECT_GE(p.size() - 3, kBlockClose);
            EXPECT_LE(p.size() - 3, 2040u);
        }
    }
    // Decoding every frame must rebuild each of the 4096 words.
    link.apply();
    for (std::size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(link.rom[static_cast<uint16_t>(i)], words[i]) << i;
}

TEST(ByteLayoutTest, BadInputIsRefusedBeforeItIsSent) {
    // Every case has a valid first record, yet nothing is sent unless the whole file checks out.
    const std::string good = rec(0x0000, {0x12, 0x34});
    std::string badCheck = rec(0x0010, {0x56});
    // Flipping bit 0 of the last check digit breaks the check.
    badCheck[badCheck.size() - 2] ^= 1;
    struct Case {
        const char* what;
        std::string text;
        int32_t code;
        std::size_t framesSent;
    } cases[] = {
        {"no colon", good + rec(0x0010, {1}).substr(1), HEX_ERR_BROKEN, 0},
        {"bad half digit", good + rec(0x2010, {1}), HEX_ERR_BROKEN, 0},
        {"past the ROM", good + rec(0x0800, {1}), HEX_ERR_ROM_SIZE, 0},
        {"running past the ROM", good + rec(0x07FF, {1, 2}), HEX_ERR_ROM_SIZE, 0},
        {"high half past the ROM", good + rec(0x1800, {1}), HEX_ERR_ROM_SIZE, 0},
        {"bad check", good + badCheck, HEX_ERR_BROKEN, 0},
        {"odd digit count", good + ":0100100056A\n", HEX_ERR_BROKEN, 0},
        {"truncated", good + ":0400100056", HEX_ERR_BROKEN, 0},
        {"oversized line", good + ":14001000" + std::string(40, '0') + "00\n", HEX_ERR_BROKEN, 0},
        {"far extended address", good + rec(0x0000, {0x00, 0x01}, 4), HEX_ERR_ROM_SIZE, 0},
        {"unknown record type", good + rec(0x0010, {1}, 6), HEX_ERR_BROKEN, 0},
        {"binary junk", good + std::string("\x7F\x45\x4C\x46\x02\x01\x00\n", 8), HEX_ERR_BROKEN, 0},
    };
    // 0x2010 lies outside both the low half at 0x0000 and the high half at 0x1000. The oversized
    // line is 51 characters long, and an extended address of 0x0001 lies beyond the ROM.
    for (const Case& c : cases) {
        FakeLink link;
        const LoadOutcome outcome = loadByteLayout(c.text, 0x7FF, 30, link);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.code, c.code) << c.what;
        EXPECT_EQ(link.frames.size(), c.framesSent) << c.what;
        // The timeout is restored to 30 on failure too.
        EXPECT_EQ(link.timeOuts.back(), 30) << c.what;
    }
}

// The same bad-check record is refused on its own but loads after a zero-length record, which ends
// check validation for the rest of the file.
TEST(ByteLayoutTest, ZeroLengthRecordEndsChecksumValidation) {
    std::string badCheck = rec(0x0010, {0x56});
    badCheck[badCheck.size() - 2] ^= 1;
    FakeLink before;
    EXPECT_EQ(loadByteLayout(badCheck + kEnd, 0x7FF, 30, before).code, HEX_ERR_BROKEN);
    FakeLink after;
    EXPECT_TRUE(loadByteLayout(rec(0x0000, {}) + badCheck + kEnd, 0x7FF, 30, after).ok);
    after.apply();
    // 0x56 & 0x1F = 0x16; bits 5-8 stay 0 because no high byte was sent.
    EXPECT_EQ(after.rom[0x10], 0x56 & 0x1F);  // a low byte alone carries the lower chunk
}

TEST(ByteLayoutTest, CancelSendsTheOpenBlockAndSucceeds) {
    std::vector<uint16_t> words(1024, 0x1AB);
    FakeLink link;
    // The third poll cancels.
    link.cancelAtPoll = 3;
    const LoadOutcome outcome = loadByteLayout(byteImage(words), 0x7FF, 30, link);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.cancelled);
    link.apply();
    // Three sixteen-byte low records, words 0 to 47, were in the open block when the cancel came.
    // That block is still sent, and the load reports ok with cancelled set.
    EXPECT_EQ(link.rom.size(), 48u);  // three records of sixteen low bytes
    // 0xAB & 0x1F = 0x0B: only the lower chunk of word 47 arrived.
    EXPECT_EQ(link.rom[47], 0xAB & 0x1F);
}

// Progress is the whole percentage of the file's lines read, reported each
// time it changes, whether the file has fewer lines than a hundred or more.
TEST(ChunkLayoutTest, ProgressReportsEveryChangeOfThePercentage) {
    // With the end record, the file has records + 1 lines, and after done records the percentage
    // is done * 100 / (records + 1). One record gives only 50. With 250 records, the first two
    // both give 0 and are reported once.
    for (const std::size_t records : {1u, 2u, 6u, 99u, 100u, 101u, 250u}) {
        std::string text;
        for (std::size_t i = 0; i < records; ++i) text += rec(static_cast<uint16_t>(i), {1});
        text += kEnd;
        FakeLink link;
        ASSERT_TRUE(loadChunkLayout(text, 0x7FF, link).ok);
        std::vector<int32_t> expected;
        for (std::size_t done = 1; done <= records; ++done) {
            const auto percent = static_cast<int32_t>(done * 100 / (records + 1));
            if (expected.empty() || expected.back() != percent) expected.push_back(percent);
        }
        EXPECT_EQ(link.percents, expected) << records << " records";
    }
}

TEST(ChunkLayoutTest, OneFrameCarriesBothChunksAndCancelStillClosesIt) {
    // Word 0x010 = 0x1E5: lower chunk 0x05 at 0x0010, upper chunk 0x0F at 0x4010.
    const std::string text =
        rec(0x0010, {0x05, 0x1F}) + rec(0x4010, {0x0F, 0x00}) + rec(0x0012, {0x01}) + kEnd;
    FakeLink link;
    ASSERT_TRUE(loadChunkLayout(text, 0x7FF, link).ok);
    ASSERT_EQ(link.frames.size(), 1u);
    // The chunk layout sends its frames without a pause.
    EXPECT_FALSE(link.frames[0].pause);
    // Every record gets its own " :address" marker. Lower chunks are sent as 0x40 + chunk (0x05
    // becomes 0x45, 0x1F becomes 0x5F) and upper chunks as 0x80 + chunk, under the 0x4010 marker.
    EXPECT_EQ(link.frames[0].payload.substr(0, 24), " :0010\x45\x5F :4010\x8F\x80 :0012\x41 ");
    // Without a timeout argument, the chunk layout ends with the timeout at 4.
    EXPECT_EQ(link.timeOuts, (std::vector<int32_t>{6, 4}));
    link.apply();
    // 0x0F << 5 | 0x05 = 0x1E5.
    EXPECT_EQ(link.rom[0x10], 0x1E5);

    FakeLink cancelled;
    // Cancelled at the first poll, the frame holds just the first record and is still closed with
    // valid check digits.
    cancelled.cancelAtPoll = 1;
    const LoadOutcome outcome = loadChunkLayout(text, 0x7FF, cancelled);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_EQ(cancelled.frames.size(), 1u);
    EXPECT_EQ(cancelled.frames[0].payload.substr(0, 9), " :0010\x45\x5F ");
    cancelled.apply();  // checks the closing check digits
}

TEST(ChunkLayoutTest, BrokenLinesAreMonitorFileErrors) {
    std::string badCheck = rec(0x0010, {0x05});
    badCheck[badCheck.size() - 2] ^= 1;
    // A missing colon, a bad check, a length of 0x10 with 20 bytes of digits, and zero bytes all
    // count as broken monitor lines. 0x4800, and a record running from 0x07FF past the last word,
    // lie outside the ROM.
    const std::pair<std::string, int32_t> cases[] = {
        {"0100100005EA\n", HEX_ERR_MONITOR_BROKEN},
        {badCheck, HEX_ERR_MONITOR_BROKEN},
        {":10001000" + std::string(40, '0') + "\n", HEX_ERR_MONITOR_BROKEN},
        {std::string("\0\0\0\n", 4), HEX_ERR_MONITOR_BROKEN},
        {rec(0x4800, {1}), HEX_ERR_ROM_SIZE},
        {rec(0x07FF, {1, 2}), HEX_ERR_ROM_SIZE},
    };
    for (const auto& [text, code] : cases) {
        FakeLink link;
        EXPECT_EQ(loadChunkLayout(text, 0x7FF, link).code, code) << text;
        EXPECT_TRUE(link.frames.empty());
        // Failure still ends with the timeout at 4.
        EXPECT_EQ(link.timeOuts.back(), 4);
    }
}

// An image with upper chunks is a chunk-layout image for every emulator; an image the byte
// layout can hold, or one with records the chunk layout has no place for, is not.
TEST(ChunkLayoutTest, ImagesWithUpperChunksAreChunkImages) {
    // Upper chunks at 0x4000 make a chunk image in either order. A high byte at 0x1000 does not,
    // and neither do upper chunks after the end record, a record at 0x8000, or a zero-length
    // record at 0x4000.
    const std::pair<std::string, bool> cases[] = {
        {rec(0x0000, {0x05}) + rec(0x4000, {0x0F}) + kEnd, true},
        {rec(0x4000, {0x0F}) + rec(0x0000, {0x05}) + kEnd, true},
        {rec(0x0000, {0xA5}) + rec(0x1000, {0x01}) + kEnd, false},
        {rec(0x0000, {0x05}) + kEnd + rec(0x4000, {0x0F}), false},
        {rec(0x4000, {0x0F}) + rec(0x8000, {0x01}) + kEnd, false},
        {rec(0x4000, {}) + kEnd, false},
    };
    for (const auto& [text, chunk] : cases) {
        HexRecords records(text);
        EXPECT_EQ(isChunkImage(records), chunk) << text;
    }
}

TEST(HalfFileTest, LowAndHighHalvesKeepTheOtherHalfOfEachWord) {
    FakeLink link;
    link.rom[0x07F] = 0x1FF;
    // Both preset words have bit 8 set.
    link.rom[0x080] = 0x155;
    // Low bytes of words 0x07F-0x080 (two pages), read back once each.
    const std::string hel = rec(0x007F, {0x12, 0x34}) + rec(0x0080, {0xAA}) + kEnd;
    // The low half keeps bit 8: 0x1FF becomes 0x112, and 0x155 becomes 0x1AA.
    ASSERT_TRUE(loadHalfFile(hel, HalfKind::Low, 0x7FF, link).ok);
    // Each touched page is read once. Word 0x07F is in page 0 and word 0x080 in page 1, as
    // readPage's page * kPageWords addressing places them.
    EXPECT_EQ(link.pages, (std::vector<uint32_t>{0, 1}));
    link.apply();
    EXPECT_EQ(link.rom[0x07F], 0x112);
    EXPECT_EQ(link.rom[0x080], 0x1AA);
    EXPECT_EQ(link.timeOuts, (std::vector<int32_t>{6, 4}));

    FakeLink high;
    high.rom[0x200] = 0x1AB;
    high.rom[0x201] = 0x0CD;
    // In the high half, bit 0 of each byte becomes bit 8 and bits 0-7 are kept. 0x00 clears it
    // (0x1AB becomes 0x0AB), and 0x03 sets it (0x0CD becomes 0x1CD); both words lie in page 4.
    ASSERT_TRUE(loadHalfFile(rec(0x1200, {0x00, 0x03}) + kEnd, HalfKind::High, 0x7FF, high).ok);
    EXPECT_EQ(high.pages, (std::vector<uint32_t>{4}));
    high.apply();
    EXPECT_EQ(high.rom[0x200], 0x0AB);
    EXPECT_EQ(high.rom[0x201], 0x1CD);

    FakeLink broken;
    // A broken line refuses the file before any frame is sent.
    EXPECT_EQ(loadHalfFile(rec(0x0000, {1}) + ":zz\n", HalfKind::Low, 0x7FF, broken).code,
              HEX_ERR_BROKEN);
    EXPECT_TRUE(broken.frames.empty());
}

// An image without a data byte would load nothing and look like success: every loader
// refuses it as a broken file before anything is sent or read back.
TEST(EmptyImageTest, EveryLoaderRefusesAnImageWithoutData) {
    // Nothing at all, only an end record, a type 3 start record, a zero-length data record, and
    // data following the end record.
    const std::string cases[] = {
        "",
        kEnd,
        ":0400000300000000F9\n" + kEnd,
        ":00001000F0\n" + kEnd,
        kEnd + rec(0x0000, {1, 2}),  // data after the end record is never read
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        FakeLink chunk;
        EXPECT_EQ(loadChunkLayout(text, 0x7FF, chunk).code, HEX_ERR_BROKEN);
        FakeLink byte;
        // The byte layout refuses these too, here with timeout 4.
        EXPECT_EQ(loadByteLayout(text, 0x7FF, 4, byte).code, HEX_ERR_BROKEN);
        FakeLink half;
        EXPECT_EQ(loadHalfFile(text, HalfKind::Low, 0x7FF, half).code, HEX_ERR_BROKEN);
        for (const FakeLink* link : {&chunk, &byte, &half}) {
            EXPECT_TRUE(link->frames.empty());
            EXPECT_TRUE(link->pages.empty());
        }
    }
}

TEST(CckCheckTest, WarnsForAnotherListedClockCode) {
    // Four listed clock codes; with pos 1 the selected one is 0x04D, and the clock code is the
    // second word of each image.
    const std::vector<uint16_t> codes = {0x04C, 0x04D, 0x04E, 0x04F};
    const std::string selected = byteImage({0x0A5, 0x04D});
    const std::string other = byteImage({0x0A5, 0x04E, 0x000});
    struct Case {
        const char* what;
        std::string text;
        Layout layout;
        int32_t count, pos;
        bool warn;
    } cases[] = {
        {"selected code", selected, Layout::Byte, 4, 1, false},
        {"other code", other, Layout::Byte, 4, 1, true},
        {"other code not listed", other, Layout::Byte, 2, 1, false},
        {"count over 4", selected, Layout::Byte, 5, 1, true},
        {"record outside the halves", rec(0x2000, {1}) + kEnd, Layout::Byte, 4, 1, true},
        {"chunk layout upper chunks", rec(0x0000, {0x0E}) + rec(0x4000, {0x02}), Layout::Chunk, 4,
         1, true},
        {"chunk layout selected", rec(0x0000, {0x0D}) + rec(0x4000, {0x02}), Layout::Chunk, 4, 1,
         false},
        {"zero-length end skipped", kEnd + rec(0x0000, {0x4E}), Layout::Byte, 4, 1, true},
    };
    // 0x04E warns only when the list reaches it: a count of 2 lists just 0x04C and 0x04D. A count
    // over 4, a record outside both halves, and the chunk word 0x02 << 5 | 0x0E = 0x4E all warn,
    // while 0x0D gives the selected 0x4D. A zero-length end record does not stop this check: the
    // 0x4E after it still warns.
    for (const Case& c : cases)
        EXPECT_EQ(cckWarning(c.text, c.layout, codes, c.count, c.pos), c.warn) << c.what;
}

TEST(SRecordBlocksTest, BlocksBreakAtGapsSizeAndSixteenBitWrap) {
    CodeBlocks blocks;
    // 2050 consecutive bytes: block 0 stops at kMaxCodeBlock, and block 1 starts at 2048 with the
    // other two bytes.
    for (uint32_t a = 0x0000; a < 2050; ++a) blocks.add(a, 1);
    // A gap starts a new block.
    blocks.add(0x3000, 2);
    blocks.add(0x1FFFF, 3);
    // 0x1FFFF and 0x20000 are adjacent but are split where sixteen-bit addresses wrap, giving five
    // blocks in all.
    blocks.add(0x20000, 4);
    const auto& b = blocks.blocks();
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0].bytes.size(), kMaxCodeBlock);
    EXPECT_EQ(b[1].address, 2048u);
    EXPECT_EQ(b[2].address, 0x3000u);
    EXPECT_EQ(b[4].address, 0x20000u);
    const auto list = blocks.records();
    // records() chains the blocks through next, and the last one's next is nullptr.
    EXPECT_EQ(list[3].next, &list[4]);
    EXPECT_EQ(list[4].next, nullptr);

    CodeBlocks read;
    // The S0 header and the empty line are passed over, and S9 ends the file. The S1 record gives
    // one block holding E5 01.
    EXPECT_TRUE(collectSRecords("S00600004844521B\nS1050010E501FF\n\nS9030000FC\n", read));
    ASSERT_EQ(read.blocks().size(), 1u);
    EXPECT_EQ(read.blocks()[0].bytes, (std::vector<uint8_t>{0xE5, 0x01}));
    // Refused: a line without S, an S5 record, and two S1 records shorter than their count.
    for (const char* bad : {"X1050010E501FF\n", "S5030000FC\n", "S1050010E5\n", "S10500\n"}) {
        CodeBlocks junk;
        EXPECT_FALSE(collectSRecords(bad, junk)) << bad;
    }
}

}  // namespace
}  // namespace korvo::engine::image
