/*
 * Builds JSON Schema bodies for the messages of a live session connection and for the records they
 * carry. A body starts as a plain object or a set of alternatives, gains members through the add
 * functions, and points to shared bodies through references obtained from the generator that is
 * passed down the calls. The client and server bodies are unions whose alternatives differ in the
 * constant under `type`. A required member must be present, a nullable one may be absent or null,
 * and an optional one may be absent, with its form deciding about null.
 */
#include "protocol/schema/frame_definitions.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "protocol/commands/session_command.hpp"
#include "protocol/payloads/avatar_payloads.hpp"
#include "protocol/world/transform.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/projection_definitions.hpp"
#include "protocol/schema/result_definitions.hpp"

namespace vornakel::protocol::schema {

// Has external linkage because the changes response lists the same frames that the live connection
// sends.
Json server_frame_ref(SchemaGen& gen) { return gen.type_form("ServerFrame", server_frame_json_schema); }

namespace {

// The presence frames of both directions take the pose through this helper, which keeps the name
// and its body function paired in one place.
Json presence_pose_ref(SchemaGen& gen) { return gen.type_form("PresencePose", presence_pose_json_schema); }
Json projection_frame_ref(SchemaGen& gen) { return gen.type_form("ProjectionFrame", projection_frame_json_schema); }
// Serves both ProjectionUpdateFrame and CommandProjectionDelta, so a new required member in the
// delta body changes the acknowledgement as well as the live update.
Json projection_delta_frame_ref(SchemaGen& gen) {
  return gen.type_form("ProjectionDeltaFrame", projection_delta_frame_json_schema);
}

// A frame whose members are written in place; `type` goes in front once they are added.
struct InlineFrame {
  // Filled in place and moved out by `tagged`, so one InlineFrame yields one frame.
  Json schema = object_schema();
  // Returning the object itself lets calls chain on a temporary, which lives to the end of the
  // full expression. The chain has to end in `tagged`, which hands back a value and not a
  // reference into that temporary.
  InlineFrame& required(std::string_view name, Json form) {
    add_required(schema, name, std::move(form));
    return *this;
  }
  InlineFrame& nullable(std::string_view name, Json form) {
    add_nullable(schema, name, std::move(form));
    return *this;
  }
  // Keeps the form as given: the member may be left out, but null passes only where the form
  // itself admits it.
  InlineFrame& optional(std::string_view name, Json form) {
    add_optional(schema, name, std::move(form));
    return *this;
  }
  // Called last, since the move leaves the frame spent. The tag still comes first in `required`:
  // `subscribe` adds `session_id` as its one required member, and the list becomes type,
  // session_id.
  Json tagged(std::string_view value) {
    tag_alternative(schema, "type", value);
    return std::move(schema);
  }
};

}  // namespace

// Each alternative demands a different constant in `type`, so no frame meets two of them and
// `oneOf` can hold; a new alternative needs a tag of its own. The CSRF token may be missing or
// null in `subscribe` but is required in the other six.
Json client_frame_json_schema(SchemaGen& gen) {
  // An entry has 1 to 160 characters and the list at most 64 entries. An empty list passes, while
  // an empty entry or a 65th entry fails.
  Json spatial_entry = string_form();
  spatial_entry["minLength"] = std::uint64_t{1};
  spatial_entry["maxLength"] = std::uint64_t{160};
  Json spatial = list_form(std::move(spatial_entry));
  spatial["maxItems"] = std::uint64_t{64};

  Json out = Json::object();
  // `spatial` is moved into the one frame that uses it; a second use in this list would meet a
  // moved-from value.
  out["oneOf"] = Json::array({
      InlineFrame{}
          .required("session_id", string_form())
          .nullable("csrf_token", string_form())
          .nullable("resume_cursor", string_form())
          .nullable("cursor", string_form())
          .nullable("projection_deltas", boolean_form())
          .tagged("subscribe"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("csrf_token", string_form())
          .required("command", form_of<SessionCommand>(gen))
          .tagged("command"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("csrf_token", string_form())
          .required("pose", presence_pose_ref(gen))
          .optional("receiving_spatial_from", std::move(spatial))
          .tagged("presence"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("csrf_token", string_form())
          .required("readiness", gen.type_form("PhysicsReadiness", physics_readiness_json_schema))
          .tagged("physics_ready"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("csrf_token", string_form())
          .required("update", gen.type_form("PhysicsUpdate", physics_update_json_schema))
          .tagged("physics_update"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("csrf_token", string_form())
          .required("to", string_form())
          .required("host_generation", uint64_form())
          .required("signal", map_form(any_form()))
          .tagged("peer_signal"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("csrf_token", string_form())
          .required("to", string_form())
          .required("channel_id", string_form())
          .required("signal", map_form(any_form()))
          .tagged("media_signal"),
  });
  return out;
}

// No member is required, so an empty object is a valid pose and a reader must be ready for any
// part to be missing. `speaking` is a number, not a flag.
Json presence_pose_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  for (std::string_view part : {"head", "left_hand", "right_hand", "body"}) add_nullable(out, part, form_of<PoseTransform>(gen));
  add_nullable(out, "state_epoch", uint64_form());
  add_nullable(out, "presence_generation", string_form());
  add_nullable(out, "sequence", uint64_form());
  add_nullable(out, "avatar_state", map_form(any_form()));
  add_nullable(out, "corrected", boolean_form());
  add_nullable(out, "timestamp", number_form());
  add_nullable(out, "speaking", number_form());
  add_nullable(out, "expression", string_form());
  add_nullable(out, "avatar_asset_id", string_form());
  add_nullable(out, "fly", boolean_form());
  add_nullable(out, "sprinting", boolean_form());
  add_nullable(out, "stance", gen.type_form("AvatarStance", avatar_stance_json_schema));
  add_nullable(out, "grounded", boolean_form());
  add_nullable(out, "vertical_velocity", number_form());
  return out;
}

// Needs no generator because a plain string enumeration refers to no other definition; `type_form`
// is given body functions of both kinds.
Json avatar_stance_json_schema() { return string_enum({"standing", "crouching", "prone"}); }

// `ready` is required, so a client that is not ready sends false instead of leaving the member
// out.
Json physics_readiness_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "state_epoch", uint64_form());
  add_required(out, "revision", string_form());
  add_required(out, "ready", boolean_form());
  add_nullable(out, "scene_id", string_form());
  return out;
}

// Both velocities are lists of exactly three numbers: [0, -1.5, 0] passes and [0, -1.5] does not.
Json physics_object_state_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "transform", form_of<Transform>(gen));
  add_required(out, "velocity", fixed_list_form(number_form(), 3));
  add_required(out, "angular_velocity", fixed_list_form(number_form(), 3));
  add_required(out, "sleeping", boolean_form());
  return out;
}

// An entry of `objects` is a whole state with transform, both velocities and the sleeping flag; an
// entry that holds just the changed parts fails.
Json physics_update_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "state_epoch", uint64_form());
  add_required(out, "revision", string_form());
  add_required(out, "generation", string_form());
  add_required(out, "sequence", uint64_form());
  add_required(out, "objects", map_form(gen.type_form("PhysicsObjectState", physics_object_state_json_schema)));
  add_nullable(out, "scene_id", string_form());
  return out;
}

