/*
 * Builds the schema bodies for one participant's view of a session: the projection itself, its
 * participants, characters, chat messages, controls and HUD summary. The session body is the root,
 * and it reaches the others through named references or through forms derived from the payload
 * types' tables. Character data starts from the same tables as the stored records, with the status
 * value swapped for a form that can be masked. The bodies differ in how they treat unknown keys:
 * the session, participant and message bodies admit them explicitly, while the HUD records and
 * spawn points refuse them.
 */
#include "protocol/schema/projection_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/payloads/command_payloads.hpp"
#include "protocol/world/world_document_tables.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "protocol/schema/world_definitions.hpp"

namespace vornakel::protocol::schema {

Json session_projection_ref(SchemaGen& gen) {
  return gen.type_form("SessionProjection", session_projection_json_schema);
}
Json projected_participant_ref(SchemaGen& gen) {
  return gen.type_form("ProjectedParticipant", projected_participant_json_schema);
}
Json chat_message_ref(SchemaGen& gen) { return gen.type_form("ChatMessage", chat_message_json_schema); }
Json session_status_ref(SchemaGen& gen) { return gen.type_form("SessionStatus", session_status_json_schema); }

namespace {

// Shared by the character's status field and the HUD status, so both mask values in the same way.
Json hud_value_ref(SchemaGen& gen) { return gen.type_form("CharacterHudValue", character_hud_value_json_schema); }
Json hud_status_ref(SchemaGen& gen) { return gen.type_form("CharacterHudStatus", character_hud_status_json_schema); }

}  // namespace

// The character's own fields are merged in beside `id` and `owner_participant_id`, so a projected
// character is one flat object and not a wrapper around a CharacterFields value.
Json projected_character_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "id", string_form());
  add_nullable(out, "owner_participant_id", string_form());
  // A projected character shows its statuses with their values as the viewer may see them.
  RecordParts fields;
  // Overrides the form of this one field; the remaining fields take theirs from the table.
  fields.fields.emplace_back("statuses",
                             list_form(gen.type_form("ProjectedStatusField", projected_status_field_json_schema)));
  // The merge needs the record's body and not a reference, because it joins properties and
  // required names, which a reference does not hold.
  flatten_into(out, record_schema(gen, *codec::Codec<CharacterFields>::record(), fields));
  add_nullable(out, "avatar_placement",
               gen.type_form("CharacterAvatarPlacement", character_avatar_placement_json_schema));
  return out;
}

Json projected_status_field_json_schema(SchemaGen& gen) {
  // A character's status as a viewer receives it: the value is a number or the hidden sentinel.
  RecordParts parts;
  parts.fields.emplace_back("value", hud_value_ref(gen));
  return record_schema(gen, *codec::Codec<StatusField>::record(), parts);
}

// A reader has to check the type before using the value: the number 12 and the text "?" are both
// valid, while the text "12" is not.
Json character_hud_value_json_schema(SchemaGen& gen) {
  Json out = Json::object();
  out["anyOf"] =
      Json::array({number_form(), gen.type_form("HiddenCharacterValue", hidden_character_value_json_schema)});
  return out;
}

Json hidden_character_value_json_schema() {
  return with(string_enum({"?"}), "description",
              "Hidden values use a fixed sentinel, never arbitrary text from the source sheet.");
}

// Position has exactly three numbers and rotation exactly four. Each member may be missing or null
// on its own, so a scene without a position is valid.
Json character_avatar_placement_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_nullable(out, "scene_id", string_form());
  add_nullable(out, "position", fixed_list_form(number_form(), 3));
  add_nullable(out, "rotation", fixed_list_form(number_form(), 4));
  return out;
}

// Refuses keys beyond the six added here, so a new HUD member must be declared in this body before
// an entry carrying it validates. `sort_status` is a whole status object, not the id of one in
// `statuses`.
Json character_hud_entry_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  out["additionalProperties"] = false;
  add_required(out, "id", string_form());
  add_required(out, "name", string_form());
  add_required(out, "statuses", list_form(hud_status_ref(gen)));
  add_nullable(out, "portrait_asset_id", string_form());
  add_nullable(out, "sort_status", hud_status_ref(gen));
  add_nullable(out, "profile", string_form());
  return out;
}

// Just `value` can be masked; `max` is a number or null. A status with value "?" and max 20 is
// therefore valid.
Json character_hud_status_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  out["additionalProperties"] = false;
  add_required(out, "id", string_form());
  add_required(out, "name", string_form());
  add_required(out, "value", hud_value_ref(gen));
  add_nullable(out, "max", number_form());
  add_nullable(out, "private", boolean_form());
  out["description"] = "A HUD summary carries only explicitly displayable fields and masked values.";
  return out;
}

