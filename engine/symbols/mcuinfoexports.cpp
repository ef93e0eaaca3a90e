// LOAD_Dat and the MCU information record's exported accessors.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <korvoeng/connection.h>
#include <korvoeng/mcuinfo.h>
#include <korvo/platform/text.h>

#include "symbols/mcurecord.h"
#include "target/target.h"
#include "core/errorcell.h"
#include "core/guarded.h"

namespace korvo::engine {
namespace {

namespace md = korvo::mcudata;

// Only this many characters of the caller's name are read, so an unterminated buffer is not
// scanned past them.
constexpr std::size_t kMaxMcuName = 75;
constexpr std::size_t kMaxDatDirectory = 66;
// A real file is a few kilobytes; anything far larger cannot fit the record's tables.
constexpr std::streamoff kMaxDatFileSize = 1 << 20;

std::string withSlashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

enum class ReadOutcome { Read, Missing, TooLarge };

// Finds the size by seeking to the end and refuses anything over kMaxDatFileSize before
// allocating. It then reads the whole file in binary.
ReadOutcome readWholeFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return ReadOutcome::Missing;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0) return ReadOutcome::Missing;  // a directory or an unreadable file
    if (size > kMaxDatFileSize) return ReadOutcome::TooLarge;
    file.seekg(0, std::ios::beg);
    text.assign(static_cast<std::size_t>(size), '\0');
    // A short read counts as Missing, which on the first try sends loadDat on to Q90DAT.
    if (!file.read(text.data(), size)) return ReadOutcome::Missing;
    return ReadOutcome::Read;
}

// The file's directory joined with its name as the loader searches it: the current directory,
// then $Q90DAT (ignored when over 66 characters; no separator after "/", "\" or ":").
int32_t loadDat(std::string_view mcuName) {
    // ".DAT" is appended to the name as given, so "ABC" is looked for as ABC.DAT in the current
    // directory first.
    const std::string fileName = std::string(mcuName) + ".DAT";
    std::string path = withSlashes(fileName);
    std::string text;
    ReadOutcome outcome = readWholeFile(path, text);
    if (outcome == ReadOutcome::Missing) {
        const char* dir = std::getenv("Q90DAT");
        // Q90DAT is tried only when the first attempt was Missing; a file there that is too large
        // is reported, not searched further. With Q90DAT "C:" the path becomes C:ABC.DAT, and with
        // "dat" it becomes dat/ABC.DAT.
        if (dir != nullptr && std::strlen(dir) <= kMaxDatDirectory) {
            std::string joined = dir;
            if (!joined.empty() && joined.back() != '/' && joined.back() != '\\' &&
                joined.back() != ':') {
                joined += '/';
            }
            joined += fileName;
            path = withSlashes(std::move(joined));
            outcome = readWholeFile(path, text);
        }
    }
    if (outcome == ReadOutcome::Missing) {
        // The detail is the bare file name, not either path tried.
        setError(LOAD_ERR_DAT_NOT_FOUND, fileName);
        return 0;
    }
    if (outcome == ReadOutcome::TooLarge) {
        setError(LOAD_ERR_DAT_CONTENTS, path);
        return 0;
    }
    md::McuData data;
    const md::LoadResult result = md::parseMcuData(text, data);
    if (result.ok()) {
        // Replaces the record and marks the MCU as loaded under this name.
        mcuRecordStore().publish(std::move(data), mcuName, true);
        return 1;
    }
    // What was parsed after an accepted header stays in the record.
    if (result.code != LOAD_ERR_DAT_VERSION) mcuRecordStore().publish(std::move(data), mcuName, false);
    // The detail names the file and the line ("FILE:LINE: what is wrong"), which the messages
    // of these codes show under their text.
    setError(result.code, result.line > 0
                              ? path + ":" + std::to_string(result.line) + ": " + result.reason
                              : path);
    return 0;
}

}  // namespace
}  // namespace korvo::engine

using korvo::engine::guarded;
using korvo::engine::kErrInternal;

