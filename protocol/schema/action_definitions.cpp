/*
 * Builds the JSON schemas of an automation action and of the records it carries. The action schema
 * is a oneOf with one tagged alternative per action name, and each alternative starts from the
 * form of a named record. Bodies reach shared types through the generator's type_form, passing a
 * name and the function that builds the definition, instead of calling that function themselves.
 * This matters because the types form a cycle: an action can start a timeline, whose steps hold
 * actions again.
 */
#include "protocol/schema/action_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/schema/component_definitions.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/shared_definitions.hpp"

namespace vornakel::protocol::schema {

// Each of these keeps a definition name and its body paired in one place, so the bodies below
// refer to a shared type in the same way. A body that called action_json_schema directly from a
// timeline step would recurse without end.
Json transform_ref(SchemaGen& gen) { return gen.type_form("Transform", transform_json_schema); }
Json audience_ref(SchemaGen& gen) { return gen.type_form("Audience", audience_json_schema); }
Json action_ref(SchemaGen& gen) { return gen.type_form("Action", action_json_schema); }
Json audio_channel_ref(SchemaGen& gen) { return gen.type_form("AudioChannel", audio_channel_json_schema); }
Json state_scope_ref(SchemaGen& gen) { return gen.type_form("StateScope", state_scope_json_schema); }

Json tagged_record_alternative(Json record_ref, std::string_view tag, std::string_view value) {
  tag_alternative(record_ref, tag, value);
  return record_ref;
}

// The table drives the result: a new action needs a row here, and the alternatives come out in row
// order. Rows that share a record must repeat the same name and body, since the name identifies
// the definition. IdRef, for instance, is requested for all four of effect.stop, animation.stop,
// presentation.hide and timeline.stop.
Json action_json_schema(SchemaGen& gen) {
  struct Row {
    std::string_view tag;
    std::string_view record;
    SchemaBody body;
  };
  static constexpr Row rows[] = {
      {"object.set_transform", "ObjectTransform", object_transform_json_schema},
      {"object.animate_transform", "ObjectTransform", object_transform_json_schema},
      {"object.set_visible", "ObjectVisibility", object_visibility_json_schema},
      {"object.set_collision", "ObjectCollision", object_collision_json_schema},
      {"object.set_physics", "ObjectPhysics", object_physics_json_schema},
      {"object.set_material", "ObjectMaterial", object_material_json_schema},
      {"object.spawn", "ObjectSpawn", object_spawn_json_schema},
      {"object.despawn", "ObjectTarget", object_target_json_schema},
      {"object.attach", "ObjectParent", object_parent_json_schema},
      {"object.detach", "ObjectTarget", object_target_json_schema},
      {"item.reclaim", "ObjectTarget", object_target_json_schema},
      {"player.teleport", "ActionTeleport", action_teleport_json_schema},
      {"state.set", "StateSet", state_set_json_schema},
      {"state.increment", "StateSet", state_set_json_schema},
      {"audio.play", "AudioPlay", audio_play_json_schema},
      {"audio.stop", "AudioStop", audio_stop_json_schema},
      {"audio.set_volume", "AudioVolume", audio_volume_json_schema},
      {"scene.activate", "SceneActivate", scene_activate_json_schema},
      {"effect.play", "Performance", performance_json_schema},
      {"effect.stop", "IdRef", id_ref_json_schema},
      {"animation.play", "Performance", performance_json_schema},
      {"animation.stop", "IdRef", id_ref_json_schema},
      {"presentation.show", "Presentation", presentation_json_schema},
      {"presentation.hide", "IdRef", id_ref_json_schema},
      {"dice.request", "ChatSend", chat_send_json_schema},
      {"event.emit", "EventEmit", event_emit_json_schema},
      {"timeline.start", "TimelineStart", timeline_start_json_schema},
      {"timeline.stop", "IdRef", id_ref_json_schema},
  };
  Json alternatives = Json::array();
  for (const Row& row : rows)
    alternatives.push_back(tagged_record_alternative(gen.type_form(row.record, row.body), "type", row.tag));
  Json out = Json::object();
  out["oneOf"] = std::move(alternatives);
  return out;
}

// An audience is told apart by its `scope`. Only "participants" and "everyone_except" get a
// required id list, so {"scope":"gm"} needs no ids while
// {"scope":"participants","participant_ids":["p1"]} must bring them. `include_gm` is offered with
// every scope, "gm" included.
Json audience_json_schema(SchemaGen&) {
  struct Row {
    std::string_view scope;
    bool lists_participants;
  };
  static constexpr Row rows[] = {
      {"all", false}, {"gm", false}, {"owner", false}, {"participants", true}, {"everyone_except", true},
  };
  Json alternatives = Json::array();
  for (const Row& row : rows) {
    Json alternative = object_schema();
    if (row.lists_participants) add_required(alternative, "participant_ids", list_form(string_form()));
    add_nullable(alternative, "include_gm", boolean_form());
    tag_alternative(alternative, "scope", row.scope);
    alternatives.push_back(std::move(alternative));
  }
  Json out = Json::object();
  out["oneOf"] = std::move(alternatives);
  return out;
}

// Serves both object.set_transform and object.animate_transform. The timing members are therefore
// nullable, and the schema does not demand a duration even for the animated action.
Json object_transform_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "target_object_id", string_form());
  add_required(out, "transform", transform_ref(gen));
  add_nullable(out, "force_release", boolean_form());
  add_nullable(out, "duration_ms", uint64_form());
  add_nullable(out, "easing", string_form());
  add_nullable(out, "scope", state_scope_ref(gen));
  add_nullable(out, "scene_id", string_form());
  return out;
}

