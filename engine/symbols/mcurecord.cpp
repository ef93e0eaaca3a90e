/*
 * Holds the parsed MCU data together with a flat C record rebuilt from it, and answers lookups
 * against that record. publish replaces the data, stores the name only for a successful load, then
 * rebuilds the record in place. Pointers to the record therefore stay valid while its contents
 * change. The record's register names point into the stored strings, which stay put until the next
 * publish. Lookups read the current engine's store and stop register scans at the first null name.
 */
#include "symbols/mcurecord.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <korvo/platform/text.h>

#include "core/engine.h"

namespace korvo::engine {

// Builds the record from default data, so readers see a defined record before any load.
McuRecordStore::McuRecordStore() {
    rebuildRecord();
}

void McuRecordStore::publish(korvo::mcudata::McuData data, std::string_view mcuName, bool ok) {
    m_data = std::move(data);
    // A failed load still replaces the data, but loaded and the previous name survive it.
    if (ok) {
        m_loaded = true;
        m_mcuName = std::string(mcuName);
    }
    rebuildRecord();
}

// The C view: the register names point into m_data, which does not change until the next
// publish rebuilds this record.
void McuRecordStore::rebuildRecord() {
    namespace md = korvo::mcudata;
    McuDatRecord& r = m_record;
    // Zeroing first leaves every slot past the copied entries empty.
    r = McuDatRecord{};
    r.romLast = m_data.romLast;
    r.zMax = m_data.zMax;
    r.xMax = m_data.xMax;
    r.yMax = m_data.yMax;
    r.operandMapCount = m_data.operandMapCount;
    for (std::size_t i = 0; i < 2; ++i) {
        r.operandMap[i] = {m_data.operandMap[i].first, m_data.operandMap[i].last,
                           m_data.operandMap[i].code};
    }
    r.reserved1 = m_data.reserved1;
    r.ramZMax = m_data.ramZMax;
    r.ramXMax = m_data.ramXMax;
    r.ramYMax = m_data.ramYMax;
    for (std::size_t i = 0; i < md::kGroupCount; ++i) r.groupIndex[i] = m_data.groupIndex[i];
    r.reserved2 = m_data.reserved2;
    r.traceKind = m_data.traceKind;

    // Registers beyond the record's capacity are dropped without an error.
    const std::size_t registers = std::min<std::size_t>(m_data.registers.size(), MCUDAT_REGISTERS);
    for (std::size_t i = 0; i < registers; ++i) {
        const md::RegisterEntry& e = m_data.registers[i];
        r.registers[i] = {e.name.c_str(), e.maximum, e.attribute, e.number};
    }
    // The last entry always stays empty: it terminates the table.
    const std::size_t instructions =
        std::min<std::size_t>(m_data.instructions.size(), MCUDAT_INSTRUCTIONS - 1);
    for (std::size_t i = 0; i < instructions; ++i) {
        const md::InstructionEntry& e = m_data.instructions[i];
        McuDatInstruction& out = r.instructions[i];
        std::memcpy(out.mnemonic, e.mnemonic.data(), MCUDAT_MNEMONIC);
        // Forces a terminator into the last byte even when the parsed mnemonic filled the array.
        out.mnemonic[MCUDAT_MNEMONIC - 1] = '\0';
        out.type = e.type;
        out.operandClass = e.operandClass;
        out.opcode = e.opcode;
        out.secondWord = e.secondWord;
    }
    const std::size_t ranges = std::min<std::size_t>(m_data.ranges.size(), MCUDAT_RANGES - 1);
    for (std::size_t i = 0; i < ranges; ++i) {
        r.ranges[i] = {m_data.ranges[i].low, m_data.ranges[i].high, m_data.ranges[i].index};
    }
    r.hasZ = m_data.hasZ ? 1 : 0;
    const std::size_t rows = std::min<std::size_t>(m_data.ramRows.size(), MCUDAT_RAM_ROWS);
    for (std::size_t i = 0; i < rows; ++i) {
        r.ramRows[i] = {m_data.ramRows[i].first, m_data.ramRows[i].last};
    }
    // Counts only the rows that fit the record.
    r.ramRowCount = static_cast<uint16_t>(rows);
    r.highestRamAddress = m_data.highestRamAddress;
    r.highestRomPage = m_data.highestRomPage;
    r.ramNibbleCount = m_data.ramNibbleCount;
}

McuRecordStore& mcuRecordStore() {
    return currentEngine().mcu();
}

bool isRamAddress(uint32_t address) {
    const McuDatRecord& r = mcuRecord();
    for (uint16_t i = 0; i < r.ramRowCount && i < MCUDAT_RAM_ROWS; ++i) {
        if (address >= r.ramRows[i].first && address <= r.ramRows[i].last) return true;
    }
    return false;
}

// Returns the first entry whose number, already offset by 16 during parsing, equals number.
const McuDatRegister* findRegister(uint32_t number) {
    const McuDatRecord& r = mcuRecord();
    for (const McuDatRegister& e : r.registers) {
        if (e.name == nullptr) break;
        if (e.number == number) return &e;
    }
    return nullptr;
}

const McuDatRegister* findRegister(std::string_view name) {
    const McuDatRecord& r = mcuRecord();
    for (const McuDatRegister& e : r.registers) {
        if (e.name == nullptr) break;
        if (korvo::text::equalNoCase(e.name, name)) return &e;
    }
    return nullptr;
}

RamRomSizes ramRomSizes() {
    const McuDatRecord& r = mcuRecord();
    return {r.ramNibbleCount, r.highestRamAddress, r.highestRomPage};
}

}  // namespace korvo::engine
