// `coverage`: clears the emulator's coverage memory or shows it for a program address
// range, word by word (LOCAL), as one hex digit per four words (GLOBAL) or as the share
// of executed words (TOTAL). Without a range the command uses the last range given.

#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "command/coverage.h"
#include "command/document.h"
#include "command/eventstate.h"
#include "command/handlers.h"
#include "command/session.h"

namespace korvo::command {

namespace {

constexpr int32_t kServiceCoverage = 301;

// Words per row of the two maps; a GLOBAL row is the largest read (one byte per 4 words).
constexpr uint32_t kLocalRow = 64;
constexpr uint32_t kGlobalRow = 256;

enum class View { Local, Global };

// The address field of a row: the address in the MCU's digits, padded to 10 columns.
std::string addressField(uint32_t address) {
    const int digits = std::clamp(LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS), 1, 8);
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, address);
    char field[24];
    std::snprintf(field, sizeof field, "%-10s", text);
    return field;
}

// Reads the coverage of one row. The read never reaches beyond the program memory: the
// last row of a memory that ends inside it is read up to the last address, and the words
// behind it count as not executed.
bool readRow(uint32_t row, uint32_t words, std::array<uint8_t, kGlobalRow / 4>& data) {
    data.fill(0);
    const uint32_t romLast = static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_ROM_LAST));
    const uint32_t end = std::min(row + words - 1, std::max(romLast, row));
    int32_t alignedFirst = 0;
    int32_t alignedLast = 0;
    return IN2_Get_cv_data_bounded(static_cast<int32_t>(row), static_cast<int32_t>(end),
                                   &alignedFirst, &alignedLast, data.data(),
                                   static_cast<int32_t>(data.size())) == 1;
}

// Word i of a row: bit 3 - (i mod 4) of byte i / 4.
bool wordCovered(const std::array<uint8_t, kGlobalRow / 4>& data, uint32_t i) {
    return ((data[i / 4] >> (3 - i % 4)) & 1) != 0;
}

bool showMap(CommandSession& session, View view, uint32_t first, uint32_t last) {
    const uint32_t rowWords = view == View::Local ? kLocalRow : kGlobalRow;
    if (view == View::Local) {
        session.print(
            "        + 0...............1...............2...............3...............\n");
        session.print(
            "ADDRESS.> 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\n");
    } else {
        session.print("ADDRESS.> 0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F\n");
    }
    std::array<uint8_t, kGlobalRow / 4> data{};
    for (uint32_t row = first / rowWords * rowWords; row <= last; row += rowWords) {
        if (session.PollOutputBreak()) return true;
        if (!readRow(row, rowWords, data)) return false;
        std::string line = addressField(row);
        if (view == View::Local) {
            for (uint32_t i = 0; i < kLocalRow; ++i) {
                const uint32_t word = row + i;
                line += word >= first && word <= last && wordCovered(data, i) ? '*' : ' ';
            }
        } else {
            const uint32_t firstGroup = first & ~3U;
            const uint32_t lastGroup = last & ~3U;
            for (uint32_t g = 0; g < kGlobalRow / 4; ++g) {
                const uint32_t group = row + 4 * g;
                if (group < firstGroup || group > lastGroup) {
                    line += ' ';
                    continue;
                }
                uint32_t value = data[g];
                for (uint32_t i = 0; i < 4; ++i) {
                    const uint32_t word = group + i;
                    if (word < first || word > last) value &= ~(1U << (3 - i));
                }
                line += "0123456789ABCDEF"[value & 0xF];
            }
        }
        line += '\n';
        session.print("%s", line.c_str());
    }
    return true;
}

bool showTotal(CommandSession& session, uint32_t first, uint32_t last) {
    double percent = 0.0;
    if (IN2_Get_cv_average(static_cast<int32_t>(first), static_cast<int32_t>(last), &percent) !=
        1) {
        return false;
    }
    const int digits = std::clamp(LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS), 1, 8);
    session.print("Coverage Percent (%0*XH-%0*XH) = %02.2f%%\n", digits, first, digits, last,
                  percent);
    return true;
}

}  // namespace

bool readCoverage(uint32_t first, uint32_t last, std::vector<bool>& executed) {
    executed.assign(last >= first ? last - first + 1 : 0, false);
    std::array<uint8_t, kGlobalRow / 4> data{};
    for (uint32_t row = first / kGlobalRow * kGlobalRow; row <= last; row += kGlobalRow) {
        if (!readRow(row, kGlobalRow, data)) return false;
        for (uint32_t i = 0; i < kGlobalRow; ++i) {
            const uint32_t word = row + i;
            if (word >= first && word <= last) executed[word - first] = wordCovered(data, i);
        }
        if (row > UINT32_MAX - kGlobalRow) break;
    }
    return true;
}

bool cmdCoverage(CommandSession& session) {
    if (session.doc().GetServiceInfo(kServiceCoverage) == 0) {
        return CommandSession::fail(CMD_ERR_NOT_OFFERED);
    }
    if (!session.passGate()) return false;
    const std::size_t count = session.argCount();
    if ((count != 2 && count != 4) || detail::anyEmptyArgument(session)) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    const std::string keyword = detail::upperKeyword(session.arg(1));
    if (keyword == "CLEAR" && count == 2) return session.doc().ClearCoverage() == 1;
    if (keyword != "LOCAL" && keyword != "GLOBAL" && keyword != "TOTAL") {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }

    EventCommandState& state = session.eventState();
    if (count == 4) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (!session.evalProgramAddress(session.arg(2), first)) return false;
        if (!session.evalProgramAddress(session.arg(3), last)) return false;
        if (first > last) return CommandSession::fail(CMD_ERR_START_AFTER_END);
        if (last > static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_ROM_LAST))) {
            return CommandSession::fail(IN_ERR_CHECK_ADDRESS);
        }
        state.coverageFirst = first;
        state.coverageLast = last;
    }

    const uint32_t first = state.coverageFirst;
    const uint32_t last = state.coverageLast;
    if (keyword == "TOTAL") return showTotal(session, first, last);
    return showMap(session, keyword == "LOCAL" ? View::Local : View::Global, first, last);
}

}  // namespace korvo::command
