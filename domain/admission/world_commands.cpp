/*
 * Runs the session commands that act on the world: scene order, using, placing and dragging
 * objects, readiness, teleports, sound, presentations, effects and timelines. Handlers check the
 * sender and the payload, change the state they are given, and answer with a small JSON result or
 * a domain error. Placing and dragging also need a current grab lease held by the sender, while
 * using and placing tell the automations through events. Some refusals come after a first write,
 * so callers must discard the state of a refused command, as they do by running it on a working
 * copy.
 */
#include "domain/admission/world_commands.hpp"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/world/world_queries.hpp"
#include "domain/automation/automation_actions.hpp"
#include "domain/automation/actions.hpp"
#include "domain/automation/automation_execution.hpp"
#include "domain/automation/scene_entry_runners.hpp"
#include "domain/automation/timeline.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/items.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/scene_order.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/automation/playback.hpp"
#include "domain/session/counters.hpp"
#include "domain/leases/leases.hpp"
#include "domain/automation/playback_freeze.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// A limit on the length of the velocity vector, not on each axis; a faster throw is slowed to it
// and keeps its direction.
constexpr double max_throw_speed = 15.0;
constexpr double grab_speed_limit = 20.0;   // metres per second
constexpr double grab_allowance = 0.5;      // metres per move
// Milliseconds. Two moves that arrive in the same instant still get this much time, so the speed
// part of the allowance is never zero.
constexpr std::int64_t min_grab_elapsed = 16;

// Null stands both for no record and for one that is not an object, so callers need only the one
// test before they write members.
Json* participant_for_write(Json& state, const std::string& id) {
  Json* record = existing_entry_for_write(state, "participants", id);
  return record != nullptr && record->is_object() ? record : nullptr;
}

Json* runtime_object_for_write(Json& state, std::string_view object_id) {
  Json* runtime = entry_for_write(state, "runtime_objects", object_id);
  return runtime == nullptr ? nullptr : object_member_for_write(*runtime, object_id);
}

DomainError broken_state() { return domain_error("INVALID_STATE", "セッションの状態が不正です"); }

// Both conditions are needed: an object may be visible to the participant and yet belong to a
// scene they are not in.
bool within_reach(const Json& state, const Json& participant, std::string_view object_id, const Json& object) {
  return item_visible_to_participant(state, object_id, object, participant) &&
         object_is_present_in_scene(state, object_id, participant_scene_id(state, participant));
}

const Json& interaction_of(const Json& object) {
  return member_or_null(member_or_null(object, "components"), "interaction");
}

Json event_of(std::string_view type, std::string_view object_id, Json payload) {
  return Json{{"type", type}, {"object_id", object_id}, {"payload", std::move(payload)}};
}

// The answer is read from the state after the action has run, because `participant` may be a copy
// taken before it and would not show the new pending teleport.
DomainResult<Json> run_teleport_action(Json& state, const Json& participant, Json action, std::int64_t now) {
  GameSceneEntryRunner runner;
  TRY(execute_automation_action(state, participant, action, now, runner));
  const std::string id = *TRY(require_string_field(participant, "id"));
  return Json{{"pending_teleport",
               member_or_null(member_or_null(member_or_null(state, "participants"), id), "pending_teleport")}};
}

// The target is the sender's own id, so these commands cannot move anyone else. Rotation is left
// to the caller, which adds it only when it has one.
Json teleport_action(const Json& participant, Json position) {
  return Json{{"type", "player.teleport"},
              {"participant_id", member_or_null(participant, "id")},
              {"position", std::move(position)},
              {"fade", true}};
}

}  // namespace

