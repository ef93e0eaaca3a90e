#pragma once
// What the Register window shows, without any window toolkit: the fields PC, SP, CY, A, B,
// Z, X, Y and the RAM nibble that Z:X:Y addresses (Data), then the MCU's own registers that
// its information record lists for register displays (name, value in hexadecimal with 1, 2
// or 3 digits after the register's maximum), which of them changed since the stop before
// the last one (highlighted), and the rules of the register buttons (the Set Register
// dialog's initial text, its range and its check, the carry toggle, the beep while the
// target runs; an MCU register the record marks read-only is not edited).
//
// Reading: all main registers in one exchange, the Data nibble in one more, and one read for
// each listed MCU register (the emulator reads those one at a time); never one read per main
// register. Errors are shown through the document's error display; the fields keep their
// text. Threading: the user-interface thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/document.h"

namespace korvo::windows {

inline constexpr int32_t kErrValueRange = 5500;  // "Value is out of range"

class RegisterView {
public:
    enum Field { kPC, kSP, kCY, kA, kB, kZ, kX, kY, kData, kFieldCount };
    // Register numbers of the engine's Register table.
    enum Number : int32_t {
        kRegPC = 0,
        kRegCY = 1,
        kRegA = 2,
        kRegB = 3,
        kRegZ = 4,
        kRegX = 5,
        kRegY = 6,
        kRegSP = 9
    };

    // A register of the MCU information record shown below the main ones.
    struct McuRegister {
        std::string name;
        int32_t number = 0;  // the record's register number (16 and up)
        int digits = 1;      // 1, 2 or 3 after the maximum
        uint32_t maximum = 0;
        bool writable = true;
        std::string text;
        std::optional<uint32_t> value;
        bool changed = false;
    };

    // Reads the MCU limits (ROM last, Z, X and Y maxima) and the listed MCU registers once.
    explicit RegisterView(command::Document& document);

    // Reads everything again. execution: the refresh follows a stop, a reset or a step, so
    // the highlight compares with the stop before it. False when a read failed (shown).
    bool refresh(bool execution);
    // The codes that refresh the window (1002 to 1010), and which of them end an execution.
    static bool refreshOn(int32_t code) { return code >= 1002 && code <= 1010; }
    static bool executionCode(int32_t code) { return code >= 1002 && code <= 1006; }

    const std::string& text(Field field) const { return m_text[field]; }
    // The field's value differs from the one at the stop before the last one.
    bool changed(Field field) const { return m_changed[field]; }
    bool hasZ() const { return m_hasZ; }
    std::optional<uint32_t> value(Field field) const { return m_value[field]; }
    const std::vector<McuRegister>& mcuRegisters() const { return m_mcu; }

    // A register button (a main register or a listed MCU register): nullopt (after the beep)
    // while the target runs, for a Z button without Z, for a register the window does not
    // show, and (error 1428 shown) for a read-only MCU register; otherwise what the Set
    // Register dialog starts with.
    struct Edit {
        int32_t number = 0;
        std::string initial;  // the value in hexadecimal with the register's digits
        uint32_t largest = 0;
    };
    std::optional<Edit> beginEdit(int32_t number);
    // The dialog's OK: evaluates text (radix 16, value context); the evaluator's error or
    // 5500 is shown and nullopt returned (the dialog stays open).
    std::optional<uint32_t> check(const Edit& edit, std::string_view text) const;
    // Writes the accepted value (PutPC, PutReg with 1 digit for a main register, with 2 digits,
    // or 3 above FF, for an MCU register); false when it failed (shown).
    bool apply(const Edit& edit, uint32_t value);
    // The CY button: toggles the carry without a dialog (beeps while the target runs).
    bool toggleCarry();

private:
    bool running();
    uint32_t largest(int32_t number) const;
    const McuRegister* mcuRegister(int32_t number) const;

    command::Document& m_doc;
    uint32_t m_romLast = 0, m_zMax = 0, m_xMax = 0, m_yMax = 0;
    bool m_hasZ = false;
    std::array<std::string, kFieldCount> m_text{};
    std::array<std::optional<uint32_t>, kFieldCount> m_value{};
    std::array<bool, kFieldCount> m_changed{};
    // Values at the last stop and at the stop before it (the highlight's reference).
    std::array<std::optional<uint32_t>, kFieldCount> m_lastStop{};
    std::array<std::optional<uint32_t>, kFieldCount> m_previousStop{};
    std::vector<McuRegister> m_mcu;
    std::vector<std::optional<uint32_t>> m_mcuLastStop, m_mcuPreviousStop;
};

}  // namespace korvo::windows
