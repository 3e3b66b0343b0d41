#pragma once
// A character's avatar in the world and the participant who takes it over: the body pose, the
// avatar placement, possession and the teleports they start.
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/character_payloads.hpp"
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


// character.release; character.avatar.stow and character.possess (the context's type);
// character.avatar.place.
DomainResult<Json> release_character(const CommandContext& context,
                                     const PayloadReading<protocol::CharacterRelease>& payload);
VORNAKEL_COMMAND_HANDLER(character_release, release_character)
DomainResult<Json> run_character_body_command(const CommandContext& context,
                                              const PayloadReading<protocol::CharacterBodyCommand>& payload);
VORNAKEL_COMMAND_HANDLER(character_possess, run_character_body_command)
VORNAKEL_COMMAND_HANDLER(character_avatar_stow, run_character_body_command)
DomainResult<Json> place_character_avatar(const CommandContext& context,
                                          const PayloadReading<protocol::CharacterAvatarPlace>& payload);
VORNAKEL_COMMAND_HANDLER(character_avatar_place, place_character_avatar)

}  // namespace vornakel::domain
