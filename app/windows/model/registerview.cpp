#include "windows/model/registerview.h"

#include <korvoeng/korvoeng.h>

#include <cstdio>

namespace korvo::windows {

namespace {

// Register number of each register field (the Data field has none).
constexpr int32_t kFieldRegister[] = {0, 9, 1, 2, 3, 4, 5, 6};

std::string hex(uint32_t value, int digits) {
    char text[16];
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
}

bool RegisterView::refresh(bool execution) {
    int32_t values[KORVO_MAIN_REGISTERS] = {};
    bool ok = m_doc.GetAllRegisters(values) == 1;
    if (!ok) {
        m_doc.ShowError();
    } else {
        for (int field = kPC; field <= kY; ++field) {
            const RegisterRecord& r = Register[kFieldRegister[field]];
            const auto v = static_cast<uint32_t>(values[kFieldRegister[field]]);
            m_value[field] = v;
            m_text[field] = hex(v, r.digits);
        }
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
    if (execution || !m_lastStop[kPC]) {
        // The first reading has nothing to compare with.
        m_previousStop = m_lastStop[kPC] ? m_lastStop : m_value;
        m_lastStop = m_value;
    }
    for (int field = 0; field < kFieldCount; ++field)
        m_changed[field] = m_value[field] != m_previousStop[field];
    return ok;
}

bool RegisterView::running() {
    int32_t state = m_doc.runState();
    m_doc.CheckRunAndTrace(&state, 0);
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
            return 15;
    }
}

std::optional<RegisterView::Edit> RegisterView::beginEdit(int32_t number) {
    if (number == kRegZ && !m_hasZ) return std::nullopt;
    if (running()) return std::nullopt;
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
    if (signedValue < 0 || static_cast<uint32_t>(signedValue) > edit.largest) {
        m_doc.ShowErrorCode(kErrValueRange);
        return std::nullopt;
    }
    return value;
}

bool RegisterView::apply(const Edit& edit, uint32_t value) {
    const auto v = static_cast<int32_t>(value);
    const int32_t ok = edit.number == kRegPC ? m_doc.PutPC(v) : m_doc.PutReg(edit.number, v, 1);
    if (ok != 1) {
        m_doc.ShowError();
        return false;
    }
    return true;
}

bool RegisterView::toggleCarry() {
    if (running()) return false;
    const auto carry = static_cast<uint32_t>(Register[kRegCY].value);
    return apply(Edit{kRegCY, {}, 1}, (carry ^ 1u) & 1u);
}

}  // namespace korvo::windows
