#include "domain/automation/condition_context.hpp"

#include <optional>
#include <string>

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

// The reader, the run's scene and its variables stand in the state while it is projected for the
// reader, and go again with this: the state is read where it stands, not copied.
class SpectatorStandIn {
 public:
  SpectatorStandIn(Json& state, const std::string& reader_id, Json reader, const SceneId& scene, Json scene_variables)
      : state_(state), reader_id_(reader_id) {
    if (!member_or_null(state, "participants").is_object()) participants_ = Replaced{take(state, "participants")};
    Json& participants = state["participants"];
    if (participants_) participants = Json::object();
    participants[reader_id] = std::move(reader);
    active_scene_ = take(state, "active_scene_id");
    state["active_scene_id"] = scene_text(scene);
    if (!member_or_null(state, "variables").is_object()) variables_ = Replaced{take(state, "variables")};
    Json& variables = state["variables"];
    if (variables_)
      variables = Json::object();
    else
      scene_variables_ = take(variables, "scene");
    variables["scene"] = std::move(scene_variables);
  }
  SpectatorStandIn(const SpectatorStandIn&) = delete;
  SpectatorStandIn& operator=(const SpectatorStandIn&) = delete;
  ~SpectatorStandIn() {
    if (variables_)
      put(state_, "variables", std::move(variables_->found));
    else
      put(state_["variables"], "scene", std::move(scene_variables_));
    put(state_, "active_scene_id", std::move(active_scene_));
    if (participants_)
      put(state_, "participants", std::move(participants_->found));
    else
      state_["participants"].erase(reader_id_);
  }

 private:
  // A member that was no map, replaced whole: as found (none when it was not there).
  struct Replaced {
    std::optional<Json> found;
  };
  // object[key], taken out (none when it was not there).
  static std::optional<Json> take(Json& object, const char* key) {
    Json* found = support::json_member(object, key);
    if (found == nullptr) return std::nullopt;
    return std::move(*found);
  }
  static void put(Json& object, const char* key, std::optional<Json> value) {
    if (value)
      object[key] = std::move(*value);
    else
      object.erase(key);
  }

  Json& state_;
  const std::string& reader_id_;
  std::optional<Replaced> participants_;
  std::optional<Replaced> variables_;
  std::optional<Json> active_scene_;
  std::optional<Json> scene_variables_;
};

}  // namespace

Json automation_condition_variables(const Json& state, const SceneId& scene) {
  Json variables = member_or_null(state, "variables");
  if (!variables.is_object()) variables = Json::object();
  variables["scene"] = scene_variables(state, scene);
  return variables;
}

DomainResult<Json> build_automation_condition_context(Json& state, const Json& actor, const SceneId& scene,
                                                      support::RandomSource& random) {
  const std::string reader_id = "script_reader_" + support::uuid_hex(support::new_uuid_v4(random));
  const std::string reader_identity = "script_identity_" + support::uuid_hex(support::new_uuid_v4(random));
  Json reader{{"id", reader_id},
              {"identity_id", reader_identity},
              {"role", "spectator"},
              {"capabilities", Json::array()},
              {"display_name", "script"},
              {"scene_id", scene_text(scene)}};
  Json variables = automation_condition_variables(state, scene);

  // Of the spectator's view the context keeps the characters, the objects and the participants
  // alone: its chat page and its asset list are left out.
  const ViewParts parts{.asset_list = false, .automation_logs = false, .messages = false};
  Json view;
  if (state.is_object()) {
    SpectatorStandIn stand_in(state, reader_id, std::move(reader), scene, variables["scene"]);
    view = TRY(project_session_for_participant(state, reader_identity, parts));
  } else {
    Json copy = Json::object();
    copy["participants"][reader_id] = std::move(reader);
    copy["active_scene_id"] = scene_text(scene);
    copy["variables"] = variables;
    view = TRY(project_session_for_participant(copy, reader_identity, parts));
  }
  // What conditions and world scripts read: the spectator's participants, objects and characters,
  // the variables, who acted and who owns each character; no chat and no notes.
  Json& characters = view["characters"];
  Json context = Json::object();
  context["active_scene_id"] = scene_text(scene);
  context["condition_context"] =
      Json{{"actor_id", actor.is_object() ? member_or_null(actor, "id") : Json()},
           {"owners", character_owners(state, characters)}};
  context["characters"] = std::move(characters);
  context["document"] = Json{{"objects", std::move(view["objects"])}};
  context["messages"] = Json::array();
  context["participants"] = std::move(view["participants"]);
  context["personal_notes"] = Json::object();
  context["variables"] = std::move(variables);
  return context;
}

Result<Json, std::string> DomainConditionContextSource::provide_condition_context() {
  take_condition_context();
  return read_condition_context();
}

void DomainConditionContextSource::take_condition_context() { diagnostics_.context_count += 1; }

std::optional<Json> DomainConditionContextSource::read_condition_variables() {
  const auto started = std::chrono::steady_clock::now();
  Json variables = automation_condition_variables(state_, scene_);
  diagnostics_.context_ms += round_automation_ms(elapsed_automation_ms(started));
  return variables;
}

Result<Json, std::string> DomainConditionContextSource::read_condition_context() {
  const auto started = std::chrono::steady_clock::now();
  auto built = build_automation_condition_context(state_, actor_, scene_);
  diagnostics_.context_ms += round_automation_ms(elapsed_automation_ms(started));
  if (built) return std::move(*built);
  error_slot_ = built.error();
  return std::unexpected(built.error().message);
}

}  // namespace vornakel::domain
