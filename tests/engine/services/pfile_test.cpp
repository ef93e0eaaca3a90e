// The P_ file layer: blocks, text translation, seeking, append, push-back and
// the bounds of its readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <korvoeng/errors.h>
#include <korvoeng/services.h>

#include "sandbox.h"

namespace {

// Every file of these tests lives in the sandbox directory.
std::string pathOf(const std::string& name) {
    return korvo::test::sandboxDirectory() + "/" + name;
}

// Binary and truncating, so the file holds exactly these bytes, CR and 0x1A included.
void writeRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the bytes on disk, with no translation, to compare with what the P_ layer wrote.
std::string readRaw(const std::string& path) {
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Bytes that differ from their neighbours and never hold CR, LF or 0x1A.
std::string pattern(std::size_t size) {
    // Values run from '0' to '0'+63, so never byte 10, 13 or 26. The i / 251 term shifts the
    // 64-value cycle every 251 bytes, so data read from a wrong offset rarely matches.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('0' + (i * 7 + i / 251) % 64);
    }
    return bytes;
}

// Reads character by character until P_EOF, so in text mode it sees the translated text.
std::string readAll(int32_t f) {
    std::string text;
    for (int c = P_fgetc(f); c != P_EOF; c = P_fgetc(f)) text.push_back(static_cast<char>(c));
    return text;
}

// In text mode only the pair CR LF becomes LF. A lone CR and a final CR stay, and each fgets stops
// after its LF.
TEST(PFile, TextModeReadsCrLfAsLfAndBinaryKeepsEveryByte) {
    const std::string raw = "ab\r\ncd\re\r\n\r";
    const std::string path = pathOf("crlf.txt");
    writeRaw(path, raw);

    const int32_t text = P_fopen(path.c_str(), "r");
    ASSERT_GT(text, 0);
    char line[32];
    ASSERT_NE(P_fgets(line, sizeof line, text), nullptr);
    EXPECT_STREQ(line, "ab\n");
    ASSERT_NE(P_fgets(line, sizeof line, text), nullptr);
    EXPECT_STREQ(line, "cd\re\n");  // a lone CR stays
    ASSERT_NE(P_fgets(line, sizeof line, text), nullptr);
    EXPECT_STREQ(line, "\r");  // a CR at the very end stays too
    // A fourth fgets finds nothing, returns nullptr and sets end of file.
    EXPECT_EQ(P_fgets(line, sizeof line, text), nullptr);
    EXPECT_NE(P_feof(text), 0);
    EXPECT_EQ(P_fclose(text), 0);

    const int32_t binary = P_fopen(path.c_str(), "rb");
    ASSERT_GT(binary, 0);
    EXPECT_EQ(readAll(binary), raw);
    EXPECT_EQ(P_fclose(binary), 0);
}

TEST(PFile, CtrlZEndsATextFileButIsAnOrdinaryByteInBinary) {
    const std::string raw = std::string("abc\x1A") + "def";
    const std::string path = pathOf("ctrlz.txt");
    writeRaw(path, raw);

    const int32_t text = P_fopen(path.c_str(), "r");
    ASSERT_GT(text, 0);
    EXPECT_EQ(readAll(text), "abc");
    EXPECT_NE(P_feof(text), 0);
    EXPECT_EQ(P_fgetc(text), P_EOF);  // stays at the end
    // The position stays at the 0x1A byte. The bytes after it are never reached in text mode.
    EXPECT_EQ(P_ftell(text), 3);
    P_fclose(text);

    const int32_t binary = P_fopen(path.c_str(), "rb");
    ASSERT_GT(binary, 0);
    EXPECT_EQ(readAll(binary), raw);
    P_fclose(binary);
}

// The CR is the last byte of the first block and the LF the first byte of the second. The single
// '\n' consumes both, so the position is P_BLOCK_SIZE + 1.
TEST(PFile, CrLfSplitAcrossTwoBlocksReadsAsOneLf) {
    std::string raw = pattern(P_BLOCK_SIZE - 1);
    raw += "\r\nZ";
    const std::string path = pathOf("split.txt");
    writeRaw(path, raw);

    const int32_t f = P_fopen(path.c_str(), "r");
    ASSERT_GT(f, 0);
    ASSERT_EQ(P_fseek(f, P_BLOCK_SIZE - 1, P_SEEK_SET), 0);
    EXPECT_EQ(P_fgetc(f), '\n');
    EXPECT_EQ(P_ftell(f), P_BLOCK_SIZE + 1);
    EXPECT_EQ(P_fgetc(f), 'Z');
    P_fclose(f);
}

// ftell is block start + position: after 70000 bytes it is 70000 (the second
// block, position 4464), read character by character or in one go.
TEST(PFile, TellAfterReadingIntoTheSecondBlock) {
    const std::string raw = pattern(100000);
    const std::string path = pathOf("big.bin");
    writeRaw(path, raw);

    // pattern has no CR or 0x1A, so text and binary modes must give the same bytes and offsets.
    for (const char* mode : {"r", "rb"}) {
        SCOPED_TRACE(mode);
        const int32_t byChar = P_fopen(path.c_str(), mode);
        ASSERT_GT(byChar, 0);
        std::string got;
        for (int i = 0; i < 70000; ++i) got.push_back(static_cast<char>(P_fgetc(byChar)));
        EXPECT_EQ(got, raw.substr(0, 70000));
        EXPECT_EQ(P_ftell(byChar), 70000);
        EXPECT_EQ(P_fgetc(byChar), static_cast<unsigned char>(raw[70000]));
        P_fclose(byChar);

        const int32_t inOne = P_fopen(path.c_str(), mode);
        ASSERT_GT(inOne, 0);
        std::vector<char> buffer(70000);
        EXPECT_EQ(P_fread(buffer.data(), 1, 70000, inOne), 70000);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), raw.substr(0, 70000));
        EXPECT_EQ(P_ftell(inOne), 70000);
        // A short read at the end counts complete items only.
        std::vector<char> rest(40000);
        // 30000 bytes remain, which is 30 whole items of 1000. The partial 40th item is not
        // counted.
        EXPECT_EQ(P_fread(rest.data(), 1000, 40, inOne), 30);
        EXPECT_NE(P_feof(inOne), 0);
        P_fclose(inOne);
    }
}

