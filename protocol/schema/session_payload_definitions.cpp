/*
 * Builds the JSON Schema bodies of the session commands' payloads. Where the codec's record table
 * says enough, a function passes that table to plain_record_schema; the others start from an
 * object schema and add their fields by hand, so a change to such a payload has to be repeated
 * here. Types embedded in other payloads go through gen.type_form under a name, and the two create
 * commands also flatten an input body into their own object. The functions return fresh Json
 * values and share nothing but gen.
 */
#include "protocol/schema/session_payload_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/schema/action_definitions.hpp"
#include "protocol/payloads/command_payloads.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/world_definitions.hpp"

namespace vornakel::protocol::schema {

// type_form is given the function that builds the body, not a built body, and it takes builders
// with or without a SchemaGen parameter: role_json_schema has none. These wrappers keep one name
// tied to one body for whoever embeds the type.
Json role_ref(SchemaGen& gen) { return gen.type_form("Role", role_json_schema); }
Json avatar_set_ref(SchemaGen& gen) { return gen.type_form("AvatarSet", avatar_set_json_schema); }
Json character_ref_ref(SchemaGen& gen) { return gen.type_form("CharacterRef", character_ref_json_schema); }
Json session_settings_ref(SchemaGen& gen) { return gen.type_form("SessionSettings", session_settings_json_schema); }
Json pose_transform_ref(SchemaGen& gen) { return gen.type_form("PoseTransform", pose_transform_json_schema); }

namespace {

// With additionalProperties false a validator refuses keys that the same object does not list
// under properties, so {"participant_id":"p1","x":1} fails participant_update. The keyword does
// not look inside a oneOf or a reference beside it, so the fields have to be added to this object
// directly.
Json refusing_object() {
  Json out = object_schema();
  out["additionalProperties"] = false;
  return out;
}

Json handout_input_ref(SchemaGen& gen) { return gen.type_form("HandoutInput", handout_input_json_schema); }

}  // namespace

// The generator goes unused in bodies made from a record table alone. The parameter gives them the
// same signature as the bodies that embed named types, so both kinds can be passed around as one
// function type.
Json ready_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<Ready>::record()); }

Json teleport_ready_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<TeleportReady>::record()); }

Json block_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<Block>::record()); }

Json participant_update_json_schema(SchemaGen& gen) {
  Json out = refusing_object();
  add_required(out, "participant_id", string_form());
  add_nullable(out, "display_name", string_form());
  add_nullable(out, "role", role_ref(gen));
  return out;
}

Json participant_ref_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ParticipantRef>::record()); }

// The names are written out here and not taken from the codec, so they must match what the Role
// codec reads. A role added to the enum has to be added to this list as well.
Json role_json_schema() { return string_enum({"gm", "pl", "spectator"}); }

Json session_settings_json_schema(SchemaGen& gen) {
  Json out = refusing_object();
  add_nullable(out, "dice_system", string_form());
  add_nullable(out, "voice_mode", gen.type_form("VoiceMode", voice_mode_json_schema));
  add_optional(out, "show_nameplates", boolean_form());
  return out;
}

// Kept in step with the VoiceMode codec by hand, like the roles. Schema enums compare exactly, as
// the codec does: "PROXIMITY" matches neither.
Json voice_mode_json_schema() { return string_enum({"off", "proximity", "group"}); }

Json preferences_update_json_schema(SchemaGen&) {
  Json out = object_schema();
  // The five sections share one form, a map with free keys and values, so the schema says nothing
  // about the settings inside a section. A new section needs just its name in this list.
  for (std::string_view name : {"audio", "locomotion", "ui", "chat", "accessibility"})
    add_nullable(out, name, map_form(any_form()));
  return out;
}

Json avatar_set_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<AvatarSet>::record()); }

Json motion_play_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<MotionPlay>::record()); }

Json motion_stop_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<MotionStop>::record()); }

