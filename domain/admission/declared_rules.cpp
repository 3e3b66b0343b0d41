// Registers every rule table declared in domain's headers at start-up, so that admission finds a
// command's rules wherever its payload is read, not only where a file reading it was linked in.
// Every header of domain/ that declares rules is included here (cmake/declared_tables_check.cmake
// checks).
#define VORNAKEL_RULES_REGISTER 1

#include "domain/session/payload_rules.hpp"
#include "domain/admission/member_settings.hpp"
#include "domain/admission/world_commands.hpp"
#include "domain/automation/manual_automation.hpp"
#include "domain/automation/playback.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/characters/character_status.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/editing/lease_commands.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/participants/item_commands.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/scenes/activation.hpp"
#include "domain/scenes/audio_commands.hpp"
#include "domain/world/world_queries.hpp"

namespace vornakel::domain {

void link_declared_rules() {}

}  // namespace vornakel::domain
