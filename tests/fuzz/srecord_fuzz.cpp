// libFuzzer target for the S-record line reader and record decoder of the monitor firmware
// files: every line of the input is read and decoded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/srecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvo::engine::protocol;
    std::size_t pos = 0;
    SRecordLineReader reader([&]() { return pos < size ? static_cast<int>(data[pos++]) : -1; });
    std::string line;
    for (;;) {
        const SRecordLineReader::Result result = reader.readLine(line);
        if (result == SRecordLineReader::Result::End) break;
        if (line.size() > kMaxSRecordLine + 1) __builtin_trap();
        if (result != SRecordLineReader::Result::Line) continue;
        const SRecord record = parseSRecord(line);
        if (record.length > kMaxSRecordData) __builtin_trap();
        if (record.kind == SRecordKind::Data && record.fault == SRecordFault::None) {
            unsigned sum = 0;
            for (uint8_t b : record.data()) sum += b;
            (void)sum;
        }
    }
    return 0;
}
