/*
 * Talks to the emulator through the frame codec. The "00" handshake unpacks the emulator's status
 * frame into the configuration block. The version check compares the emulator's firmware version
 * with the monitor file named in the firmware information file. The monitor download streams an
 * S-record file as block records under command "04". versionCheck fixes the order of these steps:
 * the handshake runs first, and for the downloadable kind it also runs lookupFirmware, which sets
 * m_monitorPath; readMonitorVersion then opens that path. LAN settings are read and written with
 * command "0D" through the codec's buffered calls.
 */
#include "protocol/connection.h"

#include <korvo/platform/text.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include <korvo/platform/system.h>
#include <korvoeng/memory.h>
#include <korvoeng/services.h>

#include "core/engine.h"
#include "protocol/framecodec.h"
#include "protocol/hexcodec.h"
#include "protocol/srecord.h"
#include "protocol/statusmap.h"
#include "core/errorcell.h"

namespace korvo::engine::protocol {
namespace {

constexpr std::size_t kHandshakeLength = 39;  // "(" status, 36 payload characters, ")"
constexpr uint32_t kSettleStepMs = 20;

std::string withSlashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The base name of the running program without its extension ("korvo", "korvo-cli").
std::string programBaseName() {
    std::string path = korvo::platform::executablePath();
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(0, slash + 1);
    const std::size_t dot = path.rfind('.');
    // For example, "/opt/bin/korvo-cli.exe" gives "korvo-cli". A name that starts with its only
    // dot keeps it, since dot > 0 is required, and an empty result falls back to "korvo".
    if (dot != std::string::npos && dot > 0) path.erase(dot);
    return path.empty() ? std::string("korvo") : path;
}

// The firmware information file: "<program>.fwi", else "korvo.fwi", in the data directories.
// Empty when neither exists; *primary then names the first place looked at.
std::string findFirmwareInfoFile(std::string* primary) {
    const std::string own = programBaseName() + ".fwi";
    const std::vector<std::string> dirs = korvo::platform::dataDirectories();
    // primary is filled before the search, so a caller can name a place in its error even when
    // nothing is found.
    if (primary != nullptr) *primary = dirs.empty() ? own : dirs.front() + "/" + own;
    std::string found = korvo::platform::findDataFile(own);
    // The fallback is skipped when the program's own file already is korvo.fwi, since that would
    // only repeat the same search.
    if (found.empty() && own != "korvo.fwi") found = korvo::platform::findDataFile("korvo.fwi");
    return found;
}

bool isFieldBlank(char c) {
    return c == ' ' || c == '\t';
}

int32_t signExtended(uint8_t c) {
    // The byte is taken as a signed char, so 0x80..0xFF come out as -128..-1.
    return static_cast<int32_t>(static_cast<int8_t>(c));
}

// A byte source over a P_ file handle.
int nextFileByte(int32_t file) {
    const int32_t c = P_fgetc(file);
    // P_EOF becomes -1, the same end marker the other SRecordLineReader sources in this code
    // return.
    return c == P_EOF ? -1 : static_cast<int>(c);
}

// The 24-bit version of a monitor file: the first three data bytes of its first data record,
// which must be the first line that is neither empty nor a header.
std::optional<uint32_t> readMonitorVersion(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    SRecordLineReader reader([&file]() {
        const int c = file.get();
        return c == std::char_traits<char>::eof() ? -1 : c;
    });
    std::string line;
    for (;;) {
        // Reaching the end of the file, or hitting an over-long line, before any data record means
        // there is no version.
        if (reader.readLine(line) != SRecordLineReader::Result::Line) return std::nullopt;
        const SRecord record = parseSRecord(line);
        if (record.kind == SRecordKind::Empty || record.kind == SRecordKind::Header) continue;
        if (record.kind != SRecordKind::Data || record.fault != SRecordFault::None ||
            record.length < 3) {
            return std::nullopt;
        }
        // For example, data bytes 01 02 03 give 0x010203.
        return (uint32_t{record.bytes[0]} << 16) | (uint32_t{record.bytes[1]} << 8) |
               record.bytes[2];
    }
}

}  // namespace

std::optional<FirmwareLine> parseFirmwareLine(std::string_view line) {
    FirmwareLine out;
    std::size_t pos = 0;
    // The first three fields are comma-terminated hex numbers, filled in this order; whatever
    // follows the third comma is the file name.
    std::array<uint32_t*, 3> numbers{&out.model, &out.group2, &out.hardware};
    for (uint32_t* number : numbers) {
        uint32_t value = 0;
        int digits = 0;
        for (;; ++pos) {
            if (pos >= line.size()) return std::nullopt;
            const char c = line[pos];
            if (c == ',') break;
            // Blanks inside a number are skipped, so "1 2" reads as 0x12.
            if (isFieldBlank(c)) continue;
            const int v = text::hexDigitValue(c);
            // Allowing at most 8 digits keeps the value within 32 bits.
            if (v < 0 || ++digits > 8) return std::nullopt;  // ";", 0xFF, a line end or junk
            value = value * 16 + static_cast<uint32_t>(v);
        }
        if (digits == 0) return std::nullopt;
        *number = value;
        ++pos;  // the comma
    }
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        // The name stops at a ";", a line end or a 0xFF byte. Blanks are dropped from anywhere in
        // it, not only from its ends.
        if (c == ';' || c == '\n' || c == '\r' || static_cast<uint8_t>(c) == 0xFF) break;
        if (isFieldBlank(c)) continue;
        out.file.push_back(c);
    }
    if (out.file.empty()) return std::nullopt;
    return out;
}