// The sender orders just the scenes visible to them; hidden ones keep their places. All checks on
// the request come before the first write.
DomainResult<Json> reorder_scenes(Json& state, const Json& participant,
                                  const PayloadReading<protocol::SceneReorder>& payload) {
  TRY(require_gm(participant));
  const std::uint64_t current = read_counter(member_or_null(state, "authoring_revision"));
  // Tested before the rest of the payload is judged, so a client with an old list is told of the
  // conflict first. A missing revision counts as a conflict too.
  if (!payload.holds<&protocol::SceneReorder::expected_revision>() || payload.record.expected_revision != current)
    return std::unexpected(domain_error("REVISION_CONFLICT", "シーンが変更されました。最新の一覧で並べ直してください"));
  const std::vector<std::string>& wanted = TRY(payload.checked())->scene_ids;
  const Json& presets = member_or_null(member_or_null(state, "document"), "scene_presets");
  const std::vector<std::string> sorted = scene_ids_in_order(presets);
  const std::optional<std::string> first_before = sorted.empty() ? std::nullopt : std::optional(sorted.front());
  std::set<std::string, std::less<>> visible;
  for (const std::string& id : sorted)
    if (resource_visible_to_participant(state, "scene", id, member_or_null(presets, id), participant)) visible.insert(id);
  const std::set<std::string, std::less<>> wanted_set(wanted.begin(), wanted.end());
  // The sizes are compared as well because a set hides repeats: with a and b visible, the list a,
  // b, b makes an equal set but has three entries against two.
  if (wanted.size() != visible.size() || wanted_set != visible)
    return std::unexpected(domain_error("INVALID_SCENES", "表示中のすべてのシーンを重複なく指定してください"));

  // Each visible place takes the next wanted id and each hidden place keeps its own. With a, h, b,
  // c stored, h hidden and c, a, b wanted, the result is c, h, a, b. The check above makes the
  // wanted ids exactly as many as the visible places, so `next` cannot run past the end.
  std::vector<std::string> order;
  auto next = wanted.begin();
  for (const std::string& id : sorted) order.push_back(visible.contains(id) ? *next++ : id);
  Json* document = support::json_member(state, "document");
  Json* writable = document == nullptr ? nullptr : support::json_member(*document, "scene_presets");
  // Every scene is renumbered from 0, hidden ones included, which also closes gaps and ties in the
  // earlier numbers.
  for (std::size_t i = 0; i < order.size(); ++i) {
    Json* preset = writable == nullptr ? nullptr : support::json_member(*writable, order[i]);
    if (preset == nullptr || !preset->is_object()) return std::unexpected(broken_state());
    document_entry_for_write(*document, "scene_presets", order[i]);
    (*preset)["order"] = static_cast<std::uint64_t>(i);
    bump_entity_revision(state, "scene", order[i]);
  }
  const std::optional<std::string> first_after = order.empty() ? std::nullopt : std::optional(order.front());
  // The document's initial scene follows the head of the order, so it is synced, and its revision
  // bumped, only when another scene came first. In the example above that is so, as c replaces a.
  if (first_after != first_before) {
    document_entry_for_write(*document, "document", "initial_scene_id");
    sync_initial_scene_id(*document);
    bump_entity_revision(state, "document", "initial_scene_id");
  }
  // Bumped once per reorder, however many scenes moved. It is the counter that expected_revision
  // is compared with, so a second request built on the old list is refused.
  return Json{{"scene_order_revision", bump_state_counter(state, "authoring_revision")}};
}

// Gives back the effective object by value, so the caller can go on reading it after it has begun
// to write to the state.
DomainResult<Json> check_object_reach(const Json& state, const Json& participant, std::string_view object_id,
                                      std::string_view message) {
  Json object = TRY(resolve_effective_object(state, object_id));
  if (!within_reach(state, participant, object_id, object)) return std::unexpected(domain_error("FORBIDDEN", message));
  return object;
}

