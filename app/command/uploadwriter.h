#pragma once
// The upload writer: program memory read back page by page (128 words) and written as
// an Intel HEX file. Each page gives eight low records (the low eight bits of each
// word) and eight high records (bit 8 of each word, at 1000h + address); the file holds
// every low record in page order, then every high record in page order, then the end
// record ":00000001FF".
//
// The high records wait in a private scratch file (mkstemp, mode 0600, in $TMPDIR or
// else the output's directory) that is unlinked as soon as it is open, so it never
// outlives the upload whatever way the upload ends.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace korvo::command {

inline constexpr std::size_t kUploadPageWords = 128;

// Reads page (word address page * 128) as the emulator delivers it for hex output:
// `upper` holds bits 5-8 of each word in its bits 0-3, `lower` bits 0-4 in its bits 0-4.
// Returns false with the reason in xdb_err.
using UploadPageReader = std::function<bool(uint32_t page, std::span<char, kUploadPageWords> upper,
                                            std::span<char, kUploadPageWords> lower)>;

enum class UploadResult {
    Written,    // the whole range is in the file
    Cancelled,  // the user pressed Cancel: the pages read so far are in the file, complete
    Failed      // nothing is left behind; the reason is in xdb_err (and xdb_err_info)
};

// Writes the pages of startAddress through endAddress (whole pages; the end page taken
// modulo 512) to path. The file is built beside path and renamed over it when complete, so
// an existing file stays as it was on every failure and when the program is killed (a
// symbolic link at path keeps pointing at the new file). Shows the host's progress dialog
// "Upload" / "Wait..." with a Cancel button while it works; stopRequested (may be
// empty), asked after each page, is a second way to cancel (the command's stop request). Codes on
// failure: 1436 with the file name when the output or the scratch file cannot be opened, 1435 when
// a write fails (disk full), or the page reader's code.
UploadResult writeUploadHex(const std::string& path, uint32_t startAddress, uint32_t endAddress,
                            const UploadPageReader& readPage,
                            const std::function<bool()>& stopRequested = {});

// One record ":10" AAAA "00" + sixteen data bytes + checksum and a line feed.
std::string hexRecord(uint16_t address, std::span<const uint8_t, 16> data);

}  // namespace korvo::command
