/*
 * Reads program memory one page at a time through the caller's reader and rebuilds each word from
 * the two split arrays. Each group of 16 words becomes two Intel HEX records: the low eight bits
 * go straight into the staged output file, and bit 8 goes into an unlinked scratch file. After the
 * last page, the scratch contents are copied in after all low records, the end record is appended
 * and the staged file is committed. Any failure before the commit discards the staged file.
 * Progress is shown per page, and a cancel takes effect between pages.
 */
#include "command/uploadwriter.h"

#include "command/errorstate.h"
#include "command/progressbox.h"
#include "command/stagedfile.h"

#include <korvoeng/errors.h>
#include <korvoeng/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::command {

namespace {

// Sixteen words per record gives 128 / 16 = 8 low records and 8 high records per page.
constexpr uint32_t kRecordsPerPage = kUploadPageWords / 16;
// The end page wraps at this count. If the wrapped last page falls below the first page, `total`
// is zero and the file gets only the end record.
constexpr uint32_t kPageModulo = 512;
// Pumping after a page stops after this many messages so a busy host cannot hold it.
constexpr int kMaxDispatchPerPage = 64;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Clears the first extended error entry before storing the code and text, and always returns
// false.
bool failWith(int32_t code, std::string_view text = {}) {
    xdb_err_info[0].number = 0;
    setErrorText(code, text);
    return false;
}

// Examples: "out/a.hex" gives "out", "/a.hex" gives "/", and "a.hex" (no slash) gives ".".
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A scratch file nobody else can see: created with mkstemp (mode 0600) and unlinked at
// once, so it disappears with its descriptor on every path.
File openScratch(const std::string& outputPath) {
    // Tries $TMPDIR first and the output's directory second. An unset or empty TMPDIR leaves its
    // slot empty, and the loop skips it.
    std::array<std::string, 2> directories{};
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') directories[0] = tmp;
    directories[1] = directoryOf(outputPath);
    for (const auto& directory : directories) {
        if (directory.empty()) continue;
        std::string name = directory + "/korvo-upload-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) continue;
        ::unlink(name.c_str());
        // If fdopen fails, the descriptor is closed here. The name is already unlinked, so nothing
        // stays behind and the next directory is tried.
        if (std::FILE* file = ::fdopen(fd, "w+")) return File(file);
        ::close(fd);
    }
    return nullptr;
}

// A short write counts as failure, so a full disk is caught on the record that did not fit.
bool writeText(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

// The checksum starts from the byte count 0x10 and both address bytes; type 00 adds nothing.
// Example: address 0 with sixteen zero bytes sums to 0x10, so the checksum is (256 - 16) % 256 =
// F0. A record is at most 44 characters plus the terminator, well inside the 64-byte buffer.
std::string hexRecord(uint16_t address, std::span<const uint8_t, 16> data) {
    char text[64];
    uint32_t sum = 0x10 + (address >> 8) + (address & 0xFF);
    int used = std::snprintf(text, sizeof text, ":10%04X00", address);
    for (const uint8_t byte : data) {
        sum += byte;
        used += std::snprintf(text + used, sizeof text - used, "%02X", byte);
    }
    std::snprintf(text + used, sizeof text - used, "%02X\n", (256 - sum % 256) % 256);
    return text;
}

UploadResult writeUploadHex(const std::string& path, uint32_t startAddress, uint32_t endAddress,
                            const UploadPageReader& readPage,
                            const std::function<bool()>& stopRequested) {
    File scratch = openScratch(path);
    if (!scratch) {
        failWith(IN_ERR_OPEN_FILE, "upload scratch file");
        return UploadResult::Failed;
    }
    // The output is written into a temporary file beside the target and renamed over it
    // only when complete: a failed or killed upload leaves the previous file as it was.
    const std::optional<std::string> target = outputTarget(path);
    if (!target) {
        failWith(IN_ERR_OPEN_FILE, path);
        return UploadResult::Failed;
    }
    StagedFile staged(*target);
    if (staged.file() == nullptr) {
        failWith(IN_ERR_OPEN_FILE, path);
        return UploadResult::Failed;
    }
    std::FILE* const output = staged.file();
    auto discard = [&] {
        staged.discard();
        return UploadResult::Failed;
    };

    // Example: start 300 and end 700 give pages 2 through 5, so total = 4. The words written are
    // 256..767, always whole pages.
    const uint32_t firstPage = startAddress / kUploadPageWords;
    const uint32_t lastPage = (endAddress / kUploadPageWords) % kPageModulo;
    const uint32_t total = lastPage >= firstPage ? lastPage - firstPage + 1 : 0;
    bool cancelled = false;
    {
        ProgressBox progress("Upload", &cancelled);
        for (uint32_t page = firstPage; page < firstPage + total && !cancelled; ++page) {
            // A group the emulator does not send stays zero.
            std::array<char, kUploadPageWords> upper{};
            std::array<char, kUploadPageWords> lower{};
            // A reader failure leaves its own code in xdb_err; discard only drops the staged file.
            if (!readPage(page, upper, lower)) return discard();
            const uint32_t base = page * kUploadPageWords;
            for (uint32_t k = 0; k < kRecordsPerPage; ++k) {
                std::array<uint8_t, 16> low{};
                std::array<uint8_t, 16> high{};
                for (uint32_t j = 0; j < 16; ++j) {
                    const auto f = static_cast<uint8_t>(upper[16 * k + j]);
                    const auto s = static_cast<uint8_t>(lower[16 * k + j]);
                    // `upper` bits 0-2 are word bits 5-7 (times 32) and `lower` bits 0-4 are word
                    // bits 0-4. Example: f = 0x0B, s = 0x03 gives low 3*32+3 = 0x63 and high 1,
                    // which is word 0x163.
                    low[j] = static_cast<uint8_t>((f & 7) * 32 + (s & 31));
                    high[j] = static_cast<uint8_t>((f >> 3) & 1);
                }
                const uint32_t address = base + 16 * k;
                // High records sit at 1000h plus the low twelve address bits, so address 0x280
                // goes to 0x1280.
                const auto highAddress = static_cast<uint16_t>(0x1000 | (address & 0xFFF));
                if (!writeText(output, hexRecord(static_cast<uint16_t>(address), low)) ||
                    !writeText(scratch.get(), hexRecord(highAddress, high))) {
                    failWith(IN_ERR_DISK_FULL);
                    return discard();
                }
            }
            // Progress counts finished pages. Example: the 2nd of 4 pages shows "50 %".
            progress.show(std::to_string(ProgressBox::percent(page - firstPage + 1, total)) + " %",
                          kMaxDispatchPerPage);
            // Asked only after a page's records are all written, so a cancelled file ends on a
            // whole page.
            if (stopRequested && stopRequested()) cancelled = true;
        }
    }

    // The high records follow all low records, then the end record.
    if (std::fflush(scratch.get()) != 0 || std::fseek(scratch.get(), 0, SEEK_SET) != 0) {
        // The scratch buffer must reach the file and be rewound before it is read back from its
        // start.
        failWith(IN_ERR_DISK_FULL);
        return discard();
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // Copies the high records in 4 KiB blocks behind the last low record.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), scratch.get())) > 0) {
        if (std::fwrite(buffer.data(), 1, n, output) != n) {
            failWith(IN_ERR_DISK_FULL);
            return discard();
        }
    }
    // ferror tells a read error apart from end of file, which also stops the loop above.
    if (std::ferror(scratch.get()) || !writeText(output, ":00000001FF\n")) {
        failWith(IN_ERR_DISK_FULL);
        return discard();
    }
    if (!staged.commit()) {
        failWith(IN_ERR_DISK_FULL);
        return discard();
    }
    // A cancelled upload is committed too, holding the pages done so far, the high records and the
    // end record.
    return cancelled ? UploadResult::Cancelled : UploadResult::Written;
}

}  // namespace korvo::command
