#pragma once
// The disassembly listing of Save Disasm without any window toolkit: the listing lines of a
// ROM range as the engine formats them, written to a text file under the host's progress
// box "Save Disasm" with its Cancel button.
//
// The lines go to a temporary file beside the target that is renamed over it at the end, so
// that a cancelled or failed save leaves no partial file and an existing file as it was.
//
// Threading: the user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace korvo::windows {

enum class ListingResult {
    Written,     // the file holds the range (or the lines before a failed disassembly)
    Cancelled,   // the user pressed Cancel: nothing was written, an old file is untouched
    CannotWrite  // the file could not be created or written: nothing was written
};

// Writes the listing of start..end (inclusive; start ≤ end ≤ the last ROM address, checked by
// the caller) to path. The line of each instruction comes from ASM_MakeUnLasm; a failure
// there ends the listing with the lines made so far. stopRequested (may be empty) is asked
// with the progress as a second way to cancel.
ListingResult writeDisasmListing(const std::string& path, uint32_t start, uint32_t end,
                                 const std::function<bool()>& stopRequested = {});

}  // namespace korvo::windows
