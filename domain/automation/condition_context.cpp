#include "domain/automation/condition_context.hpp"

#include "domain/projection/session_view.hpp"
#include "domain/scenes/scene_runtime.hpp"
#include "domain/automation/automation_selections.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

Json scene_text(const SceneId& scene) { return scene ? Json(*scene) : Json(); }

// For each character the viewer's projection lists: the ids of the stored participants whose
// identity owns it, in participant id order (removed and banned ones too).
Json character_owners(const Json& state, const Json& projected_characters) {
  Json owners = Json::object();
  if (!projected_characters.is_object()) return owners;
  const Json& participants = member_or_null(state, "participants");
  for (const auto& [character_id, projected] : projected_characters.items()) {
    (void)projected;
    const Json& owner = member_or_null(member_or_null(member_or_null(state, "characters"), character_id), "owner");
    Json ids = Json::array();
    for (Json& id : collect_automation_participant_refs(participants, owner)) ids.push_back(std::move(id));
    owners[character_id] = std::move(ids);
  }
  return owners;
}

}  // namespace

DomainResult<Json> build_automation_condition_context(const Json& state, const Json& actor, const SceneId& scene,
                                                      support::RandomSource& random) {
  Json copy = state;
  const std::string reader_id = "script_reader_" + support::uuid_hex(support::new_uuid_v4(random));
  const std::string reader_identity = "script_identity_" + support::uuid_hex(support::new_uuid_v4(random));
  Json& participants = copy["participants"];
  if (!participants.is_object()) participants = Json::object();
  participants[reader_id] = Json{{"id", reader_id},
                                 {"identity_id", reader_identity},
                                 {"role", "spectator"},
                                 {"capabilities", Json::array()},
                                 {"display_name", "script"},
                                 {"scene_id", scene_text(scene)}};
  copy["active_scene_id"] = scene_text(scene);
  Json& variables = copy["variables"];
  if (!variables.is_object()) variables = Json::object();
  variables["scene"] = scene_variables(state, scene);

  const Json view = TRY(project_session_for_participant(copy, reader_identity));
  const Json& characters = member_or_null(view, "characters");
  copy["condition_context"] =
      Json{{"actor_id", actor.is_object() ? member_or_null(actor, "id") : Json()},
           {"owners", character_owners(state, characters)}};
  copy["participants"] = member_or_null(view, "participants");
  Json& document = copy["document"];
  if (!document.is_object()) document = Json::object();
  document["objects"] = member_or_null(view, "objects");
  copy["characters"] = characters;
  copy["personal_notes"] = Json::object();
  copy["messages"] = Json::array();
  return copy;
}

Result<Json, std::string> DomainConditionContextSource::provide_condition_context() {
  const auto started = std::chrono::steady_clock::now();
  auto built = build_automation_condition_context(state_, actor_, scene_);
  diagnostics_.context_count += 1;
  diagnostics_.context_ms += round_automation_ms(elapsed_automation_ms(started));
  if (built) return std::move(*built);
  error_slot_ = built.error();
  return std::unexpected(built.error().message);
}

}  // namespace vornakel::domain