// A lease covers the whole tree under its objects, so the test goes both ways. With a cup on a
// table, another's lease on the table blocks the cup and one on the cup blocks the table; two cups
// side by side do not block each other.
bool lease_conflict_with_others(const Json& state, const Json& participant, std::int64_t now, const Json& document,
                                std::string_view target) {
  const Json& leases = member_or_null(state, "leases");
  if (!leases.is_object()) return false;
  const auto target_tree = collect_object_descendants(document, target);
  for (const auto& [id, lease] : leases.items()) {
    // The participant's own leases never stand in their way, so one who holds an object can still
    // use it.
    if (support::json_equal(member_or_null(lease, "holder"), member_or_null(participant, "id"))) continue;
    auto expiry = lease_expiry(lease);
    if (!expiry) continue;
    // The inner value is empty for a lease without an end, which therefore stays in force. One
    // that ends exactly now is already over: with an expiry of 1000 and now at 1000 it does not
    // block.
    if (*expiry && **expiry <= now) continue;
    const Json& ids = member_or_null(lease, "object_ids");
    if (!ids.is_array()) continue;
    for (const Json& element : ids) {
      const std::string* object_id = support::json_string(element);
      if (object_id == nullptr) continue;
      if (target_tree.contains(*object_id) || collect_object_descendants(document, *object_id).contains(target))
        return true;
    }
  }
  return false;
}

// Changes nothing by itself beyond raising the event; what using the object does is up to the
// automations. The order of the checks decides which refusal the sender sees: reach, then usable,
// then lease.
DomainResult<Json> use_object(Json& state, const Json& participant,
                              const PayloadReading<protocol::InteractionUse>& payload, std::int64_t now) {
  TRY(require_not_spectator(participant));
  const std::string object_id = TRY(payload.checked())->object_id;
  const Json object = TRY(check_object_reach(state, participant, object_id, "この物体を操作できません"));
  if (!member_is_true(interaction_of(object), "usable"))
    return std::unexpected(domain_error("FORBIDDEN", "使用できない物体です"));
  // The temporary effective document lives until the end of this whole condition, so the reference
  // passed from it stays valid during the call.
  if (lease_conflict_with_others(state, participant, now, EffectiveDocument(state).get(), object_id))
    return std::unexpected(domain_error("LEASE_CONFLICT", "他の参加者が物体を操作しています"));
  TRY(dispatch_automation_event(state, participant, event_of("interaction.used", object_id, payload.whole()), {now}));
  return Json{{"object_id", object_id}};
}