// The projection and its delta are separate nullable members and the schema does not make them
// exclude each other, so a reader must cope with one, both or neither.
Json session_ack_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "operation_id", string_form());
  add_required(out, "state_epoch", uint64_form());
  add_required(out, "result", command_result_ref(gen));
  add_nullable(out, "operation_revision", uint64_form());
  add_nullable(out, "state_revision", uint64_form());
  add_nullable(out, "projection", session_projection_ref(gen));
  add_nullable(out, "projection_delta",
               gen.type_form("CommandProjectionDelta", command_projection_delta_json_schema));
  add_nullable(out, "personal", gen.type_form("PersonalCommandView", personal_command_view_json_schema));
  return out;
}

Json personal_command_view_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "preferences", map_form(any_form()));
  add_required(out, "operation_revision", uint64_form());
  add_required(out, "characters", map_form(any_form()));
  return out;
}

// A union with a single alternative. The tag is written beside the reference because the delta
// frame's own body has no `type` member.
Json command_projection_delta_json_schema(SchemaGen& gen) {
  Json out = Json::object();
  out["oneOf"] = Json::array({tagged_record_alternative(projection_delta_frame_ref(gen), "type", "state_delta")});
  return out;
}

// `data` is a complete SessionProjection. The revision and the cursors may be missing here,
// whereas the delta frame requires them.
Json projection_frame_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "session_id", string_form());
  add_required(out, "data", session_projection_ref(gen));
  add_nullable(out, "projection_revision", uint64_form());
  add_nullable(out, "projection_cursor", string_form());
  add_nullable(out, "resume_cursor", string_form());
  add_nullable(out, "full_replacement", boolean_form());
  return out;
}