// Long binary reads at a block boundary bypass the block buffer; reads,
// seeks and character access afterwards see the same bytes and offsets.
TEST(PFile, LongBinaryReadsPastTheBufferKeepPositionAndContents) {
    constexpr int32_t kBlock = 65536;
    const std::string raw = pattern(3 * kBlock + 5000);
    const std::string path = pathOf("long.bin");
    writeRaw(path, raw);

    const int32_t f = P_fopen(path.c_str(), "rb");
    ASSERT_GT(f, 0);
    std::vector<char> buffer(4 * kBlock);
    // Leaves the position exactly on a block boundary.
    ASSERT_EQ(P_fread(buffer.data(), 1, kBlock, f), kBlock);
    // Two whole blocks straight in, then 100 bytes through the buffer.
    ASSERT_EQ(P_fread(buffer.data(), 1, 2 * kBlock + 100, f), 2 * kBlock + 100);
    EXPECT_EQ(std::string(buffer.data(), 2 * kBlock + 100), raw.substr(kBlock, 2 * kBlock + 100));
    // The 100 buffered bytes put the position at 3 * kBlock + 100. fgetc continues from there.
    EXPECT_EQ(P_ftell(f), 3 * kBlock + 100);
    EXPECT_EQ(P_fgetc(f), static_cast<unsigned char>(raw[3 * kBlock + 100]));

    // Back to a boundary: a whole-block read that meets the end is short.
    ASSERT_EQ(P_fseek(f, 2 * kBlock, P_SEEK_SET), 0);
    ASSERT_EQ(P_fread(buffer.data(), 1, kBlock, f), kBlock);
    EXPECT_EQ(std::string(buffer.data(), kBlock), raw.substr(2 * kBlock, kBlock));
    // Only 5000 bytes remain after 3 * kBlock, so the count is short and end of file is set.
    EXPECT_EQ(P_fread(buffer.data(), 1, 2 * kBlock, f), 5000);
    EXPECT_EQ(std::string(buffer.data(), 5000), raw.substr(3 * kBlock));
    EXPECT_NE(P_feof(f), 0);
    EXPECT_EQ(P_ftell(f), 3 * kBlock + 5000);

    EXPECT_EQ(P_fclose(f), 0);

    // A seek inside the block that a direct read left unbuffered, and one
    // back into the previous block.
    const int32_t g = P_fopen(path.c_str(), "rb");
    ASSERT_GT(g, 0);
    ASSERT_EQ(P_fread(buffer.data(), 1, kBlock, g), kBlock);
    ASSERT_EQ(P_fread(buffer.data(), 1, kBlock, g), kBlock);
    EXPECT_EQ(P_ftell(g), 2 * kBlock);
    // Moves 9 bytes into the block that the direct read skipped. The byte read must still come
    // from the file.
    ASSERT_EQ(P_fseek(g, 9, P_SEEK_CUR), 0);
    EXPECT_EQ(P_fgetc(g), static_cast<unsigned char>(raw[2 * kBlock + 9]));
    // fgetc advanced to 2 * kBlock + 10. Going back kBlock lands at kBlock + 10 in the previous
    // block.
    ASSERT_EQ(P_fseek(g, -kBlock, P_SEEK_CUR), 0);
    EXPECT_EQ(P_fgetc(g), static_cast<unsigned char>(raw[kBlock + 10]));
    EXPECT_EQ(P_fclose(g), 0);
}

