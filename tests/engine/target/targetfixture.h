// Shared set-up of the target tests: the engine's MCU record filled from a
// shipped MCU file, and the engine's target state and Info block as after a
// connection (stopped, software break mode, no breakpoints).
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

// The engine's state as the connection's common initialisation leaves it.
inline void resetEngineTargetState() {
    auto& t = korvo::engine::targetState();
    t.breakMode = IN_BREAK_SOFT;
    t.goMode = 0;
    t.stepping = false;
    t.stopPending = false;
    t.breakpoints.clear();
    for (int i = 0; i < KORVO_INFO_WORDS; ++i) Info[i] = 0;
    xdb_err = 0;
    xdb_err_info[0].number = 0;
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
