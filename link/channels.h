// The device-type table: which channel COM_Open creates for a device type.
#pragma once

#include <cstdint>
#include <memory>

#include "linkchannel.h"

namespace korvo::link {

struct ChannelChoice {
    std::unique_ptr<LinkChannel> channel;  // null on failure
    int32_t error = 0;                     // 16010 unknown type, 16016 not on this build
};

// Creates the channel for deviceType; text is COM_Open's text, which picks
// between channels sharing a type. Never throws.
ChannelChoice createChannel(int32_t deviceType, const char* text);

}  // namespace korvo::link
