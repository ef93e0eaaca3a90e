// The shipped MCU information files, read for the instruction-set tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "korvo/isa/mcudata.h"

namespace korvo::mcudata::test {

inline McuData load(const char* name) {
    McuData mcu;
    const LoadResult r = readMcuDataFile(std::string(KORVO_DATA_DIR) + "/" + name, mcu);
    EXPECT_TRUE(r.ok()) << name << ": " << r.reason;
    return mcu;
}

}  // namespace korvo::mcudata::test
