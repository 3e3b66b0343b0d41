/*
 * Runs one gimmick action: execute_automation_action checks its values, looks its type up in
 * dispatch_table and calls that row's handler with an ActionContext. Handlers change the shared
 * session state directly and append the events they raise to the list that the context refers to,
 * which is returned only on success. State variables, scene activation, dice requests and item
 * reclaiming are handled here, while object, timeline and playback types go to handlers declared
 * elsewhere. For some types the soundproof audience is checked after the handler, because that
 * check reads the state the handler left.
 */
#include "domain/automation/actions.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "domain/world/session_objects.hpp"
#include "domain/automation/object_actions.hpp"
#include "domain/automation/playback_actions.hpp"
#include "domain/automation/scene_transitions.hpp"
#include "domain/automation/timeline_actions.hpp"
#include "domain/chat/chat_commands.hpp"
#include "domain/materials/asset_use.hpp"
#include "domain/participants/item_commands.hpp"
#include "domain/scenes/scene_runtime.hpp"
#include "domain/session/counters.hpp"
#include "domain/automation/external_events.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_object_builder.hpp"
#include "support/json_text.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// Both lengths are in bytes, not characters, and the value is measured as compact JSON text, so a
// string's quotes and escapes count too.
constexpr std::size_t max_variable_key_bytes = 128;
constexpr std::size_t max_variable_value_bytes = 8192;
constexpr std::size_t max_variables_per_scope = 1024;

DomainError unsupported(std::string_view type) {
  return domain_error("UNSUPPORTED_ACTION", "未対応Action: " + std::string(type));
}

// --- state.set / state.increment

DomainResult<void> set_state_variable(const ActionContext& c, std::string_view type, const Json& action) {
  // Serves both "state.set" and "state.increment". All refusals except the last one, for a session
  // scope that cannot be written, come before the first write, so a refused action normally leaves
  // the variables as they were.
  const std::string scope = *TRY(require_string_field(action, "scope"));
  const std::string key = *TRY(require_string_field(action, "key"));
  if (scope != "scene" && scope != "session")
    return std::unexpected(domain_error("INVALID_SCOPE", "不正な状態スコープです"));
  const Json& given = member_or_null(action, "value");
  if (key.size() > max_variable_key_bytes || support::to_compact_json(given).size() > max_variable_value_bytes)
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "変数の名前または値が長すぎます"));

  const Json& stored = scope == "scene" ? scene_variables(c.state, c.action_scene)
                                        : member_or_null(member_or_null(c.state, "variables"), "session");
  // Copied rather than referenced, because the event below reports the old value after the write
  // has replaced it.
  Json previous = member_or_null(stored, key);
  Json value;
  if (type == "state.set") {
    // Null, arrays and objects are refused, so a variable set here is always a single plain value.
    if (!given.is_boolean() && !given.is_number() && !given.is_string())
      return std::unexpected(domain_error("INVALID_VALUE", "実行変数は真偽値・文字列・数値です"));
    value = given;
  } else {
    const std::optional<double> step = support::json_number(given);
    if (!step) return std::unexpected(domain_error("INVALID_VALUE", "加算値が不正です"));
    // A variable that is missing or does not read as a number counts as 0: adding 2.5 to a missing
    // key stores 2.5. The sum is a double even when both numbers are whole.
    const double sum = support::json_number(previous).value_or(0.0) + *step;
    // Two finite numbers can still add up to infinity, as 1e308 + 1e308 does, and JSON has no way
    // to write that.
    if (!std::isfinite(sum))
      return std::unexpected(domain_error("INVALID_VALUE", "計算結果が数値範囲を超えています"));
    value = sum;
  }
  // An unchanged value ends here without a write or an event, so setting a variable to what it
  // already holds triggers nothing.
  if (support::json_equal(value, previous)) return {};

  // The limit stops new names only: with 1024 variables stored, an existing one can still be
  // changed.
  if (stored.is_object() && stored.size() >= max_variables_per_scope && !stored.contains(key))
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "実行変数の上限です"));
  // Only the variable set is written (a scope that is no map is made one).
  if (scope == "scene") {
    // The value is copied into the state here, since the event below takes the original by move.
    scene_variables_for_write(c.state, c.action_scene, key)[key] = value;
  } else {
    Json* all = variables_for_write(c.state, "session", key);
    if (all == nullptr) return std::unexpected(domain_error("INVALID_STATE", "セッションの状態が不正です"));
    (*all)[key] = value;
  }
  using support::JsonObjectBuilder;
  c.events.push_back(JsonObjectBuilder()
                         .add("type", "state.changed")
                         .add("payload", JsonObjectBuilder()
                                             .add("scope", scope)
                                             .add("key", key)
                                             .add("previous", std::move(previous))
                                             .add("value", std::move(value))
                                             .take())
                         .take());
  return {};
}