// 200000 bytes span several blocks. at() gives the expected byte as unsigned, like fgetc returns.
TEST(PFile, SeekMovesWithinAndAcrossBlocksAndRejectsNegativePositions) {
    const std::string raw = pattern(200000);
    const std::string path = pathOf("seek.bin");
    writeRaw(path, raw);
    const int32_t f = P_fopen(path.c_str(), "rb");
    ASSERT_GT(f, 0);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };

    EXPECT_EQ(P_fseek(f, 130000, P_SEEK_SET), 0);
    EXPECT_EQ(P_ftell(f), 130000);
    EXPECT_EQ(P_fgetc(f), at(130000));
    EXPECT_EQ(P_fseek(f, -2, P_SEEK_CUR), 0);  // same block: position only
    EXPECT_EQ(P_fgetc(f), at(129999));
    EXPECT_EQ(P_fseek(f, 5, P_SEEK_SET), 0);  // back to the first block
    EXPECT_EQ(P_fgetc(f), at(5));
    EXPECT_EQ(P_fseek(f, -10, P_SEEK_END), 0);
    EXPECT_EQ(P_ftell(f), 199990);
    EXPECT_EQ(P_fgetc(f), at(199990));

    // Reading past the end sets the flag; a seek clears it.
    EXPECT_EQ(P_fseek(f, 0, P_SEEK_END), 0);
    EXPECT_EQ(P_fgetc(f), P_EOF);
    EXPECT_NE(P_feof(f), 0);
    // The seek clears the end-of-file flag set just before.
    EXPECT_EQ(P_fseek(f, 65536, P_SEEK_SET), 0);
    EXPECT_EQ(P_feof(f), 0);
    EXPECT_EQ(P_fgetc(f), at(65536));

    // A negative target from SEEK_SET, one from SEEK_END (-200001 + 200000 = -1), and the unknown
    // origin 3 each return -1.
    EXPECT_EQ(P_fseek(f, -1, P_SEEK_SET), -1);
    EXPECT_EQ(P_fseek(f, -200001, P_SEEK_END), -1);
    EXPECT_EQ(P_fseek(f, 0, 3), -1);
    // fgetc at 65536 moved the position to 65537, and the failed seeks kept it.
    EXPECT_EQ(P_ftell(f), 65537);  // a failed seek leaves the position
    P_fclose(f);
}

TEST(PFile, TextWritesLfAsCrLfAndReadsBackAsLf) {
    const std::string path = pathOf("out.txt");
    const int32_t f = P_fopen(path.c_str(), "w");
    ASSERT_GT(f, 0);
    EXPECT_EQ(P_fputs("line1\n", f), 0);
    EXPECT_EQ(P_fputc('x', f), 'x');
    EXPECT_EQ(P_fputc('\n', f), '\n');
    // The count is 5, the characters of "n=42\n" before translation, though 6 bytes reach the
    // disk.
    EXPECT_EQ(P_fprintf(f, "%s=%d\n", "n", 42), 5);
    // "w" is read-write: the text can be read back through the same handle.
    EXPECT_EQ(P_fseek(f, 0, P_SEEK_SET), 0);
    char line[16];
    ASSERT_NE(P_fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "line1\n");
    EXPECT_EQ(P_fclose(f), 0);
    // On disk every LF became CR LF.
    EXPECT_EQ(readRaw(path), "line1\r\nx\r\nn=42\r\n");

    const int32_t again = P_fopen(path.c_str(), "r");
    ASSERT_GT(again, 0);
    EXPECT_EQ(readAll(again), "line1\nx\nn=42\n");
    P_fclose(again);
}

