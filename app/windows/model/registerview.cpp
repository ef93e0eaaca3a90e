/*
 * Keeps the Register window's texts, values and change highlights, and carries out its register
 * buttons. The constructor reads the MCU limits and the list of MCU registers once. refresh reads
 * the main registers, the listed MCU registers and the RAM nibble at Z:X:Y, then moves the stop
 * history so that highlights compare with the stop before the last. The edit buttons go beginEdit,
 * then check, then apply; toggleCarry goes straight to apply.
 */
#include "windows/model/registerview.h"

#include <korvoeng/korvoeng.h>

#include <cstdio>
#include <utility>

namespace korvo::windows {

namespace {

// Register number of each register field (the Data field has none).
constexpr int32_t kFieldRegister[] = {0, 9, 1, 2, 3, 4, 5, 6};

std::string hex(uint32_t value, int digits) {
    char text[16];
    // A digit count below 1 is treated as 1.
    std::snprintf(text, sizeof text, "%0*X", digits < 1 ? 1 : digits, value);
    return text;
}

uint32_t info(int32_t item) {
    return static_cast<uint32_t>(LOAD_Get_McuInfo(item));
}

}  // namespace

RegisterView::RegisterView(command::Document& document) : m_doc(document) {
    m_romLast = info(MCU_INFO_ROM_LAST);
    m_zMax = info(MCU_INFO_Z_MAX);
    m_xMax = info(MCU_INFO_X_MAX);
    m_yMax = info(MCU_INFO_Y_MAX);
    m_hasZ = LOAD_Get_McuInfo(MCU_INFO_HAS_Z) == 1;
    McuDatRecord* record = nullptr;
    LOAD_Get_DatPtr(&record);
    if (record == nullptr) return;
    for (const McuDatRegister& r : record->registers) {
        // The table ends at the first entry without a name.
        if (r.name == nullptr) break;
        // E and D, which the table may name too, are main registers the window leaves out.
        if ((r.attribute & MCUDAT_ATTR_LISTED) == 0 || r.number < KORVO_MAIN_REGISTERS) continue;
        McuRegister shown;
        shown.name = r.name;
        shown.number = r.number;
        // Digits follow the maximum: 0xF takes 1, 0xFF takes 2, 0x3FF takes 3.
        shown.digits = r.maximum < 0x10 ? 1 : r.maximum < 0x100 ? 2 : 3;
        shown.maximum = r.maximum;
        // Only an attribute equal to MCUDAT_ATTR_READ_ONLY marks the register read-only.
        shown.writable = r.attribute != MCUDAT_ATTR_READ_ONLY;
        m_mcu.push_back(std::move(shown));
    }
}

bool RegisterView::refresh(bool execution) {
    int32_t values[KORVO_MAIN_REGISTERS] = {};
    bool ok = m_doc.GetAllRegisters(values) == 1;
    if (!ok) {
        m_doc.ShowError();
    } else {
        // Each main field takes its digit count from the engine's Register table entry.
        for (int field = kPC; field <= kY; ++field) {
            const RegisterRecord& r = Register[kFieldRegister[field]];
            const auto v = static_cast<uint32_t>(values[kFieldRegister[field]]);
            m_value[field] = v;
            m_text[field] = hex(v, r.digits);
        }
        for (McuRegister& r : m_mcu) {
            int32_t value = 0;
            if (m_doc.GetReg(r.number, nullptr, &value, nullptr) != 1) {
                // The registers not read yet keep their text.
                m_doc.ShowError();
                ok = false;
                break;
            }
            r.value = static_cast<uint32_t>(value);
            r.text = hex(*r.value, r.digits);
        }
    }
    if (ok) {
        // Data is read only while Z, X and Y lie inside the RAM maxima. Its address is (z*16 +
        // x)*16 + y, so 1, 2, 3 gives 0x123; outside the maxima the field is blank and has no
        // value.
        const uint32_t z = *m_value[kZ], x = *m_value[kX], y = *m_value[kY];
        if (z <= info(MCU_INFO_RAM_Z_MAX) && x <= info(MCU_INFO_RAM_X_MAX) &&
            y <= info(MCU_INFO_RAM_Y_MAX)) {
            uint8_t nibble = 0;
            if (m_doc.GetRamNoCache(static_cast<int32_t>((z * 16 + x) * 16 + y), 1, &nibble) == 1) {
                m_value[kData] = nibble;
                m_text[kData] = hex(nibble, 1);
            } else {
                m_doc.ShowError();
                ok = false;
            }
        } else {
            m_value[kData].reset();
            m_text[kData] = " ";
        }
    }
    std::vector<std::optional<uint32_t>> mcuValues;
    for (const McuRegister& r : m_mcu) mcuValues.push_back(r.value);
    // The history moves only after an execution, or on the first reading. On the first reading the
    // previous stop is set to the current values, so nothing starts highlighted.
    if (execution || !m_lastStop[kPC]) {
        // The first reading has nothing to compare with.
        const bool first = !m_lastStop[kPC];
        m_previousStop = first ? m_value : m_lastStop;
        m_lastStop = m_value;
        m_mcuPreviousStop = first ? mcuValues : m_mcuLastStop;
        m_mcuLastStop = mcuValues;
    }
    for (int field = 0; field < kFieldCount; ++field)
        m_changed[field] = m_value[field] != m_previousStop[field];
    for (std::size_t i = 0; i < m_mcu.size(); ++i)
        m_mcu[i].changed = i < m_mcuPreviousStop.size() && mcuValues[i] != m_mcuPreviousStop[i];
    return ok;
}

const RegisterView::McuRegister* RegisterView::mcuRegister(int32_t number) const {
    for (const McuRegister& r : m_mcu)
        if (r.number == number) return &r;
    return nullptr;
}

bool RegisterView::running() {
    int32_t state = m_doc.runState();
    m_doc.CheckRunAndTrace(&state, 0);
    // The engine may update state; while the target runs, the button only beeps.
    if (state == KORVO_RUNNING) {
        m_doc.Beep();
        return true;
    }
    return false;
}

uint32_t RegisterView::largest(int32_t number) const {
    switch (number) {
        case kRegPC:
            return m_romLast;
        case kRegZ:
            return m_zMax;
        case kRegX:
            return m_xMax;
        case kRegY:
            return m_yMax;
        default:
            break;
    }
    const McuRegister* r = mcuRegister(number);
    // A main register's range comes from the MCU limits, a listed MCU register's from its maximum;
    // any other number gets 15.
    return r != nullptr ? r->maximum : 15;
}

std::optional<RegisterView::Edit> RegisterView::beginEdit(int32_t number) {
    // Checks run in order: missing Z, a register not shown, a running target (beep), then
    // read-only (1428).
    if (number == kRegZ && !m_hasZ) return std::nullopt;
    const McuRegister* mcu = mcuRegister(number);
    const bool main = number >= kRegPC && number <= kRegY;
    if (!main && mcu == nullptr) return std::nullopt;
    if (running()) return std::nullopt;
    if (mcu != nullptr) {
        if (!mcu->writable) {
            m_doc.ShowErrorCode(IN_ERR_REG_READONLY);
            return std::nullopt;
        }
        // The initial text shows the last value read, or 0 before any reading.
        return Edit{number, hex(mcu->value.value_or(0), mcu->digits), mcu->maximum};
    }
    const RegisterRecord& r = Register[number];
    return Edit{number, hex(static_cast<uint32_t>(r.value), r.digits), largest(number)};
}

std::optional<uint32_t> RegisterView::check(const Edit& edit, std::string_view text) const {
    const std::string s(text);
    uint32_t value = 0;
    if (m_doc.EvalExpression(s.c_str(), 16, EXP_CONTEXT_SYMBOL, &value) != 1) {
        m_doc.ShowError();
        return std::nullopt;
    }
    const auto signedValue = static_cast<int32_t>(value);
    // The result is read as signed, so an expression yielding 0xFFFFFFFF (-1) is refused with 5500
    // like one above the largest.
    if (signedValue < 0 || static_cast<uint32_t>(signedValue) > edit.largest) {
        m_doc.ShowErrorCode(kErrValueRange);
        return std::nullopt;
    }
    return value;
}

bool RegisterView::apply(const Edit& edit, uint32_t value) {
    const auto v = static_cast<int32_t>(value);
    // An MCU register goes with the width it is read with, wider when its maximum needs it.
    const int32_t digits = edit.number < KORVO_MAIN_REGISTERS ? 1 : edit.largest > 0xFF ? 3 : 2;
    const int32_t ok =
        edit.number == kRegPC ? m_doc.PutPC(v) : m_doc.PutReg(edit.number, v, digits);
    if (ok != 1) {
        m_doc.ShowError();
        return false;
    }
    return true;
}

bool RegisterView::toggleCarry() {
    if (running()) return false;
    const auto carry = static_cast<uint32_t>(Register[kRegCY].value);
    // Flips the lowest bit of the current carry, 1 to 0 or 0 to 1, with a largest of 1.
    return apply(Edit{kRegCY, {}, 1}, (carry ^ 1u) & 1u);
}

}  // namespace korvo::windows
