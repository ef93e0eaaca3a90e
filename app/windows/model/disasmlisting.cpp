/*
 * Writes a disassembly listing of addresses start through end to a staged file that is committed
 * only when the loop ends normally. Each pass reports progress, checks for cancellation,
 * disassembles one instruction (which advances the address) and writes its text. A cancel or a
 * write error returns before the commit.
 */
#include "windows/model/disasmlisting.h"

#include <korvoeng/korvoeng.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command/progressbox.h"
#include "command/stagedfile.h"

namespace korvo::windows {

namespace {

constexpr int kMaxDispatch = 16;

}  // namespace

ListingResult writeDisasmListing(const std::string& path, uint32_t start, uint32_t end,
                                 const std::function<bool()>& stopRequested) {
    const std::optional<std::string> target = command::outputTarget(path);
    if (!target) return ListingResult::CannotWrite;
    command::StagedFile staged(*target);
    if (!staged.file()) return ListingResult::CannotWrite;
    bool cancelled = false;
    command::ProgressBox progress("Save Disasm", &cancelled);
    // Counted in 64 bits, so a full 32-bit range gives 2^32 instead of wrapping to 0.
    const uint64_t total = static_cast<uint64_t>(end) - start + 1;
    int32_t address = static_cast<int32_t>(start);
    while (static_cast<uint32_t>(address) <= end) {
        const uint64_t done = static_cast<uint32_t>(address) - start;
        progress.show(std::to_string(command::ProgressBox::percent(done, total)) + "%",
                      kMaxDispatch);
        if (cancelled || (stopRequested && stopRequested())) return ListingResult::Cancelled;
        const int32_t at = address;
        const char* line = nullptr;
        // A failed disassembly ends the listing, and the text written so far is still committed.
        if (ASM_MakeUnLasm(&address, &line) != 1 || !line) break;
        const std::size_t length = std::strlen(line);
        if (std::fwrite(line, 1, length, staged.file()) != length)
            return ListingResult::CannotWrite;
        // The listing also ends once the address no longer moves forward.
        if (address <= at) break;  // wrapped round
    }
    return staged.commit() ? ListingResult::Written : ListingResult::CannotWrite;
}

}  // namespace korvo::windows
