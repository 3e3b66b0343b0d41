#pragma once
// Bringing a session state of an older shape, loaded from a file or received whole, to the
// current one.
#include "support/json.hpp"

namespace vornakel::domain {

// The scene runtime layout and the handout sharing model. Each upgrade is marked in the state
// and no command takes the mark away, so this runs once where a state comes in, not per command.
void upgrade_loaded_session_state(Json& state);

}  // namespace vornakel::domain
