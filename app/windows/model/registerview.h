#pragma once
// What the Register window shows, without any window toolkit: the fields PC, SP, CY, A, B,
// Z, X, Y and the RAM nibble that Z:X:Y addresses (Data), which of them changed since the
// stop before the last one (highlighted), and the rules of the register buttons (the Set
// Register dialog's initial text, its range and its check, the carry toggle, the beep while
// the target runs).
//
// Reading: all main registers in one exchange, then the Data nibble in one more; never one
// read per field. Errors are shown through the document's error display; the fields keep
// their text. Threading: the user-interface thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

    // Reads the MCU limits (ROM last, Z, X and Y maxima) once.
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

    // A register button: nullopt (after the beep) while the target runs or for a Z button
    // without Z; otherwise what the Set Register dialog starts with.
    struct Edit {
        int32_t number = 0;
        std::string initial;  // the value in hexadecimal with the register's digits
        uint32_t largest = 0;
    };
    std::optional<Edit> beginEdit(int32_t number);
    // The dialog's OK: evaluates text (radix 16, value context); the evaluator's error or
    // 5500 is shown and nullopt returned (the dialog stays open).
    std::optional<uint32_t> check(const Edit& edit, std::string_view text) const;
    // Writes the accepted value (PutPC or PutReg with 1 digit); false when it failed (shown).
    bool apply(const Edit& edit, uint32_t value);
    // The CY button: toggles the carry without a dialog (beeps while the target runs).
    bool toggleCarry();

private:
    bool running();
    uint32_t largest(int32_t number) const;

    command::Document& m_doc;
    uint32_t m_romLast = 0, m_zMax = 0, m_xMax = 0, m_yMax = 0;
    bool m_hasZ = false;
    std::array<std::string, kFieldCount> m_text{};
    std::array<std::optional<uint32_t>, kFieldCount> m_value{};
    std::array<bool, kFieldCount> m_changed{};
    // Values at the last stop and at the stop before it (the highlight's reference).
    std::array<std::optional<uint32_t>, kFieldCount> m_lastStop{};
    std::array<std::optional<uint32_t>, kFieldCount> m_previousStop{};
};

}  // namespace korvo::windows
