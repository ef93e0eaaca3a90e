// The questions of the protocol layer (protocol::Question), shown through the host in the
// user's language. The target state installs askUser as the engine codec's asker.
#pragma once

#include "protocol/framecodec.h"

namespace korvo::engine {

// True for the affirmative answer (Yes, OK).
KORVO_ENGINE_INTERNAL bool askUser(protocol::Question question);

}  // namespace korvo::engine