// Lets go of a held object, either free with an optional throw or into a socket. The payload is
// checked field by field between the other checks, so an object out of reach is refused before a
// bad token is.
DomainResult<Json> place_object(Json& state, const Json& participant,
                                const PayloadReading<protocol::InteractionPlace>& payload, std::int64_t now) {
  TRY(require_not_spectator(participant));
  const protocol::InteractionPlace& read = payload.record;
  TRY(payload.check_through<&protocol::InteractionPlace::object_id>());
  const std::string object_id = read.object_id;
  const Json object = TRY(check_object_reach(state, participant, object_id, "この物体を操作できません"));
  TRY(payload.check_through<&protocol::InteractionPlace::token>());
  const std::string token = read.token;
  const Json& lease = member_or_null(member_or_null(state, "leases"), token);
  // The token alone is not enough: the lease must be a grab by this participant, match the
  // generation sent, be current and name this very object.
  if (!check_lease_holder(lease, participant, read.generation.value, "grab", now) ||
      !lease_names_object(lease, object_id))
    return std::unexpected(domain_error("FORBIDDEN", "物体を保持している人だけが配置できます"));

  // The object comes to rest unless it is throwable and a velocity was sent. For one that is not
  // throwable the velocity is ignored, even a malformed one, and not refused.
  Json velocity = Json::array({0, 0, 0});
  if (member_is_true(interaction_of(object), "throwable") && payload.given<&protocol::InteractionPlace::velocity>()) {
    auto v = as_finite_vec3(read.velocity.value);
    if (!v) return std::unexpected(domain_error("INVALID_VELOCITY", "速度が不正です"));
    const double length = std::sqrt((*v)[0] * (*v)[0] + (*v)[1] * (*v)[1] + (*v)[2] * (*v)[2]);
    // A velocity of 0, 30, 0 has length 30, so each part is multiplied by 15 / 30 and 0, 15, 0
    // remains.
    if (length > max_throw_speed)
      for (double& c : *v) c = c * (max_throw_speed / length);
    velocity = Json::array({(*v)[0], (*v)[1], (*v)[2]});
  }
  Json* runtime = runtime_object_for_write(state, object_id);
  if (runtime == nullptr) return std::unexpected(broken_state());
  (*runtime)["velocity"] = velocity;
  (*runtime)["angular_velocity"] = Json::array({0, 0, 0});
  (*runtime)["sleeping"] = false;

  if (read.socket_id) {
    const std::string socket_id = *read.socket_id;
    const Json target = TRY(resolve_effective_object(state, socket_id));
    // Either sign is enough: an object of the socket kind, or one of another kind that carries a
    // socket component.
    if (!member_equals_text(target, "kind", "socket") &&
        member_or_null(member_or_null(target, "components"), "socket").is_null())
      return std::unexpected(domain_error("FORBIDDEN", "対象はsocketではありません"));
    if (!within_reach(state, participant, socket_id, target))
      return std::unexpected(domain_error("FORBIDDEN", "socketを使用できません"));
    // Kept in a named local because `document` refers into it and is used by both checks that
    // follow.
    const EffectiveDocument effective(state);
    const Json& document = effective.get();
    // The object is about to become a child of the socket. Were the socket the object itself or
    // something beneath it, the parent links would close into a loop cut off from the root.
    if (collect_object_descendants(document, object_id).contains(socket_id))
      return std::unexpected(domain_error("FORBIDDEN", "自分自身や子物体のsocketへ配置できません"));
    if (lease_conflict_with_others(state, participant, now, document, socket_id))
      return std::unexpected(domain_error("FORBIDDEN", "別の参加者がsocketを操作しています"));
    // The transform is reset because the old one was relative to another parent, and the velocity
    // set above is cleared: an object put in a socket does not fly on, even when a throw was sent.
    runtime = runtime_object_for_write(state, object_id);
    (*runtime)["parent_id"] = socket_id;
    (*runtime)["transform"] = default_transform_value();
    (*runtime)["velocity"] = Json::array({0, 0, 0});
    // Raised after the object has its new parent, so automations see it in the socket, and ahead
    // of interaction.placed. If either event fails, the placement is refused as a whole.
    TRY(dispatch_automation_event(
        state, participant,
        event_of("socket.inserted", socket_id, Json{{"object_id", object_id}, {"socket_id", socket_id}}), {now}));
  }
  TRY(dispatch_automation_event(state, participant, event_of("interaction.placed", object_id, payload.whole()),
                                {now}));
  return Json{{"object_id", object_id}};
}

