// The ".hex", ".hel" and ".heu" loaders: they read Intel HEX text, check it
// and turn it into "03" program-download frames of chunk characters (0x40 +
// lower chunk = word bits 0-4, 0x80 + upper chunk = word bits 5-8) with
// address markers " :AAAA". What reaches the emulator goes through a
// DownloadLink, so that the readers run without one (tests, fuzzing).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/hextext.h"
#include "protocol/linkport.h"

namespace korvo::engine::image {

inline constexpr uint32_t kUpperSpace = 0x4000;  // chunk layout: upper chunks from here
inline constexpr uint32_t kHalfWords = 4096;     // byte layout and half files: 12-bit words
inline constexpr std::size_t kPageWords = 128;   // one read-back block
// A byte-layout block is closed once it holds this many characters.
inline constexpr std::size_t kBlockClose = 1991;

class KORVO_ENGINE_INTERNAL DownloadLink {
public:
    virtual ~DownloadLink() = default;
    // Sends "(03" + payload + ")" and reads the status; pause: wait 10 ms after
    // the command's start. False on failure (xdb_err set by the exchange).
    virtual bool sendFrame(std::string_view payload, bool pause) = 0;
    // Reads one 128-word page back as chunk characters (lower and upper).
    virtual bool readPage(uint32_t page, std::span<char, kPageWords> lower,
                          std::span<char, kPageWords> upper) = 0;
    virtual void setTimeOut(int32_t value) = 0;
    // The percentage of lines read (called when it changes).
    virtual void progress(int32_t percent) = 0;
    // True once when the user asked to stop (the request is taken).
    virtual bool cancelled() = 0;
};

struct LoadOutcome {
    bool ok = true;
    // On failure: the code to report with the file name, or 0 when the
    // exchange already set xdb_err.
    int32_t code = 0;
    bool cancelled = false;

    static LoadOutcome failed(int32_t code) { return {false, code, false}; }
};

enum class HalfKind { Low, High };

// The loaders and the CCK check read a text, or records another reading of the
// same text has parsed already (each reads them from the first line).

// The chunk layout: one frame for the whole file. Broken lines give 1455.
KORVO_ENGINE_INTERNAL LoadOutcome loadChunkLayout(std::string_view text, uint32_t romLast,
                                                  DownloadLink& link);
// The link time-out becomes endTimeOut after.
KORVO_ENGINE_INTERNAL LoadOutcome loadChunkLayout(HexRecords& records, uint32_t romLast,
                                                  DownloadLink& link, int32_t endTimeOut = 4);
// Whether the records are a chunk-layout image whatever layout the emulator asks for:
// data at 0x4000-0x7FFF (upper chunks, which no byte-layout record holds) and none above.
// Such an image is sent in its own layout, which every emulator's "03" reads.
KORVO_ENGINE_INTERNAL bool isChunkImage(HexRecords& records);
// The byte layout: frames of about 2000 characters. Broken lines 15002,
// addresses past romLast 15024. The link time-out becomes endTimeOut after.
KORVO_ENGINE_INTERNAL LoadOutcome loadByteLayout(std::string_view text, uint32_t romLast,
                                                 int32_t endTimeOut, DownloadLink& link);
KORVO_ENGINE_INTERNAL LoadOutcome loadByteLayout(HexRecords& records, uint32_t romLast,
                                                 int32_t endTimeOut, DownloadLink& link);
// A ".hel" (Low) or ".heu" (High) file: the pages it touches are read back
// first so that the other half of each word is sent back unchanged.
KORVO_ENGINE_INTERNAL LoadOutcome loadHalfFile(std::string_view text, HalfKind kind,
                                               uint32_t romLast, DownloadLink& link);

// True when the records read cleanly to their end (or their end record) without one
// data record that carries a byte: an image that would load nothing. A broken line
// stops the reading with false, so that the loader reports the line itself.
KORVO_ENGINE_INTERNAL bool holdsNoData(HexRecords& records);

enum class Layout { Chunk, Byte };

// The CCK check: true when the program in text (read in its layout) holds a
// non-zero word equal to one of the first count codes other than
// codes[selected], or a non-empty record outside the layout's address space,
// or when count lies outside 0..4. Reading stops at the first non-empty end
// record or at a line that is not a record.
KORVO_ENGINE_INTERNAL bool cckWarning(std::string_view text, Layout layout,
                                      std::span<const uint16_t> codes, int32_t count,
                                      int32_t selected);
KORVO_ENGINE_INTERNAL bool cckWarning(HexRecords& records, Layout layout,
                                      std::span<const uint16_t> codes, int32_t count,
                                      int32_t selected);

}  // namespace korvo::engine::image
