/*
 * Upgrades a loaded session state in place, its scene runtime first and its handout sharing
 * second.
 */
#include "domain/session/state_upgrade.hpp"

#include "domain/authoring/session_objects.hpp"
#include "domain/handouts/handout_sharing.hpp"

namespace vornakel::domain {

void upgrade_loaded_session_state(Json& state) {
  upgrade_scene_runtime_state(state);
  upgrade_handout_sharing(state);
}

}  // namespace vornakel::domain
