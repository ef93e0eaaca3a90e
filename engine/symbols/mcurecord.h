// The engine's MCU information record, as the engine's own code sees it. The exported C record
// (McuDatRecord, read in place by the program) and the parsed C++ form are filled together by a
// successful load; readers treat both as read-only.
//
// Before any load the record is all zero: romLast 0, no RAM rows, no registers, no instructions.
// Threading: the thread that drives the engine only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <korvo/isa/mcudata.h>
#include <korvoeng/mcuinfo.h>

#include "protocol/linkport.h"

namespace korvo::engine {

// The parsed file plus the exported C view of it. One instance, owned by mcuRecordStore().
class KORVO_ENGINE_INTERNAL McuRecordStore {
public:
    McuRecordStore();

    const McuDatRecord& record() const { return m_record; }
    McuDatRecord* recordPointer() { return &m_record; }
    const korvo::mcudata::McuData& data() const { return m_data; }
    // True once a load succeeded.
    bool loaded() const { return m_loaded; }
    // The MCU name of the last successful load ("" before one).
    const std::string& mcuName() const { return m_mcuName; }

    // Replaces the record with data (its derived items already set). ok = the load succeeded;
    // a failed load after the header also publishes what was parsed, as a partial record.
    void publish(korvo::mcudata::McuData data, std::string_view mcuName, bool ok);

private:
    void rebuildRecord();

    korvo::mcudata::McuData m_data;
    McuDatRecord m_record{};
    bool m_loaded = false;
    std::string m_mcuName;
};

KORVO_ENGINE_INTERNAL McuRecordStore& mcuRecordStore();

// Shorthands for readers.
inline const McuDatRecord& mcuRecord() {
    return mcuRecordStore().record();
}
inline const korvo::mcudata::McuData& mcuData() {
    return mcuRecordStore().data();
}

// Limits for the memory and register code, as LOAD_Get_McuInfo also hands them out.
// The highest program (word) address.
inline uint32_t romLast() {
    return mcuRecord().romLast;
}
// The highest nibble address: ramZMax * 256 + ramXMax * 16 + ramYMax.
inline uint32_t ramLast() {
    const McuDatRecord& r = mcuRecord();
    return static_cast<uint32_t>(r.ramZMax * 256 + r.ramXMax * 16 + r.ramYMax);
}
// The largest value of a program word.
inline constexpr uint32_t kLargestRomWord = 0x1FF;
// The trace listing's layout kind: bit 0 an Int column, bit 1 a Skip column.
inline int32_t traceLayoutKind() {
    return mcuRecord().traceKind;
}
// True when address is a valid program (word) address: 0..romLast.
inline bool isRomAddress(uint32_t address) {
    return address <= mcuRecord().romLast;
}
// True when the nibble address lies inside one of the RAM rows.
KORVO_ENGINE_INTERNAL bool isRamAddress(uint32_t address);
// The register table entry with that register number (file value + 16), or nullptr.
KORVO_ENGINE_INTERNAL const McuDatRegister* findRegister(uint32_t number);
// The register table entry with that name (compared ignoring case), or nullptr.
KORVO_ENGINE_INTERNAL const McuDatRegister* findRegister(std::string_view name);
// (RAM nibble count, highest RAM address, highest ROM page) for the disassembler and assembler.
struct RamRomSizes {
    uint32_t ramNibbleCount;
    uint32_t highestRamAddress;
    uint32_t highestRomPage;
};
KORVO_ENGINE_INTERNAL RamRomSizes ramRomSizes();

}  // namespace korvo::engine
