/*
 * Checks a participant's pose report, turns it into a sample held by the host, and returns the
 * part of that sample others may see. The work runs through `update_participant_presence`: the
 * pose parts are checked first, then whether the report applies at this moment, then the motion
 * fields, and only after these are the body in the state and the host's `pose_samples` written. A
 * refusal is an error, while a report that does not apply gives a successful null. Sample members
 * starting with "_" are for the host and are renamed or dropped on the way out.
 */
#include "domain/browser_host/presence.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

// Below this bound a double holds every integer exactly. A sample time at or above it is left out
// of the sample, and the report still counts.
constexpr std::uint64_t max_sample_time_ms = 9'007'199'254'740'992ULL;  // 2^53, excluded
// Counted in bytes, so text outside ASCII reaches the limit with fewer characters.
constexpr std::size_t max_expression_bytes = 39;

DomainError invalid_pose(std::string_view message) { return domain_error("INVALID_POSE", message); }

// Finite numbers only; integers count.
std::optional<double> finite_number(const Json& value) {
  const std::optional<double> number = json_number(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

bool valid_position(const Json& value) {
  if (!value.is_array() || value.size() != 3) return false;
  return std::all_of(value.begin(), value.end(), [](const Json& component) {
    const std::optional<double> number = finite_number(component);
    return number && std::abs(*number) <= 100000.0;
  });
}

// The squared length is compared, which needs no root: [0, 0, 0, 1.004] gives 1.008016 and passes,
// [0, 0, 0, 0.99] gives 0.9801 and fails. Components so large that the sum overflows to infinity
// fail the upper bound.
bool valid_rotation(const Json& value) {
  if (!value.is_array() || value.size() != 4) return false;
  double squared = 0.0;
  for (const Json& component : value) {
    const std::optional<double> number = finite_number(component);
    if (!number) return false;
    squared += *number * *number;
  }
  return squared >= 0.99 && squared <= 1.01;
}

// The report applies now: a running session, a connected and ready participant without a
// teleport under way, and the epoch and presence generation the participant is in.
bool report_applies(const Json& state, const Json& participant, const Json& report) {
  // A paused session still takes poses, unlike `participant_may_report_physics`, which requires
  // "open".
  if (!member_equals_text(state, "status", "open") && !member_equals_text(state, "status", "paused")) return false;
  if (!member_is_true(participant, "connected") || !member_is_true(participant, "ready")) return false;
  if (participant_has_pending_teleport(participant)) return false;
  return json_equal(member_or_null(report, "state_epoch"), member_or_null(state, "state_epoch")) &&
         json_equal(member_or_null(report, "presence_generation"), member_or_null(participant, "presence_generation"));
}

DomainResult<void> check_pose_parts(const Json& report) {
  for (const char* name : {"body", "head", "left_hand", "right_hand"}) {
    const Json& part = member_or_null(report, name);
    // A hand may be missing or null. A missing body or head reads as null, which is no object, and
    // so refuses the report.
    const bool optional = std::string_view(name).ends_with("_hand");
    if (optional && part.is_null()) continue;
    if (!pose_part_is_valid(part)) return std::unexpected(invalid_pose("姿勢データが不正です"));
  }
  return {};
}

// The mute is tested first and wins over any route; a participant without a route does not count
// as speaking by proximity.
bool speaks_by_proximity(const Json& state, const Json& participant, std::string_view participant_id) {
  if (member_is_true(participant, "server_muted")) return false;
  const std::optional<std::string> route = participant_voice_route(state, participant_id);
  return route && *route == "proximity";
}

void add_optional_members(const Json& state, const Json& participant, std::string_view participant_id,
                          const Json& report, Json& sample) {
  // The hands were validated by `check_pose_parts` before this runs, so they are copied as they
  // are.
  for (const char* hand : {"left_hand", "right_hand"})
    if (const Json& part = member_or_null(report, hand); !part.is_null()) sample[hand] = part;
  const Json avatar = effective_avatar(state, participant);
  if (!member_equals_text(avatar, "preset", "none"))
    if (const std::string* asset = string_member(avatar, "asset_id")) sample["avatar_asset_id"] = *asset;
  // Clamped, not refused: 1.7 becomes 1.0 and -0.2 becomes 0.0. For a muted participant or another
  // route the member is absent, not zero.
  if (const std::optional<double> speaking = finite_number(member_or_null(report, "speaking"));
      speaking && speaks_by_proximity(state, participant, participant_id))
    sample["speaking"] = std::clamp(*speaking, 0.0, 1.0);
  if (const std::string* expression = string_member(report, "expression");
      expression != nullptr && expression->size() <= max_expression_bytes)
    sample["expression"] = *expression;
}

}  // namespace

bool pose_part_is_valid(const Json& part) {
  return part.is_object() && valid_position(member_or_null(part, "position")) &&
         valid_rotation(member_or_null(part, "rotation"));
}

// A missing stance means "standing", but a present one must be a known name. `fly` and `sprinting`
// are written on every success, whereas `grounded` and `vertical_velocity` appear only when
// reported, so a reader can tell "not reported" from false or 0.
DomainResult<Json> read_pose_motion_fields(const Json& report) {
  Json fields = Json::object();
  const Json& stance = member_or_null(report, "stance");
  if (stance.is_null()) {
    fields["stance"] = "standing";
  } else {
    const std::string* name = json_string(stance);
    if (name == nullptr || (*name != "standing" && *name != "crouching" && *name != "prone"))
      return std::unexpected(invalid_pose("姿勢の種類が不正です"));
    fields["stance"] = *name;
  }
  fields["fly"] = member_is_true(report, "fly");
  fields["sprinting"] = member_is_true(report, "sprinting");
  if (const Json& grounded = member_or_null(report, "grounded"); !grounded.is_null()) {
    if (!grounded.is_boolean()) return std::unexpected(invalid_pose("接地状態が不正です"));
    fields["grounded"] = grounded;
  }
  if (const Json& velocity = member_or_null(report, "vertical_velocity"); !velocity.is_null()) {
    const std::optional<double> number = velocity.is_number() ? finite_number(velocity) : std::nullopt;
    if (!number || std::abs(*number) > 100.0) return std::unexpected(invalid_pose("垂直速度が不正です"));
    fields["vertical_velocity"] = *number;
  }
  return fields;
}

Json public_presence_pose(const Json& sample) {
  Json pose = Json::object();
  if (!sample.is_object()) return pose;
  for (const auto& [key, value] : sample.items()) {
    // The two renamed keys must be tested before the "_" prefix, or they would be dropped with the
    // private ones such as `_scene_id`.
    if (key == "_state_epoch")
      pose["state_epoch"] = value;
    else if (key == "_presence_generation")
      pose["presence_generation"] = value;
    else if (!key.starts_with("_"))
      pose[key] = value;
  }
  return pose;
}

DomainResult<Json> update_participant_presence(BrowserHost& host, std::string_view identity_id, const Json& report,
                                               std::int64_t now) {
  // Both watches are built before the state is read and live until the return, so they span the
  // two writes at the end.
  const ViewInputWatch watch(host);
  const HostWriteWatch heard(host);
  const Json& state = host.read_state();
  // Read where it stands: nothing below reads it once the body is moved.
  const Json& participant = *TRY(find_member_participant(state, identity_id));
  // A report without its pose ("x", {}) is refused even at a moment that would ignore it: only
  // a well-formed report can be one that merely came late.
  TRY(check_pose_parts(report));
  // The motion fields are read only after this point, so a late report with a bad stance is
  // ignored, not refused.
  if (!report_applies(state, participant, report)) return Json();
  // An own copy, since it is still needed as the key of `pose_samples` after the state has been
  // written.
  const std::string participant_id = *TRY(require_string_field(participant, "id"));

  Json sample = JsonObjectBuilder()
                    .add("_presence_generation", member_or_null(participant, "presence_generation"))
                    .add("_state_epoch", member_or_null(state, "state_epoch"))
                    .add("body", member_or_null(report, "body"))
                    .add("head", member_or_null(report, "head"))
                    .add("participant_id", participant_id)
                    .add("timestamp", now)
                    .take();
  const SceneId scene = participant_scene_id(state, participant);
  sample["_scene_id"] = scene ? Json(*scene) : Json();
  if (const std::optional<std::uint64_t> time = json_u64(member_or_null(report, "sample_time_ms"));
      time && *time < max_sample_time_ms)
    sample["sample_time_ms"] = *time;
  // The last step that can refuse the report by returning an error; it has to stay above the
  // writes so that a refused report leaves state and samples as they were.
  const Json motion = TRY(read_pose_motion_fields(report));
  for (const auto& [key, value] : motion.items()) sample[key] = value;
  add_optional_members(state, participant, participant_id, report, sample);

  move_participant_body(host.writable_state(), participant_id, member_or_null(report, "body"));
  // Taken before the sample is moved into the host; the other way round it would read a moved-from
  // value. The assignment replaces the participant's earlier sample.
  Json pose = public_presence_pose(sample);
  host.pose_samples[participant_id] = std::move(sample);
  return pose;
}

}  // namespace vornakel::domain