int32_t Connection::kind() const {
    return Conf[KORVO_CONF_KIND];
}

void Connection::setEnvironment(const int32_t* words) {
    if (words == nullptr) return;
    // words must hold at least m_env.size() values; a null pointer leaves the environment as it
    // was.
    for (std::size_t i = 0; i < m_env.size(); ++i) m_env[i] = words[i];
}

void Connection::buildVersionText() {
    char text[64];
    // For example, major 1, minor 2 and patch 3 give "1.02.03"; the major number is printed in hex
    // without padding.
    std::snprintf(text, sizeof text, "%x.%02x.%02x",
                  static_cast<unsigned>(Conf[KORVO_CONF_FW_MAJOR]),
                  static_cast<unsigned>(Conf[KORVO_CONF_FW_MINOR]),
                  static_cast<unsigned>(Conf[KORVO_CONF_FW_PATCH]));
    m_versionText = text;
}

int32_t Connection::handshake() {
    FrameCodec& c = codec();
    // Command "00" takes no arguments, so the closing ")" follows the code at once.
    if (c.commandBegin("00") == 0 || c.commandPut(")") == 0) return 0;
    if (c.replyReceive() == 0) return 0;
    const auto frame = c.replyFrame();
    // A frame of any other length, or with a status other than '0', is refused.
    if (frame.size() != kHandshakeLength || frame[1] != '0') {
        setError(kErrCannotAccept);
        return 0;
    }
    const auto digit = [&](std::size_t pos) {
        return static_cast<int32_t>(hexDigitValue(static_cast<char>(frame[pos])));
    };
    const auto pair = [&](std::size_t pos) { return digit(pos) * 16 + digit(pos + 1); };
    auto conf = confBlock();
    conf[0] = signExtended(frame[2]);
    // Digits 3 and 4 form a 6-bit field split into its top two bits and its low four. For example,
    // "B7" gives conf[1] = 2 and conf[2] = 0x37.
    conf[1] = (digit(3) & 0xC) >> 2;
    conf[2] = ((digit(3) & 3) << 4) | digit(4);
    conf[3] = pair(5);
    // conf[24..31] hold other packings of the same digits that conf[3..14] are built from.
    conf[24] = conf[3];
    {  // group 1
        // Each group splits three digits, and characters 7, 11 and 15 are not read. For example,
        // digits 5, A, 6 give conf[4] = 5, conf[5] = 0xA1, conf[6] = 2, conf[25] = 0xA6, conf[26]
        // = 0xA, conf[27] = 3 and conf[28] = 0.
        const int32_t d0 = digit(8), d1 = digit(9), d2 = digit(10);
        conf[4] = d0;
        conf[5] = (d1 << 4) | ((d2 & 0xC) >> 2);
        conf[6] = d2 & 3;
        conf[25] = (d1 << 4) | d2;
        conf[26] = d1;
        conf[27] = (d2 & 0xE) >> 1;
        conf[28] = d2 & 1;
    }
    {  // group 2
        const int32_t d0 = digit(12), d1 = digit(13), d2 = digit(14);
        conf[7] = d0;
        conf[8] = (d1 << 4) | ((d2 & 0xC) >> 2);
        conf[9] = d2 & 3;
        conf[29] = d2;
    }
    {  // group 3
        const int32_t d0 = digit(16), d1 = digit(17), d2 = digit(18);
        conf[10] = d0;
        conf[11] = (d1 << 4) | ((d2 & 0xC) >> 2);
        conf[12] = d2 & 3;
        conf[30] = d2;
    }
    conf[13] = pair(19);
    conf[14] = pair(21);
    // conf[31] joins the two pairs into one 16-bit value; for example, 0x12 and 0x34 give 0x1234.
    conf[31] = (conf[13] << 8) | conf[14];
    conf[15] = pair(23);
    conf[16] = pair(25);
    conf[17] = pair(27);
    conf[18] = signExtended(frame[29]);
    conf[19] = pair(30);
    conf[20] = pair(32);
    conf[21] = pair(34);
    conf[22] = signExtended(frame[36]);
    conf[23] = digit(37);
    const int32_t k = conf[18];
    // conf[18] keeps the raw kind character: '1', 'F' and 'A' give target type 0, and every other
    // value gives 1.
    infoBlock()[KORVO_INFO_TARGET_TYPE] = (k == '1' || k == 'F' || k == 'A') ? 0 : 1;
    // Only the downloadable kind needs a monitor file, so only it looks one up, and a failed
    // lookup fails the handshake.
    if (k == kKindDownloadable) return lookupFirmware();
    return 1;
}