// Members are required where the view makes no sense without them and nullable where a participant
// may not receive them. Revisions are unsigned 64-bit integers, while `server_time_ms` is signed.
Json session_projection_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "can_save_world_draft", boolean_form());
  add_nullable(out, "settings", form_of<SessionSettings>(gen));
  add_nullable(out, "manual_controls", map_form(gen.type_form("ManualControl", manual_control_json_schema)));
  add_nullable(out, "scene_spawn_points",
               map_form(list_form(gen.type_form("SceneSpawnPoint", scene_spawn_point_json_schema))));
  add_nullable(out, "preview_only", boolean_form());
  add_nullable(out, "source_draft_id", string_form());
  add_nullable(out, "source_draft_revision", uint64_form());
  add_required(out, "id", string_form());
  add_required(out, "participant_id", string_form());
  add_required(out, "state_epoch", uint64_form());
  add_nullable(out, "operation_revision", uint64_form());
  add_nullable(out, "voice_revision", uint64_form());
  add_required(out, "status", session_status_ref(gen));
  add_required(out, "objects", map_form(form_of<DocumentObject>(gen)));
  // A missing `items` reads as an empty map through the default, and null is refused. `gm_items`
  // has no default and does admit null, so the two need different handling.
  add_optional(out, "items",
               with(map_form(form_of<ProjectedItem>(gen)), "default", Json::object()));
  add_nullable(out, "gm_items", map_form(form_of<GmItem>(gen)));
  add_required(out, "participants", map_form(projected_participant_ref(gen)));
  add_required(out, "characters",
               map_form(gen.type_form("ProjectedCharacter", projected_character_json_schema)));
  add_optional(out, "avatar_motion_playbacks",
               with(map_form(form_of<AvatarMotionPlayback>(gen)), "default",
                    Json::object()));
  // Two levels of keys lead to a render reference, unlike the playbacks above, which have one.
  add_optional(out, "avatar_motion_render_refs",
               with(map_form(map_form(form_of<AvatarMotionRenderRef>(gen))),
                    "default", Json::object()));
  add_nullable(out, "character_hud", map_form(gen.type_form("CharacterHudEntry", character_hud_entry_json_schema)));
  add_required(out, "messages", list_form(chat_message_ref(gen)));
  add_nullable(out, "server_time_ms", int64_form());
  add_nullable(out, "resume_cursor", string_form());
  add_nullable(out, "projection_cursor", string_form());
  // Declares that further keys may come, so a reader must tolerate members that are not listed
  // here.
  flatten_catch_all(out);
  return out;
}

// Just the id, the display name and the role are certain. `avatar` and `effective_avatar` have the
// same form and are independently nullable, so either can come without the other.
Json projected_participant_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "id", string_form());
  add_required(out, "display_name", string_form());
  add_required(out, "role", form_of<Role>(gen));
  add_nullable(out, "is_owner", boolean_form());
  add_nullable(out, "scene_id", string_form());
  add_nullable(out, "moving", boolean_form());
  add_nullable(out, "capabilities", list_form(gen.type_form("Capability", capability_json_schema)));
  add_nullable(out, "connected", boolean_form());
  add_nullable(out, "ready", boolean_form());
  add_nullable(out, "avatar", form_of<AvatarSet>(gen));
  add_nullable(out, "effective_avatar", form_of<AvatarSet>(gen));
  add_nullable(out, "possession", form_of<CharacterRef>(gen));
  add_nullable(out, "server_muted", boolean_form());
  add_nullable(out, "voice_channel", string_form());
  add_nullable(out, "voice_grouped", boolean_form());
  add_nullable(out, "blocked_by_me", boolean_form());
  add_nullable(out, "presence_generation", string_form());
  add_nullable(out, "motion_target_generation", string_form());
  add_nullable(out, "motion_intent_seq", uint64_form());
  flatten_catch_all(out);
  return out;
}

// A closed list: a participant holding a capability outside these four fails validation, so a new
// one has to be added here first.
Json capability_json_schema() { return string_enum({"session_editor", "source_editor", "moderator", "export"}); }
Json session_status_json_schema() { return string_enum({"open", "paused", "closed", "archived"}); }

// The text is nullable while the id and the channel are required, so a message with `placeholder`
// true and no text is valid.
Json chat_message_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "id", string_form());
  add_nullable(out, "visibility", string_form());
  add_nullable(out, "placeholder", boolean_form());
  add_nullable(out, "revealed_at", int64_form());
  add_required(out, "channel_id", string_form());
  for (std::string_view name : {"kind", "text", "speaker_name", "character_id", "portrait_asset_id"})
    add_nullable(out, name, string_form());
  add_nullable(out, "created_at", int64_form());
  flatten_catch_all(out);
  return out;
}

// `order` is a floating-point number, so a control can sit between 1 and 2 at 1.5 without
// renumbering the others.
Json manual_control_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "id", string_form());
  add_required(out, "title", string_form());
  add_required(out, "scene_id", string_form());
  add_required(out, "enabled", boolean_form());
  add_required(out, "confirm_before_run", boolean_form());
  add_required(out, "revision", uint64_form());
  add_nullable(out, "order", number_form());
  return out;
}

// Closed to further keys: a point that also carried a position would be refused.
Json scene_spawn_point_json_schema(SchemaGen&) {
  Json out = object_schema();
  out["additionalProperties"] = false;
  add_required(out, "id", string_form());
  add_required(out, "name", string_form());
  return out;
}

}  // namespace vornakel::protocol::schema
