/*
 * Picks the manually triggered automations that a game master may see and gives them as single
 * answers, as a JSON object or straight as compact text. One check, visible_control_scene, decides
 * for every path, but it leaves the role to its callers, which test for "gm" first. Both list
 * forms go through for_each_manual_control, where defaults and fallbacks are settled, so they
 * differ only in how they write the fields. A field added, renamed or moved must change in both
 * writers alike, or the text stops matching the tree.
 */
#include "domain/projection/manual_controls.hpp"

#include "domain/participants/audiences.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

namespace {

const Json& scene_presets_of(const Json& state) {
  return member_or_null(member_or_null(state, "document"), "scene_presets");
}

// The scene of a manual gimmick a game master may see, with its scene, among `presets` (the
// document's): none for another gimmick.
const std::string* visible_control_scene(const Json& state, const Json& presets, const Json& automation,
                                         const Json& participant) {
  if (!member_equals_text(member_or_null(automation, "trigger"), "type", "manual.triggered")) return nullptr;
  if (!resource_visible_to_participant(state, "automation", automation, participant)) return nullptr;
  const std::string* scene_id = string_member(automation, "scene_id");
  if (scene_id == nullptr) return nullptr;
  // The scene has to be among the presets too: an automation whose scene_id names no preset object
  // is not shown, whoever may see the automation itself.
  const Json& preset = member_or_null(presets, *scene_id);
  if (!preset.is_object() || !resource_visible_to_participant(state, "scene", preset, participant)) return nullptr;
  return scene_id;
}

}  // namespace

// The "enabled" member plays no part here, so a disabled control still comes back; a caller about
// to run it has to look at that itself. The id given is copied into the result without being
// compared with the automation's own.
std::optional<ManualControl> manual_control_visible(const Json& state, const Json& automation, const Json& participant,
                                                    std::string_view automation_id) {
  if (!member_equals_text(participant, "role", "gm")) return std::nullopt;
  const std::string* scene_id = visible_control_scene(state, scene_presets_of(state), automation, participant);
  if (scene_id == nullptr) return std::nullopt;
  return ManualControl{std::string(automation_id), *scene_id};
}

// The id only fills a result that is dropped at once, so an automation without one gets the same
// answer.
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
  // Null only until the loop fills them: both texts are set before each visit, so visitors
  // dereference them unchecked. They are borrowed for the length of the visit, not owned.
  const std::string* scene_id = nullptr;
  const std::string* title = nullptr;
};

// Calls `visit` with the key and fields of each control the participant is shown, in key order.
template <class Visit>
void for_each_manual_control(const Json& state, const Json& participant, const Visit& visit) {
  if (!member_equals_text(participant, "role", "gm")) return;
  const Json& automations = member_or_null(member_or_null(state, "document"), "automations");
  if (!automations.is_object()) return;
  const Json& revisions = member_or_null(state, "entity_revisions");
  const Json& presets = scene_presets_of(state);
  std::string revision_key;
  for (const auto& [key, automation] : automations.items()) {
    const std::string* scene_id = visible_control_scene(state, presets, automation, participant);
    if (scene_id == nullptr) continue;
    ControlFields fields;
    // The title falls back to the name, then to the key: an automation under "door" with neither
    // is titled "door".
    fields.title = string_member(automation, "title");
    if (fields.title == nullptr) fields.title = string_member(automation, "name");
    if (fields.title == nullptr) fields.title = &key;
    // These defaults stand in where no value of the wanted type can be read, so an automation that
    // says nothing is enabled, runs unconfirmed and has order 0.
    fields.confirm_before_run = support::json_bool(member_or_null(automation, "confirm_before_run")).value_or(false);
    fields.enabled = support::json_bool(member_or_null(automation, "enabled")).value_or(true);
    fields.order = support::json_number(member_or_null(automation, "order")).value_or(0.0);
    // Revisions are filed under the prefixed key, "automation:door" for "door"; the one string is
    // reused from turn to turn.
    revision_key.assign("automation:").append(key);
    fields.revision = read_counter(member_or_null(revisions, revision_key));
    fields.scene_id = scene_id;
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
                        .add("scene_id", *fields.scene_id)
                        .add("title", *fields.title)
                        .take();
  });
  return controls;
}

void append_manual_controls_text(std::string& out, const Json& state, const Json& participant) {
  // Doubles as the record of whether anything was written: it stays an opening brace until the
  // first control, then turns into a comma.
  char separator = '{';
  const auto put = [&](std::string_view key) {
    out.push_back(separator);
    separator = ',';
    support::append_json_string(out, key);
    out.push_back(':');
  };
  // The fields' keys need no escapes: each is written with its quotes, colon and the separator
  // before it.
  for_each_manual_control(state, participant, [&](const std::string& key, const ControlFields& fields) {
    put(key);
    // The literals fix the members in sorted order, confirm_before_run first and title last, as
    // the tree holds them.
    out.append(fields.confirm_before_run ? "{\"confirm_before_run\":true" : "{\"confirm_before_run\":false");
    out.append(fields.enabled ? ",\"enabled\":true,\"id\":" : ",\"enabled\":false,\"id\":");
    support::append_json_string(out, key);
    out.append(",\"order\":");
    // Wrapped as the same number type the tree gets, a double here and an unsigned integer for the
    // revision.
    support::append_json_scalar(out, Json(fields.order));
    out.append(",\"revision\":");
    support::append_json_scalar(out, Json(fields.revision));
    out.append(",\"scene_id\":");
    support::append_json_string(out, *fields.scene_id);
    out.append(",\"title\":");
    support::append_json_string(out, *fields.title);
    out.push_back('}');
  });
  // With no control visited the opening brace is still owed; written here, it makes the empty list
  // come out as {}.
  if (separator == '{') out.push_back('{');
  out.push_back('}');
}

}  // namespace vornakel::domain
