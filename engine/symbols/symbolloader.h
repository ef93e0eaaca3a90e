// The symbol file loader: reads a ".sym" file into a fresh SymbolData.
//
// The file has two phases. Phase 1 holds, in any order, the family mark, FUNC
// records, SOURCE records (a function's line table for one source file; only
// its position, count and first and last line and address are kept) and
// SECTION records. The first symbol record (LABEL, EQU, SYMBOL, CALL or GLOBAL
// LABEL/SYMBOL/BIT) starts phase 2, which admits only symbol records; any other
// keyword there must be the last thing in the file.
#pragma once

#include <korvoeng/errors.h>

#include <cstdint>
#include <functional>
#include <string>

#include "symbols/symboldata.h"

namespace korvo::symbols {

// Failure codes of a load.
enum : int32_t {
    kErrIllegal = LOAD_ERR_ILLEGAL,
    kErrNoFile = LOAD_ERR_NO_FILE,
    kErrMemory = LOAD_ERR_MEMORY,
    kErrBroken = LOAD_ERR_BROKEN,
    kErrCanceled = LOAD_ERR_CANCELED,
};

// show: the percentage read (0..100 in steps of 10), called when it changes.
// cancelled: polled after every record and every 4096 entries inside a record;
// true stops the load with kErrCanceled. Either may be empty.
struct LoadProgress {
    std::function<void(int32_t)> show;
    std::function<bool()> cancelled;
};

struct LoadOutcome {
    int32_t code = 0;        // 0 = loaded
    uint32_t position = 0;   // byte offset reached when the load failed
};

// Reads path into data, which must be empty. On failure data holds a partial
// table that the caller discards. Never throws.
LoadOutcome loadSymbolData(const std::string& path, SymbolData& data,
                           const LoadProgress& progress) noexcept;

// Records the size and modification time of path in data (used to notice a
// later change of the file before a lazy line read). False when the file cannot
// be examined.
bool stampFile(const std::string& path, std::uintmax_t& size,
               std::filesystem::file_time_type& time) noexcept;

}  // namespace korvo::symbols