// Binary mode writes "\n\r\n" unchanged. The 150000 bytes cross two block boundaries.
TEST(PFile, BinaryWritesSpanningBlocksReachTheDisk) {
    const std::string data = pattern(150000) + "\n\r\n";
    const std::string path = pathOf("out.bin");
    const int32_t f = P_fopen(path.c_str(), "wb");
    ASSERT_GT(f, 0);
    EXPECT_EQ(P_fwrite(data.data(), 1, static_cast<int32_t>(data.size()), f),
              static_cast<int32_t>(data.size()));
    EXPECT_EQ(P_ftell(f), static_cast<int32_t>(data.size()));
    // After the flush the whole content is on disk before the close.
    EXPECT_EQ(P_fflush(f), 0);
    EXPECT_EQ(readRaw(path), data);
    // Read back through the same handle, across the blocks.
    ASSERT_EQ(P_fseek(f, 0, P_SEEK_SET), 0);
    std::string back(data.size(), '\0');
    EXPECT_EQ(P_fread(back.data(), 1, static_cast<int32_t>(back.size()), f),
              static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, data);

    // Overwrite in the middle of the first block, then close.
    EXPECT_EQ(P_fseek(f, 10, P_SEEK_SET), 0);
    // fwrite counts items: one item of 3 bytes returns 1. Overwriting leaves the file size
    // unchanged.
    EXPECT_EQ(P_fwrite("ABC", 3, 1, f), 1);
    EXPECT_EQ(P_fclose(f), 0);
    std::string expected = data;
    expected.replace(10, 3, "ABC");
    EXPECT_EQ(readRaw(path), expected);
}

// Each seek past the end, then a write, fills the gap with zeros. 70000 lies past the first block,
// so the file grows to 70001 bytes.
TEST(PFile, WritingBeyondTheEndFillsTheGapWithZeros) {
    const std::string path = pathOf("gap.bin");
    const int32_t f = P_fopen(path.c_str(), "wb");
    ASSERT_GT(f, 0);
    P_fputs("ab", f);
    for (const int32_t target : {10, 70000}) {
        ASSERT_EQ(P_fseek(f, target, P_SEEK_SET), 0);
        P_fputc('z', f);
    }
    EXPECT_EQ(P_fclose(f), 0);
    std::string expected(70001, '\0');
    expected.replace(0, 2, "ab");
    expected[10] = 'z';
    expected[70000] = 'z';
    EXPECT_EQ(readRaw(path), expected);
}

