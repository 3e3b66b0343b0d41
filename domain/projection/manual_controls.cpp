#include "domain/projection/manual_controls.hpp"

#include "domain/participants/audiences.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

std::optional<ManualControl> manual_control_visible(const Json& state, const Json& automation, const Json& participant,
                                                    std::string_view automation_id) {
  if (!member_equals_text(participant, "role", "gm")) return std::nullopt;
  if (!member_equals_text(member_or_null(automation, "trigger"), "type", "manual.triggered")) return std::nullopt;
  if (!resource_visible_to_participant(state, "automation", automation, participant)) return std::nullopt;
  const std::string* scene_id = string_member(automation, "scene_id");
  if (scene_id == nullptr) return std::nullopt;
  const Json& preset = member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene_id);
  if (!preset.is_object() || !resource_visible_to_participant(state, "scene", preset, participant))
    return std::nullopt;
  return ManualControl{std::string(automation_id), *scene_id};
}

bool manual_control_by_id(const Json& state, const Json& automation, const Json& participant) {
  const std::string* id = string_member(automation, "id");
  return manual_control_visible(state, automation, participant, id != nullptr ? *id : std::string()).has_value();
}

namespace {

// What one control of the list shows, read from its gimmick.
struct ControlFields {
  bool confirm_before_run = false;
  bool enabled = true;
  double order = 0.0;
  std::uint64_t revision = 0;
  std::string scene_id;
  const std::string* title = nullptr;
};

// Calls `visit` with the key and fields of each control the participant is shown, in key order.
template <class Visit>
void for_each_manual_control(const Json& state, const Json& participant, const Visit& visit) {
  const Json& automations = member_or_null(member_or_null(state, "document"), "automations");
  if (!automations.is_object()) return;
  const Json& revisions = member_or_null(state, "entity_revisions");
  for (const auto& [key, automation] : automations.items()) {
    const std::string* own_id = string_member(automation, "id");
    auto visible = manual_control_visible(state, automation, participant, own_id != nullptr ? *own_id : std::string());
    if (!visible) continue;
    ControlFields fields;
    fields.title = string_member(automation, "title");
    if (fields.title == nullptr) fields.title = string_member(automation, "name");
    if (fields.title == nullptr) fields.title = &key;
    fields.confirm_before_run = support::json_bool(member_or_null(automation, "confirm_before_run")).value_or(false);
    fields.enabled = support::json_bool(member_or_null(automation, "enabled")).value_or(true);
    fields.order = support::json_number(member_or_null(automation, "order")).value_or(0.0);
    fields.revision = read_counter(member_or_null(revisions, "automation:" + key));
    fields.scene_id = std::move(visible->scene_id);
    visit(key, fields);
  }
}

}  // namespace

Json project_manual_controls(const Json& state, const Json& participant) {
  Json controls = Json::object();
  for_each_manual_control(state, participant, [&](const std::string& key, ControlFields& fields) {
    // Members in key order, each put at the end.
    controls[key] = support::JsonObjectBuilder()
                        .add("confirm_before_run", fields.confirm_before_run)
                        .add("enabled", fields.enabled)
                        .add("id", key)
                        .add("order", fields.order)
                        .add("revision", fields.revision)
                        .add("scene_id", std::move(fields.scene_id))
                        .add("title", *fields.title)
                        .take();
  });
  return controls;
}

void append_manual_controls_text(std::string& out, const Json& state, const Json& participant) {
  char separator = '{';
  const auto put = [&](std::string_view key) {
    out.push_back(separator);
    separator = ',';
    support::append_json_string(out, key);
    out.push_back(':');
  };
  for_each_manual_control(state, participant, [&](const std::string& key, const ControlFields& fields) {
    put(key);
    separator = '{';
    put("confirm_before_run");
    out.append(fields.confirm_before_run ? "true" : "false");
    put("enabled");
    out.append(fields.enabled ? "true" : "false");
    put("id");
    support::append_json_string(out, key);
    put("order");
    support::append_json_scalar(out, Json(fields.order));
    put("revision");
    support::append_json_scalar(out, Json(fields.revision));
    put("scene_id");
    support::append_json_string(out, fields.scene_id);
    put("title");
    support::append_json_string(out, *fields.title);
    out.push_back('}');
  });
  if (separator == '{') out.push_back('{');
  out.push_back('}');
}

}  // namespace vornakel::domain
