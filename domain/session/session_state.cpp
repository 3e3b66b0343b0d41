#include "domain/session/session_state.hpp"

#include "automation/lua_sandbox.hpp"
#include "domain/authoring/session_objects.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/participants/joining.hpp"
#include "domain/session/edited_document_check.hpp"
#include "domain/session/state_access.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::domain {

Json session_state_from_draft(std::string_view session_id, std::string_view world_id,
                              std::string_view world_version_id, std::string_view owner_identity_id,
                              std::string_view name, const Json& document, support::RandomSource& random) {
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

  const std::string owner_id = upsert_participant_record(
      state, InitialParticipant{"gm", std::string(owner_identity_id)}, "GM", random);
  init_handout_sharing(state);

  const Json& templates = member_or_null(document, "character_templates");
  if (templates.is_object()) {
    for (const auto& [key, value] : templates.items()) {
      // A template that is neither an object nor null has nowhere to hold "id" and "owner".
      if (!value.is_object() && !value.is_null()) continue;
      Json character = value.is_object() ? value : Json::object();
      character["id"] = key;
      character["owner"] = owner_identity_id;
      state["characters"][key] = std::move(character);
    }
  }
  init_session_scenes(state, document);
  migrate_character_acl_entries(state);
  refresh_voice_state(state);
  state["participants"][owner_id]["scene_id"] = state["active_scene_id"];
  return state;
}

DomainResult<void> validate_document_with_lua(const Json& document, validation::TypedReading typed) {
  if (auto rules = validation::validate_world_document(document, typed); !rules)
    return std::unexpected(domain_error_with_code("invalid_document", rules.error()));
  // The scripts in key order; the document rules have refused a "lua_scripts" that is no object.
  for (const Json& script : member_or_null(document, "lua_scripts")) {
    const std::string* source = string_member(script, "source");
    if (auto checked = automation::compile_check_lua_source(source ? *source : std::string()); !checked)
      return std::unexpected(domain_error_with_code("invalid_lua", checked.error()));
  }
  return {};
}

DomainResult<void> validate_document_after_edit(const Json& document, const validation::DocumentEdit& edit) {
  if (validation::passes_after_edit(document, edit)) {
    const Json& scripts = member_or_null(document, "lua_scripts");
    bool compiled = true;
    for (const std::string& id : edit.lua_scripts) {
      const Json* script = support::json_member(scripts, id);
      if (script == nullptr) continue;
      const std::string* source = string_member(*script, "source");
      compiled = compiled && automation::compile_check_lua_source(source ? *source : std::string()).has_value();
    }
    if (compiled) return {};
  }
  return validate_document_with_lua(document);
}

bool reset_restored_session_status(Json& state) {
  if (!state.is_object()) return false;
  const bool had_checkpoints = state.erase("checkpoints") > 0;
  if (member_is_true(state, "preview_only")) return had_checkpoints;
  if (member_equals_text(state, "status", "archived") || member_equals_text(state, "status", "closed")) {
    state["status"] = "paused";
    return true;
  }
  return had_checkpoints;
}

}  // namespace vornakel::domain