// One step of dragging a held object. Lease, reach and grabbable are checked anew on every move,
// because any of them may have changed since the grab.
DomainResult<Json> handle_object_grab_move(Json& state, const Json& participant,
                                           const PayloadReading<protocol::ObjectGrabMove>& payload, std::int64_t now) {
  const protocol::ObjectGrabMove& read = *TRY(payload.checked());
  const std::string& object_id = read.object_id;
  const std::string& token = read.token;
  const Json& lease = member_or_null(member_or_null(state, "leases"), token);
  if (!check_lease_holder(lease, participant, read.generation.value, "grab", now) ||
      !lease_names_object(lease, object_id))
    return std::unexpected(domain_error("FORBIDDEN", "保持権限が失効しています"));
  if (!participant_can_act(participant)) return std::unexpected(domain_error("FORBIDDEN", "観戦者は状態変更できません"));
  const Json object = TRY(resolve_effective_object(state, object_id));
  if (!within_reach(state, participant, object_id, object) || !member_is_true(interaction_of(object), "grabbable"))
    return std::unexpected(domain_error("FORBIDDEN", "対象の操作権が失効しています"));
  const Json& transform = read.transform.value;
  if (auto valid = validation::validate_transform_value(transform); !valid)
    return std::unexpected(invalid_transform_error(valid.error()));

  // The distance is measured from the runtime transform, where earlier moves left the object; only
  // an object without one starts from its effective transform.
  const Json& runtime_entry = member_or_null(member_or_null(state, "runtime_objects"), object_id);
  const Json& current = runtime_entry.is_object() && runtime_entry.contains("transform")
                            ? member_or_null(runtime_entry, "transform")
                            : member_or_null(object, "transform");
  const Json& to = member_or_null(transform, "position");  // three numbers, once the transform is valid
  const Json& from = member_or_null(current, "position");
  double squares = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double x1 = support::json_number(to[i]).value_or(0.0);
    // A starting coordinate that is missing or not a number counts as 0, so the distance can
    // always be computed.
    const double x0 = from.is_array() && i < from.size() ? support::json_number(from[i]).value_or(0.0) : 0.0;
    squares = squares + (x1 - x0) * (x1 - x0);
  }
  const double distance = std::sqrt(squares);
  // A lease without a last update is treated as updated now, which gives an elapsed time of 0 and
  // so the minimum below.
  const std::int64_t last = support::json_i64(member_or_null(lease, "last_update")).value_or(now);
  std::int64_t elapsed = support::sat_sub(now, last);
  // 16 or less, including a negative time after the clock went back, becomes 16; 17 and more stay
  // as they are.
  if (elapsed < 17) elapsed = min_grab_elapsed;
  // After 100 ms the limit is 0.1 * 20 + 0.5 = 2.5 metres; at the minimum of 16 ms it is 0.32 +
  // 0.5 = 0.82 metres. A move of exactly the limit passes.
  const double allowed = static_cast<double>(elapsed) / 1000.0 * grab_speed_limit + grab_allowance;
  if (distance > allowed) return std::unexpected(domain_error("MOVE_LIMIT", "物体の移動速度が上限を超えています"));

  Json* runtime = runtime_object_for_write(state, object_id);
  Json* held = existing_entry_for_write(state, "leases", token);
  // Both pointers are tested before either is written, so the transform cannot change without the
  // time of the move. That time has to be stored with each accepted move, or the next one would be
  // allowed the distance of the whole hold.
  if (runtime == nullptr || held == nullptr) return std::unexpected(broken_state());
  (*runtime)["transform"] = transform;
  (*held)["last_update"] = now;
  bump_entity_revision(state, "object", object_id);
  return Json{{"object_id", object_id}};
}

// Can be repeated: a participant who already has a body position keeps it, and only the ready mark
// is set again.
DomainResult<Json> mark_participant_ready(Json& state, const Json& participant, std::int64_t now) {
  const std::string id = *TRY(require_string_field(participant, "id"));
  Json* record = participant_for_write(state, id);
  if (record == nullptr) return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  // Someone without a position is put at the spawn point of their current scene before being
  // marked ready. If no spawn point can be resolved, the command is refused and the mark is not
  // set.
  if (member_or_null(*record, "body_position").is_null()) {
    const Json spawn = TRY(resolve_spawn_point(state, participant_scene_id(state, participant), std::nullopt));
    record = participant_for_write(state, id);
    (*record)["body_position"] = member_or_null(spawn, "position");
    (*record)["body_rotation"] = member_or_null(spawn, "rotation");
  }
  (*record)["ready"] = true;
  // The first participant to become ready reopens a paused session. Playback is resumed before the
  // status changes, so if resuming fails the status still reads paused.
  if (member_equals_text(state, "status", "paused")) {
    TRY(resume_session_playback(state, now));
    member_for_write(state, "status") = "open";
  }
  return Json{{"ready", true}};
}