// Derived from the field declarations the codec uses, so a field changed there shows up here
// without an edit. The bodies written out member by member have no such link and must be kept in
// step by hand.
Json object_visibility_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ObjectVisibility>::record()); }

namespace {

// Shared shape of the collision, physics and material actions: a target plus one required map
// under the given key. Passing "physics" gives an object with `target_object_id` and `physics`,
// where the map's values may be anything, so their contents are not checked by this schema.
Json target_with_map(std::string_view member) {
  Json out = object_schema();
  add_required(out, "target_object_id", string_form());
  add_required(out, member, map_form(any_form()));
  return out;
}

}  // namespace

Json object_collision_json_schema(SchemaGen&) { return target_with_map("collision"); }
Json object_physics_json_schema(SchemaGen&) { return target_with_map("physics"); }
Json object_material_json_schema(SchemaGen&) { return target_with_map("material"); }

// Only the template is required; the parent and the transform are nullable.
Json object_spawn_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "template_object_id", string_form());
  add_nullable(out, "parent_id", string_form());
  add_nullable(out, "transform", transform_ref(gen));
  return out;
}

Json object_target_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ObjectTarget>::record()); }

Json object_parent_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ObjectParent>::record()); }

Json action_teleport_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ActionTeleport>::record()); }

// Also the body of state.increment, whose amount therefore has the same Scalar form as a value to
// be set.
Json state_set_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "scope", state_scope_ref(gen));
  add_required(out, "key", string_form());
  add_required(out, "value", gen.type_form("Scalar", scalar_json_schema));
  return out;
}

// Written by hand, so these names must match those declared for the StateScope enum.
Json state_scope_json_schema() { return string_enum({"session", "scene"}); }

// The asset is the one required member. Channel, volume, fade, looping and audience are nullable,
// and `volume` is a plain number with no range set here.
Json audio_play_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "asset_id", string_form());
  add_nullable(out, "channel", audio_channel_ref(gen));
  add_nullable(out, "volume", number_form());
  add_nullable(out, "fade_ms", uint64_form());
  add_nullable(out, "loop", boolean_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

// Nothing is required, so an audio.stop action that carries only its tag fits the schema.
Json audio_stop_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "channel", audio_channel_ref(gen));
  add_nullable(out, "fade_ms", uint64_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json audio_volume_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "volume", number_form());
  add_nullable(out, "channel", audio_channel_ref(gen));
  add_nullable(out, "fade_ms", uint64_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

// Repeats the names of the AudioChannel enum; a channel added there must be added here as well.
Json audio_channel_json_schema() { return string_enum({"bgm1", "bgm2", "environment", "se"}); }

Json scene_activate_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<SceneActivate>::record()); }

