// The engine re-exports the first seven link functions under the same names,
// forwarding each call unchanged to the link library.
#pragma once

#include <wirelet/wirelet.h>