DomainResult<Json> teleport_participant(Json& state, const Json& participant,
                                        const PayloadReading<protocol::Teleport>& payload, std::int64_t now) {
  Json action = teleport_action(participant, payload.record.position.value);
  // An omitted rotation is left out of the action altogether and not sent as null.
  if (payload.given<&protocol::Teleport::rotation>()) action["rotation"] = payload.record.rotation.value;
  return run_teleport_action(state, participant, std::move(action), now);
}

// Uses the spawn point of the scene the participant is in now, and goes through the same action as
// a teleport, so the client gets the same pending_teleport answer.
DomainResult<Json> return_to_spawn(Json& state, const Json& participant, std::int64_t now) {
  const Json spawn = TRY(resolve_spawn_point(state, participant_scene_id(state, participant), std::nullopt));
  Json action = teleport_action(participant, member_or_null(spawn, "position"));
  action["rotation"] = member_or_null(spawn, "rotation");
  return run_teleport_action(state, participant, std::move(action), now);
}

DomainResult<Json> audio_command(const CommandContext& context, const AudioCommandRead& command) {
  TRY(require_not_spectator(context.participant));
  return apply_audio_command(context.state, command, context.now,
                             participant_scene_id(context.state, context.participant));
}

// Shows either a cut-in stored in the document, named by its id, or the content sent in the
// payload itself. When a cut-in is named, its stored entry is the content.
DomainResult<Json> show_presentation_command(const CommandContext& context,
                                             const PayloadReading<protocol::Presentation>& payload) {
  Json& state = context.state;
  const Json& participant = context.participant;
  TRY(require_gm(participant));
  // hide_presentation_command falls back to the same slot name, so showing and hiding without an
  // id act on the same presentation.
  const std::string slot = payload.record.id.value_or("main");
  Json content;
  if (payload.record.cutin_id) {
    const std::string& cutin_id = *payload.record.cutin_id;
    const Json& cutin = member_or_null(member_or_null(member_or_null(state, "document"), "cutins"), cutin_id);
    // A cut-in the sender may not see gets the same answer as one that does not exist, so the
    // refusal does not reveal it.
    if (cutin.is_null() || !resource_visible_to_participant(state, "cutin", cutin_id, cutin, participant))
      return std::unexpected(domain_error("NOT_FOUND", "カットインがありません"));
    // Copied, so the content does not point into the state that show_presentation is given to
    // write.
    content = cutin;
  } else {
    content = payload.whole();
  }
  TRY(show_presentation(state, participant, payload, content, slot, context.now));
  return Json{{"id", slot}};
}

namespace {

// Ends a shown entry (a presentation slot, an effect) the game master's scene may touch.
DomainResult<Json> stop_shown_entry(const CommandContext& context, const char* collection, const std::string& id) {
  // The scene check has to come before the stop, so an entry the check refuses goes on playing.
  TRY(check_presentation_scene(context.state, context.participant,
                               member_or_null(member_or_null(context.state, collection), id)));
  TRY(stop_playback_entry(context.state, collection, id, context.now));
  return Json{{"id", id}};
}

}  // namespace

DomainResult<Json> hide_presentation_command(const CommandContext& context, const protocol::IdRef* payload) {
  TRY(require_gm(context.participant));
  return stop_shown_entry(context, "presentations", payload != nullptr ? payload->id : "main");
}

DomainResult<Json> stop_effect(const CommandContext& context, const protocol::IdRef* payload) {
  TRY(require_gm(context.participant));
  // Effects have no default slot as presentations do, so the id is required here.
  const std::string id = *TRY(require_text(payload != nullptr ? &payload->id : nullptr, "id"));
  return stop_shown_entry(context, "effects", id);
}

DomainResult<Json> stop_timeline_command(const CommandContext& context, const protocol::IdRef* payload) {
  TRY(require_gm(context.participant));
  const std::string id = *TRY(require_text(payload != nullptr ? &payload->id : nullptr, "id"));
  TRY(stop_timeline_run(context.state, id));
  return Json{{"stopped", true}};
}

}  // namespace vornakel::domain
