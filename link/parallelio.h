// The hardware the parallel channels use, as the user chose it through $KORVO_PARALLEL
// (platform/portio.h): direct port access, ppdev, or the simulated card and port bridged to
// the emulator program's virtual USB device.
#pragma once

#include <memory>

#include "linkchannel.h"

namespace korvo::link {

std::unique_ptr<LinkChannel> makeParallelCard(int32_t deviceType);
// Types 6 to 10: register level on direct access or the simulated port; through the driver
// on ppdev (the default).
std::unique_ptr<LinkChannel> makeParallelPort(int32_t deviceType);
std::unique_ptr<LinkChannel> makeSharedParallel(int32_t deviceType);

}  // namespace korvo::link
