// Register exports: the PC, single registers, all main registers, with the
// value rules of the chosen MCU. The engine's copy of the main registers is
// the exported Register table.
#include <korvoeng/memory.h>

#include <korvoeng/mcuinfo.h>

#include <cstring>

#include "protocol/memorycmds.h"
#include "symbols/mcurecord.h"
#include "core/errorcell.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

// These values double as register numbers and as indices into the Register table.
enum Reg : int32_t { kPC = 0, kCY, kA, kB, kZ, kX, kY, kE, kD, kSP };
constexpr int kExtraDigits = 2;  // extra registers are read with two digits

int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

// 1 when value may be written to register number, else 0 with the code.
int32_t checkValue(int32_t number, int32_t value) {
    // A negative value fails before the unsigned cast.
    if (value < 0) return fail(IN_ERR_REG_VALUE);
    const auto v = static_cast<uint32_t>(value);
    // Accepts values up to highest, inclusive.
    auto limit = [&](uint32_t highest) { return v <= highest ? 1 : fail(IN_ERR_REG_VALUE); };
    switch (number) {
        case kPC:
            return limit(romLast());
        case kCY:
            return limit(1);
        case kA:
        case kB:
            return limit(15);
        case kZ:
            // The Z, X and Y limits come from the chosen MCU's record.
            return limit(mcuRecord().zMax);
        case kX:
            return limit(mcuRecord().xMax);
        case kY:
            return limit(mcuRecord().yMax);
        case kSP:
            // SP can never be written through this check.
            return fail(IN_ERR_REG_READONLY);
        default:
            break;
    }
    // E, D and the MCU's extra registers follow the register table.
    const McuDatRegister* entry = findRegister(static_cast<uint32_t>(number));
    // A number missing from the register table is accepted with any nonnegative value.
    if (entry == nullptr) return 1;
    if (entry->attribute == MCUDAT_ATTR_READ_ONLY) return fail(IN_ERR_REG_READONLY);
    return limit(entry->maximum);
}

bool isMain(int32_t number) {
    // Numbers below KORVO_MAIN_REGISTERS use the Register table; the others are read with two
    // digits.
    return number >= 0 && number < KORVO_MAIN_REGISTERS;
}

}  // namespace

int32_t getPc(int32_t* out) {
    if (out == nullptr) return fail(IN_ERR_PARAMETER);
    const auto state = runState();
    if (!state) return 0;
    // While the target runs, the PC is not read again, and the value last kept in the table is
    // returned.
    if (*state != KORVO_RUNNING && !readPc()) return 0;
    *out = Register[kPC].value;
    return 1;
}

int32_t getRegister(int32_t number, char* name, int32_t* value, int32_t* digits) {
    // number must lie in 0 to 0xFF and value must not be null. name and digits are optional.
    if (value == nullptr || number < 0 || number > 0xFF) return fail(IN_ERR_PARAMETER);
    auto& c = targetState().codec();
    if (isMain(number)) {
        RegisterRecord& r = Register[number];
        uint32_t v = 0;
        // Each main register is read with its own digit count, and the table entry is refreshed
        // before the outputs are written.
        if (!protocol::readRegister(c, static_cast<uint32_t>(number), r.digits, v)) return 0;
        r.value = static_cast<int32_t>(v);
        *value = r.value;
        if (digits != nullptr) *digits = r.digits;
        // Copies sizeof r.name bytes, so the caller's name buffer needs that size.
        if (name != nullptr) std::memcpy(name, r.name, sizeof r.name);
        return 1;
    }
    const McuDatRegister* entry = findRegister(static_cast<uint32_t>(number));
    // Only the unreadable attribute blocks a read; numbers without a table entry are still read.
    if (entry != nullptr && entry->attribute == MCUDAT_ATTR_UNREADABLE)
        return fail(IN_ERR_REG_UNREADABLE);
    uint32_t v = 0;
    if (!protocol::readRegister(c, static_cast<uint32_t>(number), kExtraDigits, v)) return 0;
    *value = static_cast<int32_t>(v);
    if (digits != nullptr) *digits = kExtraDigits;
    return 1;
}

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

KORVO_API int32_t IN1_Get_PC(int32_t* out) {
    return guarded([&] { return getPc(out); });
}

KORVO_API int32_t IN1_Put_PC(int32_t value) {
    return guarded([&]() -> int32_t {
        const auto state = runState();
        if (!state) return 0;
        if (*state == KORVO_RUNNING) return fail(IN_ERR_RUNNING_REG);
        if (value < 0 || static_cast<uint32_t>(value) > romLast()) return fail(IN_ERR_REG_VALUE);
        // The table is updated before the write, so a failed write still leaves the new PC in the
        // table.
        Register[kPC].value = value;
        return protocol::writeRegister(targetState().codec(), kPC, static_cast<uint32_t>(value),
                                       Register[kPC].digits)
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN1_Get_reg(int32_t number, char* name, int32_t* value, int32_t* digits) {
    return guarded([&] { return getRegister(number, name, value, digits); });
}

KORVO_API int32_t IN1_Put_reg(int32_t number, int32_t value, int32_t digits) {
    return guarded([&]() -> int32_t {
        if (number < 0 || number > 0xFF) return fail(IN_ERR_PARAMETER);
        const auto state = runState();
        if (!state) return 0;
        // While the target runs, the call returns 1 without checking or writing the value.
        if (*state == KORVO_RUNNING) return 1;
        if (checkValue(number, value) == 0) return 0;
        if (isMain(number)) {
            // Main registers are written with their own digit count, and the digits argument is
            // ignored.
            Register[number].value = value;
            return protocol::writeRegister(targetState().codec(), static_cast<uint32_t>(number),
                                           static_cast<uint32_t>(value), Register[number].digits)
                       ? 1
                       : 0;
        }
        // The value must fit the digits it is sent with.
        if (digits < 1 || digits > 4) return fail(IN_ERR_PARAMETER);
        // For example, digits 2 allows up to 0xFF, while 0x100 shifted right by 8 leaves 1 and
        // fails.
        if (static_cast<uint32_t>(value) >> (4 * digits) != 0) return fail(IN_ERR_REG_VALUE);
        return protocol::writeRegister(targetState().codec(), static_cast<uint32_t>(number),
                                       static_cast<uint32_t>(value), digits)
                   ? 1
                   : 0;
    });
}

KORVO_API int32_t IN1_Get_all_reg(int32_t* values) {
    return guarded([&]() -> int32_t {
        if (values == nullptr) return fail(IN_ERR_PARAMETER);
        const auto state = runState();
        if (!state) return 0;
        // While the target runs, the values come from the table as last stored, and no command is
        // sent.
        if (*state != KORVO_RUNNING) {
            protocol::MainRegisters m;
            if (!protocol::readMainRegisters(targetState().codec(), m)) return 0;
            Register[kPC].value = static_cast<int32_t>(m.pc);
            Register[kCY].value = static_cast<int32_t>(m.cy);
            Register[kA].value = static_cast<int32_t>(m.a);
            Register[kB].value = static_cast<int32_t>(m.b);
            Register[kZ].value = static_cast<int32_t>(m.z);
            Register[kX].value = static_cast<int32_t>(m.x);
            Register[kY].value = static_cast<int32_t>(m.y);
            // The E and D entries are not set by this read and keep whatever the table held.
            Register[kSP].value = static_cast<int32_t>(m.sp);
        }
        // values must hold KORVO_MAIN_REGISTERS entries.
        for (int i = 0; i < KORVO_MAIN_REGISTERS; ++i) values[i] = Register[i].value;
        return 1;
    });
}

}  // extern "C"