extern "C" {

// Returns 1 when the file was found and parsed. Otherwise it returns 0 with the error cell set; a
// null name reports ".DAT" as not found.
KORVO_API int32_t LOAD_Dat(char* name, char* info) {
    using namespace korvo::engine;
    return guarded<int32_t>(
        0, [] { setError(LOAD_ERR_DAT_CONTENTS, ""); },
        [&]() -> int32_t {
            if (name == nullptr) {
                setError(LOAD_ERR_DAT_NOT_FOUND, ".DAT");
                return 0;
            }
            // When serviceInfo gives 0 for IN1_SERVICE_MCU_BY_NAME, identifyMcu(name, info) must
            // return nonzero before the file is loaded.
            if (serviceInfo(IN1_SERVICE_MCU_BY_NAME) == 0 && identifyMcu(name, info) == 0) return 0;
            return loadDat(std::string_view(name, strnlen(name, kMaxMcuName)));
        });
}

// Writes the address of the store's record, which publish rebuilds in place, so the address stays
// the same across loads. A null out is returned without writing.
KORVO_API McuDatRecord** LOAD_Get_DatPtr(McuDatRecord** out) {
    return guarded<McuDatRecord**>(nullptr, kErrInternal, [&]() -> McuDatRecord** {
        if (out != nullptr) *out = korvo::engine::mcuRecordStore().recordPointer();
        return out;
    });
}

// Indices 200 to 215 each select one value; any other index gives 0. Index 203 gives (romLast + 1)
// / 128, so romLast 0x7FF gives 16. Index 207 with ramXMax 3 and ramYMax 15 gives 63.
KORVO_API int32_t LOAD_Get_McuInfo(int32_t index) {
    return guarded([&]() -> int32_t {
        const McuDatRecord& r = korvo::engine::mcuRecord();
        switch (index) {
            case 200:
                return static_cast<int32_t>(korvo::engine::romLast());
            case 201:
                return 4;
            case 202:
                return static_cast<int32_t>(korvo::engine::kLargestRomWord);
            case 203:
                return (static_cast<int32_t>(r.romLast) + 1) / 128;
            case 204:
                return static_cast<int32_t>(korvo::engine::ramLast());
            case 205:
                return 3;
            case 206:
                return 15;
            case 207:
                return r.ramXMax * 16 + r.ramYMax;
            case 208:
                return r.xMax;
            case 209:
                return r.yMax;
            case 210:
                return r.zMax;
            case 211:
                return korvo::engine::traceLayoutKind();
            case 212:
                return r.hasZ;
            case 213:
                return r.ramXMax;
            case 214:
                return r.ramYMax;
            case 215:
                return r.ramZMax;
            default:
                return 0;
        }
    });
}

// Searches the fixed names first, then the record's register table. On a match it writes number
// and digit count to whichever outputs are non-null and returns 1. Otherwise it sets
// LOAD_ERR_REGISTER_NAME and returns 0.
KORVO_API int32_t LOAD_StrToReg(const char* name, int32_t* number, int32_t* digits) {
    return guarded([&]() -> int32_t {
        using namespace korvo::engine;
        struct Fixed {
            std::string_view name;
            int32_t number;
            int32_t digits;
        };
        static constexpr Fixed kFixed[] = {{"PC", 0, 4}, {"CY", 1, 1}, {"A", 2, 1}, {"B", 3, 1},
                                           {"Z", 4, 1},  {"X", 5, 1},  {"Y", 6, 1}, {"SP", 9, 1}};
        if (name == nullptr) {
            setError(LOAD_ERR_REGISTER_NAME);
            return 0;
        }
        // Register names are short; a longer text cannot be one.
        constexpr std::size_t kMaxName = 64;
        // Scans at most one byte past kMaxName, so an over-long name is rejected without reading
        // further.
        const std::size_t length = strnlen(name, kMaxName + 1);
        if (length > kMaxName) {
            setError(LOAD_ERR_REGISTER_NAME);
            return 0;
        }
        char upper[kMaxName + 1];
        for (std::size_t i = 0; i < length; ++i) {
            upper[i] = korvo::text::toUpper(name[i]);
        }
        upper[length] = '\0';
        const std::string_view wanted(upper, length);
        const McuDatRecord& r = mcuRecord();
        auto found = [&](int32_t n, int32_t d) {
            if (number != nullptr) *number = n;
            if (digits != nullptr) *digits = d;
            return 1;
        };
        for (const Fixed& f : kFixed) {
            if (f.name != wanted) continue;
            // Z counts as a fixed name only when the instruction table has LZ; otherwise the
            // search goes on to the register table.
            if (f.number == 4 && r.hasZ == 0) break;
            return found(f.number, f.digits);
        }
        for (const McuDatRegister& e : r.registers) {
            if (e.name == nullptr) break;
            // The entry's name is compared exactly against the upper-cased text, so only entries
            // stored in upper case can match.
            if (wanted == e.name) {
                // A maximum below 0x10 gives 1 digit, below 0x100 gives 2, and anything else 3; a
                // maximum of 0xFF gives 2.
                return found(e.number, e.maximum < 0x10 ? 1 : e.maximum < 0x100 ? 2 : 3);
            }
        }
        setError(LOAD_ERR_REGISTER_NAME);
        return 0;
    });
}

}  // extern "C"
