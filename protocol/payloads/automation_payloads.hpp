#pragma once
// The steps that gimmicks and timelines run (`Action`, tagged by "type"), the records only
// actions carry, timelines (whose steps hold actions, which may start timelines again), the
// one scene-enter action, and the payload of running a gimmick by hand.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "protocol/world/transform.hpp"

namespace vornakel::protocol {

struct ObjectVisibility {
  std::string target_object_id;
  bool visible = false;
};
VORNAKEL_RECORD(ObjectVisibility, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(visible))

struct ObjectCollision {
  std::string target_object_id;
  codec::JsonObject collision;
};
VORNAKEL_RECORD(ObjectCollision, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(collision))

struct ObjectPhysics {
  std::string target_object_id;
  codec::JsonObject physics;
};
VORNAKEL_RECORD(ObjectPhysics, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(physics))

struct ObjectMaterial {
  std::string target_object_id;
  codec::JsonObject material;
};
VORNAKEL_RECORD(ObjectMaterial, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(material))

struct ObjectSpawn {
  std::string template_object_id;
  std::optional<std::string> parent_id;
  std::optional<Transform> transform;
};
VORNAKEL_RECORD(ObjectSpawn, ignore_unknown_keys, VORNAKEL_FIELD(template_object_id),
                VORNAKEL_FIELD(parent_id, defaulted), VORNAKEL_FIELD(transform, defaulted))

// The action's teleport; the session command `player.teleport` carries `Teleport`.
struct ActionTeleport {
  std::array<double, 3> position{};
  std::optional<std::string> participant_id;
  std::optional<bool> fade;
  std::optional<std::array<double, 4>> rotation;
};
VORNAKEL_RECORD(ActionTeleport, ignore_unknown_keys, VORNAKEL_FIELD(position),
                VORNAKEL_FIELD(participant_id, defaulted), VORNAKEL_FIELD(fade, defaulted),
                VORNAKEL_FIELD(rotation, defaulted))

// For `state.increment`, `value` is the amount added.
struct StateSet {
  StateScope scope = StateScope::session;
  std::string key;
  codec::Scalar value;
};
VORNAKEL_RECORD(StateSet, ignore_unknown_keys, VORNAKEL_FIELD(scope), VORNAKEL_FIELD(key),
                VORNAKEL_FIELD(value))

// `type` is the event's own type, a plain text field (not a tag).
struct AutomationEvent {
  std::string type;
  std::optional<std::string> id;
  std::optional<std::string> object_id;
  std::optional<codec::JsonObject> payload;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(AutomationEvent, ignore_unknown_keys, VORNAKEL_FIELD(type),
                VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD(object_id, defaulted),
                VORNAKEL_FIELD(payload, defaulted), VORNAKEL_FIELD(audience, defaulted))

struct EventEmit {
  AutomationEvent event;
};
VORNAKEL_RECORD(EventEmit, ignore_unknown_keys, VORNAKEL_FIELD(event))

// A step holds an action, and an action may start a timeline of steps: the step's table is
// declared after the action's.
struct TimelineStep;
VORNAKEL_RECORD_AHEAD(TimelineStep)

struct TimelineStart {
  std::vector<TimelineStep> steps;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> scene_id;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(TimelineStart, ignore_unknown_keys, VORNAKEL_FIELD(steps),
                VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD(name, defaulted),
                VORNAKEL_FIELD(scene_id, defaulted), VORNAKEL_FIELD(audience, defaulted))

enum class ActionType {
  object_set_transform, object_animate_transform, object_set_visible, object_set_collision,
  object_set_physics, object_set_material, object_spawn, object_despawn, object_attach,
  object_detach, item_reclaim, player_teleport, state_set, state_increment, audio_play,
  audio_stop, audio_set_volume, scene_activate, effect_play, effect_stop, animation_play,
  animation_stop, presentation_show, presentation_hide, dice_request, event_emit,
  timeline_start, timeline_stop,
};

// Types that share a record differ by `type` alone.
struct Action
    : codec::TaggedValue<ActionType, ObjectTransform, ObjectVisibility, ObjectCollision,
                         ObjectPhysics, ObjectMaterial, ObjectSpawn, ObjectTarget, ObjectParent,
                         ActionTeleport, StateSet, AudioPlay, AudioStop, AudioVolume,
                         SceneActivate, Performance, IdRef, Presentation, ChatSend, EventEmit,
                         TimelineStart> {};
VORNAKEL_TAGGED(Action, "type", VORNAKEL_VARIANT("object.set_transform", ObjectTransform),
                VORNAKEL_VARIANT("object.animate_transform", ObjectTransform),
                VORNAKEL_VARIANT("object.set_visible", ObjectVisibility),
                VORNAKEL_VARIANT("object.set_collision", ObjectCollision),
                VORNAKEL_VARIANT("object.set_physics", ObjectPhysics),
                VORNAKEL_VARIANT("object.set_material", ObjectMaterial),
                VORNAKEL_VARIANT("object.spawn", ObjectSpawn),
                VORNAKEL_VARIANT("object.despawn", ObjectTarget),
                VORNAKEL_VARIANT("object.attach", ObjectParent),
                VORNAKEL_VARIANT("object.detach", ObjectTarget),
                VORNAKEL_VARIANT("item.reclaim", ObjectTarget),
                VORNAKEL_VARIANT("player.teleport", ActionTeleport),
                VORNAKEL_VARIANT("state.set", StateSet),
                VORNAKEL_VARIANT("state.increment", StateSet),
                VORNAKEL_VARIANT("audio.play", AudioPlay),
                VORNAKEL_VARIANT("audio.stop", AudioStop),
                VORNAKEL_VARIANT("audio.set_volume", AudioVolume),
                VORNAKEL_VARIANT("scene.activate", SceneActivate),
                VORNAKEL_VARIANT("effect.play", Performance),
                VORNAKEL_VARIANT("effect.stop", IdRef),
                VORNAKEL_VARIANT("animation.play", Performance),
                VORNAKEL_VARIANT("animation.stop", IdRef),
                VORNAKEL_VARIANT("presentation.show", Presentation),
                VORNAKEL_VARIANT("presentation.hide", IdRef),
                VORNAKEL_VARIANT("dice.request", ChatSend),
                VORNAKEL_VARIANT("event.emit", EventEmit),
                VORNAKEL_VARIANT("timeline.start", TimelineStart),
                VORNAKEL_VARIANT("timeline.stop", IdRef))

struct TimelineStep {
  std::uint64_t at_ms = 0;
  Action action;
  // On the first step of an `at_ms` after a lone screen `effect.play`: each screen waits, from
  // when it starts drawing that effect, for the difference of the two times.
  std::optional<bool> sync_with_previous_effect;
};
VORNAKEL_RECORD(TimelineStep, ignore_unknown_keys, VORNAKEL_FIELD(at_ms), VORNAKEL_FIELD(action),
                VORNAKEL_FIELD(sync_with_previous_effect, defaulted))

enum class SceneEnterActionType { presentation_show };

struct SceneEnterAction : codec::TaggedValue<SceneEnterActionType, Presentation> {};
VORNAKEL_TAGGED(SceneEnterAction, "type", VORNAKEL_VARIANT("presentation.show", Presentation))

// A run request holds the gimmick's id and, at most, the confirmation; nothing else.
namespace manual_run_rules {
inline Refusal bad_request() { return refusal("INVALID_COMMAND", "仕掛けの実行パラメーターが不正です"); }
}  // namespace manual_run_rules

// Refuses unknown keys. A gimmick that asks for confirmation runs only with `confirmed` true.
struct AutomationRun {
  std::string automation_id;
  std::optional<bool> confirmed;
};
VORNAKEL_RECORD(AutomationRun, refuse_unknown_keys, VORNAKEL_FIELD(automation_id, rule().at(3).required_text()),
                VORNAKEL_FIELD(confirmed, defaulted,
                               rule().at(2).null_is_wrong_kind().when_wrong_kind(manual_run_rules::bad_request())))
VORNAKEL_RULES(AutomationRun, payload_rule().at(1).when_not_object(manual_run_rules::bad_request()).when_unknown_key(
                                  manual_run_rules::bad_request()))

}  // namespace vornakel::protocol