int32_t Connection::lookupFirmware() {
    setError(0);
    std::string primary;
    const std::string fwi = findFirmwareInfoFile(&primary);
    std::ifstream file(fwi.empty() ? std::string() : fwi, std::ios::binary);
    if (fwi.empty() || !file) {
        setError(IN_ERR_NO_FILE, fwi.empty() ? primary : fwi);
        return 0;
    }
    const auto conf = confBlock();
    const uint32_t model = static_cast<uint32_t>(conf[KORVO_CONF_MODEL_KEY]);
    const uint32_t group2 = static_cast<uint32_t>(conf[KORVO_CONF_GROUP2_DIGIT]);
    // Three conf fields are packed into one 8-bit key. For example, high 0xA, middle 5 and low 1
    // give 0xA0 | 0x0A | 1 = 0xAB.
    const uint32_t hardware = static_cast<uint32_t>(((conf[KORVO_CONF_HW_HIGH] & 15) << 4) |
                                                    ((conf[KORVO_CONF_HW_MIDDLE] & 7) << 1) |
                                                    (conf[KORVO_CONF_HW_LOW] & 1));
    std::string line;
    while (true) {
        // A longer line is read on as the next line, as a fixed line buffer does.
        line.clear();
        int c = 0;
        while (line.size() < kMaxFirmwareLine) {
            c = file.get();
            if (c == std::char_traits<char>::eof() || c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        // A blank line in the middle of the file is still parsed and rejected; only an empty read
        // at end of file stops the search.
        if (line.empty() && c == std::char_traits<char>::eof()) break;
        const auto entry = parseFirmwareLine(line);
        if (entry && entry->model == model && entry->group2 == group2 &&
            entry->hardware == hardware) {
            // The monitor file name is taken relative to the directory of the .fwi file.
            m_monitorPath = withSlashes(directoryOf(fwi) + "/" + entry->file);
            return 1;
        }
    }
    setError(IN_ERR_NOT_SUPPORTED);
    return 0;
}

int32_t Connection::versionCheck() {
    if (handshake() == 0) return 0;
    // A copy of the environment with word 4 set records whether the emulator is downloadable,
    // whichever way the check ends.
    std::array<int32_t, IN1_ENV_WORDS> words = m_env;
    if (kind() != kKindDownloadable) {
        words[4] = 0;
        setEnvironment(words.data());
        // Only emulators whose firmware the engine knows are taken: say why this one is not.
        setError(IN_ERR_NOT_SUPPORTED);
        return 0;
    }
    words[4] = 1;
    setEnvironment(words.data());
    buildVersionText();
    const auto conf = confBlock();
    // Either condition is reported as needing a firmware download before the monitor file is even
    // read.
    if (conf[KORVO_CONF_FW_PRESENT] == '0' || conf[KORVO_CONF_FW_STATE] == 2) {
        setError(IN_ERR_FW_DOWNLOAD);
        return 0;
    }
    const auto fileVersion = readMonitorVersion(m_monitorPath);
    if (!fileVersion) {
        setError(IN_ERR_NO_FILE, m_monitorPath);
        return 0;
    }
    // The three pairs at conf[19..21] are combined in the same order as the file's three bytes, so
    // the two values compare as numbers. For example, 0x010203 against a file's 0x010300 asks for
    // a download.
    const uint32_t emulator = (static_cast<uint32_t>(conf[19]) << 16) +
                              (static_cast<uint32_t>(conf[20]) << 8) +
                              static_cast<uint32_t>(conf[21]);
    if (emulator > *fileVersion) {
        setError(IN_ERR_FW_NEWER);
        return 0;
    }
    if (emulator < *fileVersion) {
        setError(IN_ERR_FW_DOWNLOAD);
        return 0;
    }
    return 1;
}

int32_t Connection::downloadMonitorFile(int32_t file, std::string_view name,
                                        In2MonitorProgress progress) {
    const auto report = [&]() {
        if (progress != nullptr) progress(file);
    };
    FrameCodec& c = codec();
    report();
    // The first "04" command is sent and answered on its own. A second "04" then opens the block
    // stream that carries the records.
    if (c.commandBegin("04") == 0 || c.commandPut(")") == 0 || c.replyReceive() == 0) return 0;
    if (c.commandBegin("04") == 0) return 0;
    c.blockOpenAfterCommand();
    const auto broken = [&]() {
        setError(IN_ERR_FW_BROKEN, name);
        c.blockAbort();
        return 0;
    };
    SRecordLineReader reader([file]() { return nextFileByte(file); });
    std::string line;
    // The loop ends only at an end record; running out of text before one counts as a broken file.
    for (bool ended = false; !ended;) {
        report();
        const SRecordLineReader::Result read = reader.readLine(line);
        if (read != SRecordLineReader::Result::Line) return broken();  // no end record, too long
        const SRecord record = parseSRecord(line);
        switch (record.kind) {
            case SRecordKind::Empty:
            case SRecordKind::Header:
                break;
            case SRecordKind::End:
                ended = true;
                break;
            case SRecordKind::Other:
                return broken();
            case SRecordKind::Data:
                if (record.fault != SRecordFault::None) return broken();
                // A codec failure aborts the block without setting the broken-file error.
                if (c.blockRecord(record.address, record.data()) == 0) {
                    c.blockAbort();
                    return 0;
                }
                break;
        }
    }
    report();
    if (c.blockClose() == 0) {
        c.blockAbort();
        return 0;
    }
    const uint32_t start = korvo::platform::tickCount();
    // Waits m_settleMs, in steps of at most 20 ms, before reading the final reply. Unsigned
    // subtraction keeps the elapsed time right even if the tick counter wraps.
    while (korvo::platform::tickCount() - start < m_settleMs) {
        korvo::platform::sleepMs(std::min(kSettleStepMs, m_settleMs));
    }
    if (c.replyReceive() == 0) {
        c.blockAbort();
        return 0;
    }
    return 1;
}

int32_t Connection::getLanConfig(uint32_t& first, uint16_t& second, uint32_t& third) {
    FrameCodec& c = codec();
    c.bufCommandBegin("0D");
    if (c.bufCommandSend() != 1) return 0;
    if (c.bufReplyStatus() != '0') return 0;
    // The reply carries the fields in the order first, third, second, which is the same order
    // putLanConfig writes them.
    first = c.bufReplyHex(8);
    third = c.bufReplyHex(8);
    second = static_cast<uint16_t>(c.bufReplyHex(4));
    return 1;
}

int32_t Connection::putLanConfig(uint32_t first, uint16_t second, uint32_t third) {
    FrameCodec& c = codec();
    c.bufCommandBegin("0D");
    c.bufAppendHex(first, 8);
    c.bufAppendHex(third, 8);
    c.bufAppendHex(second, 4);
    if (c.bufCommandSend() != 1) return 0;
    return c.bufReplyStatus() == '0' ? 1 : 0;
}

Connection& connection() {
    return currentEngine().connection();
}

}  // namespace korvo::engine::protocol