// --- scene.activate

DomainResult<void> activate_scene_action(const ActionContext& c, std::string_view, const Json& action) {
  // Comes first, so that a participant who is not a GM is refused before the state is touched.
  TRY(require_gm(c.participant));
  // The action holds the payload's keys beside the run's own: leaving the audio off is the run's
  // word (its "_skip_audio"), which the payload's reading does not know.
  const PayloadReading<protocol::SceneActivate> payload = read_payload<protocol::SceneActivate>(action);
  const SceneActivationRequest request{payload, member_is_true(action, "_skip_audio")};
  const Json result = TRY(apply_scene_activation(c.state, request, c.now));
  // Without a true "scene_entry" the activation still succeeds, but no entry is run and no event
  // is raised.
  if (!member_is_true(result, "scene_entry")) return {};
  TRY(c.runner.run_scene_entry(c.state, c.participant, request, c.now,
                               member_is_true(action, "_secret_release_authorized")));
  // Appended after the entry has succeeded, so a failed entry raises no scene event.
  c.events.push_back(build_scene_activated_event(request));
  return {};
}

// --- dice.request

// What the chat subsystem reports while it runs the request: raised events go to the action's
// list; a scene change is a transition of the participant's own.
DomainResult<Json> report_dice_output(const ActionContext& c, Json& state, const ChatAutomationStep& output) {
  // An event needs no answer, so a null Json goes back; a scene step returns the result of its
  // transition instead.
  if (const Json* event = std::get_if<Json>(&output)) {
    c.events.push_back(*event);
    return Json();
  }
  // The scene id is wrapped as a payload so that it passes through the same reading as an
  // activation sent by a client command.
  const Json sent{{"scene_id", std::get<SceneActivationStep>(output).scene_id}};
  const PayloadReading<protocol::SceneActivate> payload = read_payload<protocol::SceneActivate>(sent);
  const SceneActivationRequest request{payload};
  Json result = TRY(transition_scene(state, c.participant, request, c.now));
  if (member_is_true(result, "scene_entry")) {
    // Authorisation comes from the participant's own "gm" role here, whereas activate_scene_action
    // takes it from the action's "_secret_release_authorized" key.
    TRY(c.runner.run_scene_entry(state, c.participant, request, c.now, member_equals_text(c.participant, "role", "gm")));
    c.events.push_back(build_scene_activated_event(request));
  }
  return result;
}

// Hands the action to the chat subsystem as an ordinary dice command. The sink passes each output
// back while the state is being worked on, and it uses the state it is given rather than the
// context's.
DomainResult<void> request_dice(const ActionContext& c, std::string_view, const Json& action) {
  auto record = protocol::read_command_payload(protocol::CommandType::dice_request, action,
                                               protocol::codec::TreeMode::buffered);
  if (!record) return std::unexpected(domain_error("INVALID_COMMAND", "チャット操作の形式が不正です。"));
  const protocol::Command command{protocol::CommandType::dice_request, std::move(*record)};
  const ChatHook sink = [&c](Json& state, const ChatAutomationStep& output) {
    return report_dice_output(c, state, output);
  };
  TRY(handle_chat_command(c.state, c.participant, command, new_prefixed_id("automation_dice"), c.now, sink,
                          support::OsRandomSource::instance()));
  return {};
}

// --- item.reclaim

DomainResult<void> reclaim_item(const ActionContext& c, std::string_view, const Json& action) {
  const std::string object_id = *TRY(require_string_field(action, "target_object_id"));
  // A gimmick may reclaim any object: one that is no item is reported, not refused.
  TRY(reclaim_item_command(c.state, c.participant, object_id, c.now, false, ReclaimCaller::automation,
                           support::OsRandomSource::instance()));
  return {};
}

using Handler = DomainResult<void> (*)(const ActionContext&, std::string_view, const Json&);

