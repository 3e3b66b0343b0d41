#pragma once
// A character's avatar in the world and the participant who takes it over: the body pose, the
// avatar placement, possession and the teleports they start.
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

struct CharacterAvatarFacts {
  std::optional<std::string> placement_scene_id;
  bool exists = false;
  bool stowed = false;
  bool has_avatar = false;
  bool placed = false;
  bool usable() const { return exists && has_avatar && placed && !stowed; }
};

// Three finite numbers, each below 100000 in magnitude.
bool is_valid_position(const Json& value);
// Four finite numbers whose squared length is within 0.02 of 1.
bool is_valid_rotation(const Json& value);
Json identity_rotation();
// A position, and a rotation that is absent, null or valid.
bool is_valid_body_pose(const Json& body);
CharacterAvatarFacts character_avatar_facts(const Json& character);
std::optional<std::string> find_character_possessor(const Json& state, std::string_view character_id);
// {"character_id"} when the participant possesses a character usable as an avatar, else null; the
// same for every viewer, since a usable character is never stowed.
Json character_avatar_placement_view(const Json& state, const Json& participant);
// A participant who leaves a scene or the session no longer receives performance cues.
void remove_performance_cue_recipient(Json& state, std::string_view participant_id);
void start_participant_teleport(Json& state, std::string_view participant_id, const Json& scene, const Json& position,
                                const Json& rotation, std::string_view reason, support::RandomSource& random);
// Leaves a possessed character's avatar where its possessor's body stands.
void sync_possessed_avatar_placement(Json& state, std::string_view participant_id);
void release_participant_leases(Json& state, std::string_view participant_id);
// True when the stored pose changed; ignored while a teleport is pending.
bool move_participant_body(Json& state, std::string_view participant_id, const Json& body);

// Ends the participant's possession and sends its body back; false when it had none.
bool release_possession_and_return(Json& state, std::string_view participant_id, support::RandomSource& random);

// What the possession and placement rules read: the body pose, and a placement's position and
// rotation, are judged and stored as sent (a null one is refused, not read as absent); release
// names no character.
struct CharacterAvatarRead {
  Json body;
  std::string character_id;
  Json rotation;
  Json position;
};
VORNAKEL_RECORD(CharacterAvatarRead, ignore_unknown_keys, VORNAKEL_FIELD(body, defaulted),
                VORNAKEL_FIELD(character_id, defaulted), VORNAKEL_FIELD(rotation, defaulted),
                VORNAKEL_FIELD(position, defaulted))
VORNAKEL_PAYLOAD_RULES(CharacterAvatarRead, field_rule("body").null_is_value(), field_rule("character_id").required_text(),
                       field_rule("rotation").null_is_value(), field_rule("position").null_is_value())

// character.avatar.place, character.avatar.stow, character.possess and character.release.
DomainResult<Json> run_character_avatar_command(Json& state, const Json& actor, std::string_view type,
                                                const PayloadReading<CharacterAvatarRead>& payload,
                                                support::RandomSource& random);

}  // namespace vornakel::domain
