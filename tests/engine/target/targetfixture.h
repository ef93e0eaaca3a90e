// Shared set-up of the target tests: the engine's MCU record filled from a
// shipped MCU file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <korvo/isa/mcudata.h>
#include <korvoeng/korvoeng.h>

#include "symbols/mcurecord.h"
#include "target/targetstate.h"

namespace korvo::test {

// Loads data/<name>.DAT into the engine's record; false when it fails.
inline bool loadMcu(const std::string& name) {
    korvo::mcudata::McuData data;
    const auto result =
        korvo::mcudata::readMcuDataFile(std::string(KORVO_DATA_DIR) + "/" + name + ".DAT", data);
    if (!result.ok()) return false;
    korvo::engine::mcuRecordStore().publish(std::move(data), name, true);
    return true;
}

}  // namespace korvo::test

namespace korvo::test {

// As loadMcu, with the record changed by adjust first (for example another
// trace layout kind or a larger ROM).
template <typename Adjust>
bool loadMcuAdjusted(const std::string& name, Adjust&& adjust) {
    korvo::mcudata::McuData data;
    const auto result =
        korvo::mcudata::readMcuDataFile(std::string(KORVO_DATA_DIR) + "/" + name + ".DAT", data);
    if (!result.ok()) return false;
    adjust(data);
    korvo::engine::mcuRecordStore().publish(std::move(data), name, true);
    return true;
}

}  // namespace korvo::test