// One body for effect.play and animation.play, holding the members of both. As none is required,
// the schema cannot tell which members suit which action, nor that an asset, clip or preset is
// given.
Json performance_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  for (std::string_view name : {"id", "target_object_id", "asset_id", "clip", "preset", "kind"})
    add_nullable(out, name, string_form());
  add_nullable(out, "parameters", map_form(any_form()));
  add_nullable(out, "transform", transform_ref(gen));
  add_nullable(out, "duration_ms", uint64_form());
  add_nullable(out, "loop", boolean_form());
  add_nullable(out, "scene_id", string_form());
  add_nullable(out, "scope", state_scope_ref(gen));
  add_nullable(out, "opacity", number_form());
  add_nullable(out, "fade_in_ms", uint64_form());
  add_nullable(out, "fade_out_ms", uint64_form());
  add_nullable(out, "scale", number_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json id_ref_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<IdRef>::record()); }

// Every member is nullable, so the schema accepts a presentation.show that names no cut-in, text
// or asset.
Json presentation_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  for (std::string_view name :
       {"id", "cutin_id", "text", "title", "body", "subtitle", "image_asset_id", "audio_asset_id", "asset_id"})
    add_nullable(out, name, string_form());
  add_nullable(out, "volume", number_form());
  add_nullable(out, "persistent", boolean_form());
  add_nullable(out, "one_shot", boolean_form());
  add_nullable(out, "duration_ms", uint64_form());
  add_nullable(out, "opacity", number_form());
  add_nullable(out, "fade_in_ms", uint64_form());
  add_nullable(out, "fade_out_ms", uint64_form());
  add_nullable(out, "scene_id", string_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

// The dice.request action carries this chat message form; neither `text` nor `command` is
// required.
Json chat_send_json_schema(SchemaGen&) {
  Json out = object_schema();
  for (std::string_view name :
       {"text", "command", "system_id", "channel_id", "character_id", "expression_id", "label", "kind"})
    add_nullable(out, name, string_form());
  add_nullable(out, "secret", boolean_form());
  return out;
}

// The event sits under its own key because it has a `type` of its own, which would collide with
// the action's tag: {"type":"event.emit","event":{"type":"door.opened"}}.
Json event_emit_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "event", gen.type_form("AutomationEvent", automation_event_json_schema));
  return out;
}

// The `type` here is free text, unlike the fixed tags of actions.
Json automation_event_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "type", string_form());
  add_nullable(out, "id", string_form());
  add_nullable(out, "object_id", string_form());
  add_nullable(out, "payload", map_form(any_form()));
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

// Closes the cycle of types: steps hold actions, and one of those may be another timeline.start.
Json timeline_start_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "steps", list_form(gen.type_form("TimelineStep", timeline_step_json_schema)));
  add_nullable(out, "id", string_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "scene_id", string_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

// The action is nested rather than merged into the step, which keeps its tag and members apart
// from the step's timing.
Json timeline_step_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "at_ms", uint64_form());
  add_required(out, "action", action_ref(gen));
  // The nullable form is built explicitly so that a description can be attached before the member
  // is added. That text is part of the schema's output. As it describes the flag, with a lone
  // screen effect.play at 1000 and a flagged step at 1500, each device waits 500 ms from when it
  // starts drawing the effect. Among steps sharing an `at_ms`, only the first carries the flag.
  add_optional(out, "sync_with_previous_effect",
               with(nullable_form(boolean_form()), "description",
                    "直前の時刻にeffect.playが1つあり、画面用素材の場合に使用。各端末がその効果を描き始めてから、"
                    "at_msの差だけ待って次の画面エフェクトや3Dシーンに進む。同じat_msの先頭にだけ指定する。"
                    "省略時は通常の進行。"));
  return out;
}

}  // namespace vornakel::protocol::schema
