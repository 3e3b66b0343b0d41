#pragma once
// The characters one participant is shown: hidden characters left out, private names and values
// replaced by "?", the secret profile for privileged viewers only, and the HUD summary.
#include <optional>
#include <span>
#include <vector>

#include "domain/characters/character_privacy.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

class ParticipantIdsByIdentity;

// Fills the view's "characters" and "character_hud" objects.
void project_characters(const Json& state, const Json& viewer, Json& view);
// One character's entries in those: its HUD entry (none unless listed) and its own (none when
// the viewer may not see it).
struct CharacterViewEntries {
  std::optional<Json> hud;
  std::optional<Json> character;
};
// `owners`, when given, is the index of the participants of `state` the owner is looked up in.
CharacterViewEntries project_character_entries(const Json& state, const Json& viewer, const Json& character,
                                               const ParticipantIdsByIdentity* owners = nullptr);
// Whether the character's entries read the participant records of one of `owners` (participant
// ids and identities): its owner is one of them, or names by participant id a record whose
// identity is. Of the participants' records the entries read only those (whom the owner is and
// which active record holds that identity) and the viewer's.
bool character_reads_owner(const Json& state, const Json& character, std::span<const Json> owners);
// Nothing when the viewer may not see the character.
std::optional<Json> project_character(const Json& state, const Json& record, const Json& viewer,
                                      const CharacterViewerAccess& access,
                                      const ParticipantIdsByIdentity* owners = nullptr);
std::optional<Json> project_character_for_viewer(const Json& state, const Json& character, const Json& viewer);
// The statuses the HUD shows, in HUD order.
std::vector<Json> hud_statuses(const Json& character);
Json project_hud_status(const Json& status, const CharacterViewerAccess& access);
// The HUD statuses of a character other than its sort status, as the viewer sees them.
std::vector<Json> collect_projected_status_fields(const Json& character, const CharacterViewerAccess& access);

}  // namespace vornakel::domain