// The two alternatives overlap, since neither body refuses further keys: a delta whose `data`
// happens to be a complete projection meets both. `anyOf` accepts that frame, while `oneOf` would
// reject it.
Json projection_update_frame_json_schema(SchemaGen& gen) {
  Json out = Json::object();
  out["anyOf"] = Json::array({projection_delta_frame_ref(gen), projection_frame_ref(gen)});
  out["description"] = "Legacy full state_delta frames remain readable during a rolling client update.";
  return out;
}

// `data` is an open map because SessionProjection requires members such as `id`, `status` and
// `objects`, which a partial update could not satisfy. `removed_fields` is required too, so a
// delta that removes nothing sends an empty list.
Json projection_delta_frame_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "session_id", string_form());
  add_required(out, "data", map_form(any_form()));
  add_required(out, "removed_fields", list_form(string_form()));
  add_required(out, "base_cursor", string_form());
  add_required(out, "state_epoch", uint64_form());
  add_required(out, "projection_revision", uint64_form());
  add_required(out, "projection_cursor", string_form());
  add_required(out, "resume_cursor", string_form());
  add_required(out, "full_replacement", boolean_form());
  return out;
}

Json server_frame_json_schema(SchemaGen& gen) {
  Json out = Json::object();
  // `snapshot` and `full_replacement` share the ProjectionFrame body and are told apart by the tag
  // alone. In `resync_required` just the tag is required, so a frame without session or reason is
  // valid.
  out["oneOf"] = Json::array({
      tagged_record_alternative(projection_frame_ref(gen), "type", "snapshot"),
      tagged_record_alternative(gen.type_form("ProjectionUpdateFrame", projection_update_frame_json_schema), "type",
                                "state_delta"),
      tagged_record_alternative(projection_frame_ref(gen), "type", "full_replacement"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("operation_id", string_form())
          .required("data", gen.type_form("SessionAck", session_ack_json_schema))
          .tagged("ack"),
      InlineFrame{}.required("error", error_detail_ref(gen)).tagged("error"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("participant_id", string_form())
          .required("pose", presence_pose_ref(gen))
          .tagged("presence"),
      InlineFrame{}.required("session_id", string_form()).required("data", map_form(any_form())).tagged("peer_host"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("data", map_form(any_form()))
          .tagged("peer_personal"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("from", string_form())
          .required("host_generation", uint64_form())
          .required("signal", map_form(any_form()))
          .tagged("peer_signal"),
      InlineFrame{}
          .required("session_id", string_form())
          .required("from", string_form())
          .required("channel_id", string_form())
          .required("signal", map_form(any_form()))
          .tagged("media_signal"),
      InlineFrame{}
          .nullable("session_id", string_form())
          .nullable("reason", string_form())
          .tagged("resync_required"),
  });
  return out;
}

}  // namespace vornakel::protocol::schema