// One action type with its handler. A true `soundproof_check` makes the soundproof audience be
// checked once the handler has succeeded.
struct Row {
  std::string_view type;
  Handler handler;
  bool soundproof_check = false;
};

// The count must match the rows: with fewer rows than 27, the array would end in entries whose
// handler is null. Several types share one handler, which tells them apart by the type it is
// passed.
constexpr std::array<Row, 27> dispatch_table{{
    {"object.set_transform", execute_object_action},
    {"object.animate_transform", execute_object_action},
    {"object.set_visible", execute_object_action, true},
    {"object.set_physics", execute_object_action},
    {"object.set_material", execute_object_action},
    {"object.set_collision", execute_object_action},
    {"object.spawn", execute_object_action, true},
    {"object.despawn", execute_object_action},
    {"object.attach", execute_object_action, true},
    {"object.detach", execute_object_action, true},
    {"player.teleport", execute_object_action},
    {"state.set", set_state_variable},
    {"state.increment", set_state_variable},
    {"scene.activate", activate_scene_action, true},
    {"timeline.start", execute_timeline_action},
    {"timeline.stop", execute_timeline_action},
    {"dice.request", request_dice},
    {"item.reclaim", reclaim_item},
    {"audio.play", execute_playback_action},
    {"audio.stop", execute_playback_action},
    {"audio.set_volume", execute_playback_action},
    {"effect.play", execute_playback_action},
    {"effect.stop", execute_playback_action},
    {"animation.play", execute_playback_action},
    {"animation.stop", execute_playback_action},
    {"presentation.show", execute_playback_action},
    {"presentation.hide", execute_playback_action},
}};

const Row* find_row(std::string_view type) {
  for (const Row& row : dispatch_table)
    if (row.type == type) return &row;
  return nullptr;
}

// Checks that need no handler, run before anything is changed. "effect.play" passes through two of
// them, the presentation values and then its asset. For object actions all three id keys are
// looked at, so an "object.attach" with a free target is still refused when its "parent_id" names
// an item. "item.reclaim" lacks the "object." prefix and is not held to this rule.
DomainResult<void> check_action_values(const Json& state, std::string_view type, const Json& action) {
  if (type == "animation.play" || type == "effect.play")
    if (auto valid = validation::validate_presentation_values(action); !valid)
      return std::unexpected(domain_error("INVALID_PRESENTATION", valid.error()));
  if (type == "effect.play")
    if (const std::string* asset = string_member(action, "asset_id")) TRY(check_effect_asset(state, *asset));
  if (type.starts_with("object."))
    for (const char* key : {"target_object_id", "template_object_id", "parent_id"})
      if (const std::string* id = string_member(action, key); id != nullptr && object_is_item(state, *id))
        return std::unexpected(domain_error("FORBIDDEN", "収納中のアイテムです。先に取り出してください"));
  return {};
}

SceneId target_scene_id(const Json& action, const SceneId& action_scene) {
  if (const std::string* scene = string_member(action, "scene_id")) return *scene;
  if (member_is_true(action, "_manual_scene_scope")) return action_scene;
  return std::nullopt;
}

}  // namespace

DomainResult<ActionEvents> execute_automation_action(Json& state, const Json& participant, const Json& action,
                                                     std::int64_t now, SceneEntryRunner& runner) {
  const std::string type = *TRY(require_string_field(action, "type"));
  TRY(check_action_values(state, type, action));
  ActionEvents events;
  // The action scene has to be settled first, since the target scene may fall back to it, and both
  // are moved into the context below.
  SceneId scene = action_scene_id(state, participant, action);
  SceneId target = target_scene_id(action, scene);
  // Skipped audio counts as success with no events. The test stands before the table lookup, so
  // under "_skip_audio" even an unknown type beginning with "audio." succeeds.
  if (member_is_true(action, "_skip_audio") && type.starts_with("audio.")) return events;
  const Row* row = find_row(type);
  if (row == nullptr) return std::unexpected(unsupported(type));
  const ActionContext context{state, participant, now, runner, std::move(scene), std::move(target), events};
  // A failure returns at once and drops the events gathered so far, though changes already made to
  // the state remain.
  TRY(row->handler(context, type, action));
  if (row->soundproof_check) TRY(check_soundproof_audience(state));
  return events;
}

}  // namespace vornakel::domain
