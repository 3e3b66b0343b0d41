/*
 * Applies both upgrades to the one state in place, scene runtime layout first, then handout
 * sharing.
 */
#include "domain/browser_host/state_upgrade.hpp"

#include "domain/participants/handout_sharing.hpp"
#include "domain/scenes/scene_runtime.hpp"

namespace vornakel::domain {

void upgrade_loaded_session_state(Json& state) {
  upgrade_scene_runtime_layout(state);
  upgrade_handout_sharing(state);
}

}  // namespace vornakel::domain