Json teleport_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<Teleport>::record()); }

Json character_avatar_place_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<CharacterAvatarPlace>::record()); }

Json character_body_command_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "character_id", string_form());
  add_nullable(out, "body", pose_transform_ref(gen));
  return out;
}

// Carries no character_id and adds no required field, unlike character_body_command above; the
// optional body pose is its whole content.
Json character_release_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "body", pose_transform_ref(gen));
  return out;
}

Json pose_transform_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<PoseTransform>::record()); }

Json character_create_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "character", character_input_ref(gen));
  // The body function is called directly, where the line above uses the named form, because
  // flattening needs the fields themselves. The input may thus stand under "character" or be
  // spread over the payload's own object.
  flatten_into(out, character_input_json_schema(gen));
  return out;
}

Json character_ref_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<CharacterRef>::record()); }

Json character_update_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "character_id", string_form());
  // The changes stay nested under their own key, so the fields of the input cannot collide with
  // the character_id that picks the target.
  add_required(out, "changes", character_input_ref(gen));
  return out;
}

Json character_status_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "character_id", string_form());
  add_required(out, "status_id", string_form());
  add_required(out, "value", number_form());
  add_nullable(out, "mode", gen.type_form("StatusMode", status_mode_json_schema));
  return out;
}

// No field is added as required, which lets the same body describe a full handout in
// handout_create and a partial one under "changes" in handout_update.
Json handout_input_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "id", string_form());
  add_nullable(out, "title", string_form());
  add_nullable(out, "body", string_form());
  add_nullable(out, "asset_ids", list_form(string_form()));
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json handout_create_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "handout", handout_input_ref(gen));
  // Puts id, title, body, asset_ids and audience next to "handout". An input field that was itself
  // named "handout" would clash with the key added above.
  flatten_into(out, handout_input_json_schema(gen));
  return out;
}

Json handout_update_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "handout_id", string_form());
  // The input has an "id" of its own. Nesting it keeps {"handout_id":"h1","changes":{"title":"T"}}
  // clear about which key names the handout to change.
  add_required(out, "changes", handout_input_ref(gen));
  return out;
}

Json handout_publish_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "handout_id", string_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json timer_start_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<TimerStart>::record()); }

Json timer_ref_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<TimerRef>::record()); }

Json scene_reorder_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<SceneReorder>::record()); }

Json audio_loop_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "loop", boolean_form());
  add_nullable(out, "channel", audio_channel_ref(gen));
  return out;
}

Json object_grab_move_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "object_id", string_form());
  add_required(out, "token", string_form());
  // The counter takes the unsigned 64-bit form, not number_form. Like the other three fields it is
  // required, so a move cannot leave out its token or generation.
  add_required(out, "generation", uint64_form());
  add_required(out, "transform", transform_ref(gen));
  return out;
}

// Reads the table of InteractionUse alone. A field given to ItemStore and not to InteractionUse
// would not appear here, and the two would then need separate bodies.
Json interaction_use_or_item_store_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<InteractionUse>::record()); }

Json interaction_place_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<InteractionPlace>::record()); }

Json item_retrieve_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ItemRetrieve>::record()); }

Json automation_run_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<AutomationRun>::record()); }

Json voice_group_create_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<VoiceGroupCreate>::record()); }

Json voice_group_update_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<VoiceGroupUpdate>::record()); }

Json channel_ref_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ChannelRef>::record()); }

Json voice_mute_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<VoiceMute>::record()); }

Json channel_create_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "name", string_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

// The name is nullable here but required in channel_create: an update may leave it alone, and
// channel_id is the one field it cannot do without.
Json channel_update_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "channel_id", string_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "archived", boolean_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json chat_edit_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ChatEdit>::record()); }

Json message_ref_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<MessageRef>::record()); }

Json chat_reveal_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ChatReveal>::record()); }

}  // namespace vornakel::protocol::schema