// Append starts at the file size. 70000 leaves a partial last block to load, P_BLOCK_SIZE fills
// one exactly, and 0 is empty. "a" is text mode, so "XY\n" lands as "XY\r\n".
TEST(PFile, AppendLoadsTheLastPartialBlockOfALargeFile) {
    for (const std::size_t size : {std::size_t{70000}, std::size_t{P_BLOCK_SIZE}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        const std::string raw = pattern(size);
        const std::string path = pathOf("append.txt");
        writeRaw(path, raw);
        const int32_t f = P_fopen(path.c_str(), "a");
        ASSERT_GT(f, 0);
        EXPECT_EQ(P_ftell(f), static_cast<int32_t>(size));
        EXPECT_EQ(P_fputs("XY\n", f), 0);
        EXPECT_EQ(P_fclose(f), 0);
        EXPECT_EQ(readRaw(path), raw + "XY\r\n");
    }

    // "a" creates a missing file.
    const std::string fresh = pathOf("fresh.log");
    // "ab" is binary, so "z\n" is written without CR.
    const int32_t f = P_fopen(fresh.c_str(), "ab");
    ASSERT_GT(f, 0);
    P_fputs("z\n", f);
    P_fclose(f);
    EXPECT_EQ(readRaw(fresh), "z\n");
}

// One pushed-back byte is read before the file's next byte. A second push fails while one is held.
TEST(PFile, UngetcPushesBackOneCharacter) {
    const std::string path = pathOf("unget.txt");
    writeRaw(path, "ab");
    const int32_t f = P_fopen(path.c_str(), "r");
    ASSERT_GT(f, 0);
    EXPECT_EQ(P_fgetc(f), 'a');
    EXPECT_EQ(P_ungetc('Q', f), 'Q');
    EXPECT_EQ(P_ungetc('R', f), P_EOF);  // one at a time
    EXPECT_EQ(P_fgetc(f), 'Q');
    EXPECT_EQ(P_fgetc(f), 'b');
    EXPECT_EQ(P_fgetc(f), P_EOF);
    EXPECT_NE(P_feof(f), 0);
    // P_EOF cannot be pushed back.
    EXPECT_EQ(P_ungetc(P_EOF, f), P_EOF);
    // Only the low byte of 0x1FF is kept and returned. The push also clears the end-of-file flag.
    EXPECT_EQ(P_ungetc(0x1FF, f), 0xFF);  // stored as a byte; clears end of file
    EXPECT_EQ(P_feof(f), 0);
    EXPECT_EQ(P_fgetc(f), 0xFF);

    EXPECT_EQ(P_ungetc('x', f), 'x');
    EXPECT_EQ(P_fseek(f, 0, P_SEEK_SET), 0);  // a seek drops it
    EXPECT_EQ(P_fgetc(f), 'a');
    // Handle 0 refuses a push-back.
    EXPECT_EQ(P_ungetc('x', 0), P_EOF);
    P_fclose(f);
}

// fgets of size n reads at most n - 1 characters and adds the terminator. Size 5 gives "0123", and
// bytes from index 5 on keep their '#'.
TEST(PFile, FgetsNeverWritesPastItsSize) {
    const std::string path = pathOf("long.txt");
    writeRaw(path, "0123456789\r\nab");
    const int32_t f = P_fopen(path.c_str(), "r");
    ASSERT_GT(f, 0);

    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(P_fgets(buffer, 5, f), buffer);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(std::string(buffer + 5, 11), std::string(11, '#'));

    std::memset(buffer, '#', sizeof buffer);
    // Size 1 stores only the terminator and returns the buffer. Size 0 and a null buffer return
    // nullptr.
    ASSERT_EQ(P_fgets(buffer, 1, f), buffer);  // room for the terminator only
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
    EXPECT_EQ(P_fgets(buffer, 0, f), nullptr);
    EXPECT_EQ(P_fgets(nullptr, 8, f), nullptr);

    ASSERT_NE(P_fgets(buffer, sizeof buffer, f), nullptr);
    EXPECT_STREQ(buffer, "456789\n");
    ASSERT_NE(P_fgets(buffer, sizeof buffer, f), nullptr);
    EXPECT_STREQ(buffer, "ab");  // the last line without LF
    EXPECT_EQ(P_fgets(buffer, sizeof buffer, f), nullptr);
    // An unknown handle returns nullptr.
    EXPECT_EQ(P_fgets(buffer, sizeof buffer, 12345), nullptr);
    P_fclose(f);
}

TEST(PFile, BadModesPathsAndHandlesFailCleanly) {
    const std::string path = pathOf("exists.txt");
    writeRaw(path, "x");
    // Rejected: more than one access letter, '+' or 't', no access letter, or unknown letters.
    for (const char* mode : {"", "x", "rw", "r+", "rt", "wa", "b", "n", "rb+"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(P_fopen(path.c_str(), mode), 0);
    }
    // Letters are accepted in either case, and 'b' and 'n' may stand before or after the access
    // letter.
    for (const char* mode : {"R", "rb", "rB", "rbn", "Nr", "wB", "A", "an"}) {
        SCOPED_TRACE(mode);
        const int32_t f = P_fopen(path.c_str(), mode);
        EXPECT_GT(f, 0);
        EXPECT_EQ(P_fclose(f), 0);
    }

    // "wB" above truncated the file, so its content is written again.
    writeRaw(path, "x");  // "w" truncated it
    // A 300-character file name is refused, like a missing file for "r", a directory and null
    // arguments.
    const std::string tooLong = korvo::test::sandboxDirectory() + "/" + std::string(300, 'a');
    EXPECT_EQ(P_fopen(tooLong.c_str(), "w"), 0);
    EXPECT_EQ(P_fopen(pathOf("missing.txt").c_str(), "r"), 0);
    EXPECT_EQ(P_fopen(korvo::test::sandboxDirectory().c_str(), "r"), 0);
    EXPECT_EQ(P_fopen(nullptr, "r"), 0);
    EXPECT_EQ(P_fopen(path.c_str(), nullptr), 0);

    // Handle 0 closes with 1, the console output with 0, and unknown or negative handles with -1.
    EXPECT_EQ(P_fclose(0), 1);
    EXPECT_EQ(P_fclose(777), -1);
    EXPECT_EQ(P_fclose(-7), -1);
    EXPECT_EQ(P_fclose(P_CONSOLE_OUT), 0);
    EXPECT_EQ(P_fgetc(777), P_EOF);
    EXPECT_EQ(P_fputc('a', 777), P_EOF);
    EXPECT_EQ(P_ftell(777), -1);
    EXPECT_EQ(P_fseek(777, 0, P_SEEK_SET), -1);

    // A file opened for reading refuses writes and says so.
    const int32_t f = P_fopen(path.c_str(), "r");
    ASSERT_GT(f, 0);
    // A read-only handle refuses the write and sets its error flag. The file keeps its "x".
    EXPECT_EQ(P_fputc('y', f), P_EOF);
    EXPECT_NE(P_ferror(f), 0);
    EXPECT_EQ(P_fclose(f), 0);
    EXPECT_EQ(P_fclose(f), -1);  // closed already
    EXPECT_EQ(readRaw(path), "x");
}

// A call whose arguments name nothing usable answers its stream result and leaves a code:
// IN_ERR_PARAMETER, or for an open that fails IN_ERR_OPEN_FILE with the path.
TEST(PFile, EveryFailureOfABadArgumentSetsACode) {
    const std::string path = pathOf("args.txt");
    writeRaw(path, "x");
    const int32_t f = P_fopen(path.c_str(), "r");
    ASSERT_GT(f, 0);
    // Every call below treats this handle as unknown.
    constexpr int32_t kUnknown = 777;
    constexpr int32_t kParameter = IN_ERR_PARAMETER;
    char buffer[8] = "";
    // Called through plain pointers: the formats below are the bad arguments under test.
    int32_t (*const fprintfCall)(int32_t, const char*, ...) = P_fprintf;
    int32_t (*const printfCall)(const char*, ...) = P_printf;
    // Turns the pointer results of fgets and gets into 0 or 1, so every case has an int32_t
    // result.
    const auto text = [](char* got) { return got == nullptr ? 0 : 1; };
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
        int32_t code;
    };
    // In "fwrite too large", 65536 items of 65536 bytes make 4294967296 bytes. That does not fit
    // 32 bits, so the call must refuse it with the parameter code.
    const Case cases[] = {
        {"fopen null path", [] { return P_fopen(nullptr, "r"); }, 0, kParameter},
        {"fopen null mode", [&] { return P_fopen(path.c_str(), nullptr); }, 0, kParameter},
        {"fopen bad mode", [&] { return P_fopen(path.c_str(), "x"); }, 0, IN_ERR_OPEN_FILE},
        {"fopen missing file", [] { return P_fopen(pathOf("none.txt").c_str(), "r"); }, 0,
         IN_ERR_OPEN_FILE},
        {"fclose unknown", [] { return P_fclose(kUnknown); }, -1, kParameter},
        {"fgetc unknown", [] { return P_fgetc(kUnknown); }, P_EOF, kParameter},
        {"ungetc unknown", [] { return P_ungetc('a', kUnknown); }, P_EOF, kParameter},
        {"fgets null buffer", [&] { return text(P_fgets(nullptr, 8, f)); }, 0, kParameter},
        {"fgets size 0", [&] { return text(P_fgets(buffer, 0, f)); }, 0, kParameter},
        {"fgets unknown", [&] { return text(P_fgets(buffer, 8, kUnknown)); }, 0, kParameter},
        {"fread negative size", [&] { return P_fread(buffer, -1, 1, f); }, 0, kParameter},
        {"fread null buffer", [&] { return P_fread(nullptr, 1, 1, f); }, 0, kParameter},
        {"fread unknown", [&] { return P_fread(buffer, 1, 1, kUnknown); }, 0, kParameter},
        {"fputc unknown", [] { return P_fputc('a', kUnknown); }, P_EOF, kParameter},
        {"fputs null text", [&] { return P_fputs(nullptr, f); }, P_EOF, kParameter},
        {"fputs unknown", [] { return P_fputs("a", kUnknown); }, P_EOF, kParameter},
        {"fprintf null format", [&] { return fprintfCall(f, nullptr); }, -1, kParameter},
        {"fprintf unknown", [&] { return fprintfCall(kUnknown, "a"); }, -1, kParameter},
        {"fwrite too large", [&] { return P_fwrite(buffer, 65536, 65536, f); }, 0, kParameter},
        {"fwrite null buffer", [&] { return P_fwrite(nullptr, 1, 1, f); }, 0, kParameter},
        {"fwrite unknown", [&] { return P_fwrite(buffer, 1, 1, kUnknown); }, 0, kParameter},
        {"fseek unknown", [] { return P_fseek(kUnknown, 0, P_SEEK_SET); }, -1, kParameter},
        {"ftell unknown", [] { return P_ftell(kUnknown); }, -1, kParameter},
        {"fflush unknown", [] { return P_fflush(kUnknown); }, -1, kParameter},
        {"feof unknown", [] { return P_feof(kUnknown); }, 0, kParameter},
        {"ferror unknown", [] { return P_ferror(kUnknown); }, 0, kParameter},
        {"printf null format", [&] { return printfCall(nullptr); }, -1, kParameter},
        {"puts null text", [] { return P_puts(nullptr); }, -1, kParameter},
        {"gets null buffer", [&] { return text(P_gets(nullptr)); }, 0, kParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each call, so the code checked is the one that call left.
        xdb_err = 0;
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(xdb_err, c.code);
    }
    xdb_err = 0;
    EXPECT_EQ(P_fopen(pathOf("none.txt").c_str(), "r"), 0);
    // The error text of the failed open names its path.
    EXPECT_NE(std::string(xdb_err_info[0].text).find("none.txt"), std::string::npos);

    // The end of a file is a result, not a failure: no code.
    xdb_err = 0;
    // Reading the last byte, then end of file, then a zero-size read leaves no code.
    EXPECT_EQ(P_fgetc(f), 'x');
    EXPECT_EQ(P_fgetc(f), P_EOF);
    EXPECT_EQ(P_fread(buffer, 0, 1, f), 0);
    EXPECT_EQ(xdb_err, 0);
    EXPECT_EQ(P_fclose(f), 0);
}

// The system file is opened again for every block transfer, so a file that
// vanished meanwhile shows up as a failed flush and close, not as lost data
// reported as written.
TEST(PFile, AFailedBlockTransferIsReported) {
    const std::string path = pathOf("vanishing.bin");
    const int32_t f = P_fopen(path.c_str(), "wb");
    ASSERT_GT(f, 0);
    EXPECT_EQ(P_fputs("pending", f), 0);
    // The file disappears while "pending" is still only in the block buffer.
    std::filesystem::remove(path);
    EXPECT_EQ(P_fflush(f), -1);
    EXPECT_NE(P_ferror(f), 0);
    // A seek into another block needs a block transfer, so it fails as well.
    EXPECT_EQ(P_fseek(f, 100000, P_SEEK_SET), -1);
    EXPECT_EQ(P_fclose(f), -1);
    // The failed transfers do not create the file again.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PFile, BackslashesInAPathAreSeparators) {
    std::filesystem::create_directory(pathOf("sub"));
    writeRaw(pathOf("sub/f.txt"), "ok");
    const std::string windowsStyle = korvo::test::sandboxDirectory() + "\\sub\\f.txt";
    // Each backslash is read as a path separator, so this reaches sub/f.txt.
    const int32_t f = P_fopen(windowsStyle.c_str(), "r");
    ASSERT_GT(f, 0);
    EXPECT_EQ(readAll(f), "ok");
    P_fclose(f);
}

TEST(PFile, FprintfCutsLongResults) {
    const std::string path = pathOf("printf.bin");
    const int32_t f = P_fopen(path.c_str(), "wb");
    ASSERT_GT(f, 0);
    const std::string longText(5000, 'q');
    // The result is cut to P_PRINTF_MAX - 1 characters. Both the return value and the bytes on
    // disk show that length.
    EXPECT_EQ(P_fprintf(f, "%s", longText.c_str()), P_PRINTF_MAX - 1);
    P_fclose(f);
    EXPECT_EQ(readRaw(path), std::string(P_PRINTF_MAX - 1, 'q'));
}

}  // namespace
