/*
 * Builds the JSON state of a new session from a world document. Plain starting values are laid
 * down first; the owner's participant, the handout sharing, the characters and the scenes are then
 * added by steps that work on those values. The order matters, because the owner's scene_id can be
 * copied only after the scenes have been set up.
 */
#include "domain/lifecycle/session_start.hpp"

#include "domain/characters/character_privacy.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/participants/joining.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

Json session_state_from_draft(std::string_view session_id, std::string_view world_id,
                              std::string_view world_version_id, std::string_view owner_identity_id,
                              std::string_view name, const Json& document, support::RandomSource& random) {
  // Typed as uint64 so that the counters start as unsigned JSON numbers, not signed ones.
  const std::uint64_t zero = 0;
  const Json empty = Json::object();
  Json state = Json::object();
  state["id"] = session_id;
  state["world_id"] = world_id;
  state["world_version_id"] = world_version_id;
  state["owner"] = owner_identity_id;
  state["name"] = name;
  state["status"] = "open";
  state["state_epoch"] = std::uint64_t{1};
  state["authoring_revision"] = zero;
  state["state_revision"] = zero;
  // Two separate copies: a later edit of "document" leaves "base_document" as it was.
  state["document"] = document;
  state["base_document"] = document;
  state["participants"] = empty;
  state["characters"] = empty;
  state["messages"] = Json::array();
  state["channels"] = Json{{"main", Json{{"archived", false},
                                         {"audience", Json{{"scope", "all"}}},
                                         {"id", "main"},
                                         {"name", "メイン"}}}};
  state["handouts"] = member_or_null(document, "handouts");
  state["items"] = empty;
  state["active_scene_id"] = nullptr;
  state["audio"] = empty;
  state["operations"] = empty;
  state["leases"] = empty;
  state["lease_generation"] = zero;
  state["entity_revisions"] = empty;
  state["history"] = Json::array();
  state["redo"] = empty;
  state["audit"] = Json::array();
  for (const char* key : {"dice_jobs", "runtime_objects", "runtime_spawned", "scene_states", "timers", "animations",
                          "effects", "presentations"})
    state[key] = empty;
  state["variables"] = Json{{"scene", empty}, {"session", empty}};
  for (const char* key : {"resource_acl", "character_acl", "personal_notes", "voice_channels", "timelines",
                          "timeline_receipts", "preferences"})
    state[key] = empty;
  state["settings"] = Json{{"dice_system", "DiceBot"}, {"show_nameplates", true}, {"voice_mode", "off"}};
  state["game_clock"] = Json{{"elapsed_ms", zero}, {"resumed_at", nullptr}};
  state["outbox"] = Json::array();

  // Gives the key of the new participant record, needed again for its scene_id below.
  const std::string owner_id = upsert_participant_record(
      state, InitialParticipant{"gm", std::string(owner_identity_id)}, "GM", random);
  init_handout_sharing(state);

  const Json& templates = member_or_null(document, "character_templates");
  if (templates.is_object()) {
    for (const auto& [key, value] : templates.items()) {
      // A template that is neither an object nor null has nowhere to hold "id" and "owner".
      if (!value.is_object() && !value.is_null()) continue;
      // A null template still gives a character. The map key overrides the template's own id: key
      // "a1" with {"id": "x", "name": "Kay"} becomes a character with id "a1", name "Kay" and the
      // session owner as owner.
      Json character = value.is_object() ? value : Json::object();
      character["id"] = key;
      character["owner"] = owner_identity_id;
      state["characters"][key] = std::move(character);
    }
  }
  init_session_scenes(state, document);
  migrate_character_acl_entries(state);
  refresh_voice_state(state);
  // active_scene_id is null until init_session_scenes has run, so copying it earlier would leave
  // the owner without a scene.
  state["participants"][owner_id]["scene_id"] = state["active_scene_id"];
  return state;
}

}  // namespace vornakel::domain
