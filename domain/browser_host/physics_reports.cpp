/*
 * Takes readiness reports and numbered body batches from participants, and writes accepted bodies
 * into the runtime entries of the state. A readiness report either stores or drops the sender's
 * entry in the host's physics, and the authorities are then refreshed from those entries. A batch
 * counts only when its sender is the elected authority of the scene and its epoch, revision,
 * generation and sequence fit. Its bodies are then checked as a whole, written one member at a
 * time and followed by the item drop step. Malformed input and forbidden bodies give an error,
 * while a well-formed batch that is out of date gives false.
 */
#include "domain/browser_host/physics_reports.hpp"

#include "domain/session/state_rollback.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "automation/automation_values.hpp"
#include "domain/browser_host/item_drops.hpp"
#include "domain/browser_host/physics_election.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/physics_selections.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/counters.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

constexpr std::string_view readiness_invalid = "物理準備状態が不正です";
constexpr std::string_view batch_size_invalid = "物理更新の個数が不正です";
constexpr std::string_view sequence_invalid = "物理更新の番号が不正です";
constexpr std::string_view body_not_simulated = "物理更新の対象外です";
constexpr std::string_view body_invalid = "物理更新の値が不正です";

// A missing or non-text scene_id becomes no scene. Callers go on with the scene_id of the set they
// get back, not with this value.
SceneId scene_member(const Json& value) {
  if (const std::string* scene = json_string(member_or_null(value, "scene_id"))) return *scene;
  return std::nullopt;
}

// A missing member or one of another kind never matches, even when the text is empty.
bool text_member_equals(const Json& value, std::string_view key, const std::string& text) {
  const std::string* member = json_string(member_or_null(value, key));
  return member != nullptr && *member == text;
}

bool same_epoch(const Json& report, const Json& state) {
  return json_equal(member_or_null(report, "state_epoch"), member_or_null(state, "state_epoch"));
}

// Exactly `size` finite numbers, each within ±limit.
bool bounded_numbers(const Json& value, std::size_t size, double limit) {
  if (!value.is_array() || value.size() != size) return false;
  for (const Json& element : value) {
    const std::optional<double> number = json_number(element);
    if (!number || !std::isfinite(*number) || std::abs(*number) > limit) return false;
  }
  return true;
}

// None unless there are exactly four finite numbers. The square root is left to unit_rotation, so
// callers compare against squared bounds.
std::optional<double> squared_norm(const Json& rotation) {
  if (!rotation.is_array() || rotation.size() != 4) return std::nullopt;
  double sum = 0;
  for (const Json& element : rotation) {
    const std::optional<double> number = json_number(element);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    sum += *number * *number;
  }
  return sum;
}

// The stored scale takes part because a body may move an object but not resize it. An object
// without a stored scale array fails here, which the write loop of apply_physics_body_update
// relies on.
bool body_is_valid(const Json& body, const Json& stored_scale) {
  if (!body.is_object()) return false;
  const Json& transform = member_or_null(body, "transform");
  if (!transform.is_object()) return false;
  if (!bounded_numbers(member_or_null(transform, "position"), 3, 100000)) return false;
  const std::optional<double> norm = squared_norm(member_or_null(transform, "rotation"));
  // The bounds are on the squared length, so the length itself may run from about 0.995 to 1.005.
  // A rotation of 0, 0, 0, 1.004 gives 1.008 and passes; 1.006 in the last place gives 1.012 and
  // is refused.
  if (!norm || !(*norm >= 0.99 && *norm <= 1.01)) return false;
  const Json& scale = member_or_null(transform, "scale");
  if (!bounded_numbers(scale, 3, 100000) || !stored_scale.is_array()) return false;
  for (const Json& component : scale)
    if (!(*json_number(component) > 0)) return false;
  if (!automation::json_number_arrays_nearly_equal(scale, stored_scale)) return false;
  return bounded_numbers(member_or_null(body, "velocity"), 3, 100) &&
         bounded_numbers(member_or_null(body, "angular_velocity"), 3, 50) &&
         member_or_null(body, "sleeping").is_boolean();
}

// Accepted rotations may be off unit length by a percent, more than a world matrix accepts;
// stored as they came, a body would break every later transform of its object. They are stored
// at unit length; one already there is kept as it was sent.
Json unit_rotation(const Json& rotation) {
  // Dereferenced without a test, so the rotation must already have passed body_is_valid.
  const double norm = *squared_norm(rotation);
  if (norm == 1.0) return rotation;
  const double length = std::sqrt(norm);
  Json out = Json::array();
  for (const Json& element : rotation) out.push_back(*json_number(element) / length);
  return out;
}

// The runtime entry a body is written into: absent, null or an object. Another kind of value
// there was not written by the host and is left alone.
bool entry_takes_bodies(const Json& state, const std::string& id) {
  const Json& runtime = member_or_null(state, "runtime_objects");
  if (runtime.is_null()) return true;
  if (!runtime.is_object()) return false;
  const Json& entry = member_or_null(runtime, id);
  return entry.is_null() || entry.is_object();
}

// Needs a body that passed body_is_valid and an id that passed entry_takes_bodies. Returns whether
// any member differed from what the state held.
bool write_body(Json& state, const std::string& id, const Json& body, const Json& stored_scale) {
  Json transform = member_or_null(body, "transform");
  // The sent scale only has to be nearly equal, so the stored one is kept; otherwise small
  // differences could add up over many batches.
  transform["scale"] = stored_scale;
  // Done before the comparison below, so a body sent again with the same off-unit rotation equals
  // what was stored and counts as no change.
  transform["rotation"] = unit_rotation(transform["rotation"]);
  const std::pair<std::string_view, Json> members[] = {{"transform", std::move(transform)},
                                                       {"velocity", member_or_null(body, "velocity")},
                                                       {"angular_velocity", member_or_null(body, "angular_velocity")},
                                                       {"sleeping", member_or_null(body, "sleeping")}};
  bool changed = false;
  for (const auto& [key, value] : members) {
    const Json& current = member_or_null(member_or_null(member_or_null(state, "runtime_objects"), id), key);
    // Equal members are skipped before anything is created, so a resting body sent again leaves
    // the state untouched.
    if (json_equal(current, value)) continue;
    entry_for_write(state, "runtime_objects", id);
    Json& runtime = state["runtime_objects"];
    // A missing or null container becomes an object here, and the entry likewise below. Other
    // kinds were refused earlier by entry_takes_bodies.
    if (runtime.is_null()) runtime = Json::object();
    Json& entry = runtime[id];
    if (entry.is_null()) entry = Json::object();
    entry[std::string(key)] = value;
    changed = true;
  }
  return changed;
}

}  // namespace

DomainResult<bool> report_physics_ready(BrowserHost& host, std::string_view identity_id, const Json& report,
                                        std::int64_t now, support::RandomSource& random) {
  const Json& state = host.read_state();
  TRY(find_member_participant(state, identity_id));
  const Json& ready = member_or_null(report, "ready");
  if (!ready.is_boolean()) return std::unexpected(domain_error("INVALID_PHYSICS", readiness_invalid));
  // Taken before the reports change, so that the comparison at the end sees every authority added,
  // removed or replaced by this call.
  const AuthorityGenerations before = physics_authority_generations(host.physics);
  const auto set = physics_objects_of_scene(host.physics, state, scene_member(report), now);
  // The report must name the current epoch and the revision of the set just worked out; a front
  // end that loaded an older set does not count as ready.
  const bool qualifies = ready.get<bool>() && participant_may_report_physics(state, identity_id, set->scene_id) &&
                         same_epoch(report, state) && text_member_equals(report, "revision", set->revision) &&
                         participant_sees_physics_objects(*set, state, identity_id);
  if (qualifies) {
    // A repeated report replaces the earlier one and renews its lifetime: sent at 10000, it
    // expires at 16000.
    host.physics.readiness_reports.insert_or_assign(
        std::string(identity_id),
        ReadinessReport{set->revision, set->scene_id, json_u64(member_or_null(state, "state_epoch")).value_or(0),
                        now + physics_readiness_lifetime_ms});
  } else if (auto found = host.physics.readiness_reports.find(identity_id);
             found != host.physics.readiness_reports.end()) {
    // A report that is not ready, or no longer matches, withdraws the earlier one at once instead
    // of letting it run out.
    host.physics.readiness_reports.erase(found);
  }
  // Runs after a withdrawal too, since losing a report can cost the sender its authority.
  refresh_physics_authorities(host.physics, state, now, random);
  return physics_authority_generations(host.physics) != before;
}

DomainResult<bool> apply_physics_update_batch(BrowserHost& host, std::string_view identity_id, const Json& batch,
                                              std::int64_t now, support::RandomSource& random) {
  host.lighting_key_cache.clear();
  const ViewInputWatch watch(host);
  const HostWriteWatch heard(host);
  Json& state = host.writable_state();
  TRY(find_member_participant(state, identity_id));
  const Json& objects = member_or_null(batch, "objects");
  if (!objects.is_object() || objects.size() > max_physics_bodies_per_batch)
    return std::unexpected(domain_error("INVALID_PHYSICS", batch_size_invalid));
  const Json& sequence_value = member_or_null(batch, "sequence");
  // Only integer JSON numbers count, so 5.0 is refused. Zero is refused below as well.
  const std::optional<std::uint64_t> sequence =
      sequence_value.is_number_integer() ? json_u64(sequence_value) : std::nullopt;
  if (!sequence || *sequence == 0) return std::unexpected(domain_error("INVALID_PHYSICS", sequence_invalid));
  const auto set = physics_objects_of_scene(host.physics, state, scene_member(batch), now);
  // Elected before the lookup, so the batch is judged against the authority as it stands now, not
  // one whose readiness has lapsed.
  elect_physics_authority(host.physics, state, *set, now, random);
  const auto authority = host.physics.authorities.find(set->scene_id);
  // Gaps in the numbers are fine: after 7, a batch numbered 9 is taken, and a later 8 is ignored.
  if (authority == host.physics.authorities.end() || authority->second.identity_id != identity_id ||
      !same_epoch(batch, state) || !text_member_equals(batch, "revision", set->revision) ||
      !text_member_equals(batch, "generation", authority->second.generation) ||
      *sequence <= authority->second.sequence)
    return false;
  const bool changed = TRY(apply_physics_body_update(*set, state, objects));
  // Reached only when the bodies were accepted, so a refused batch does not use up its number. A
  // batch that changed nothing does.
  authority->second.sequence = *sequence;
  if (changed) bump_state_counter(state, "state_revision");
  return changed;
}

DomainResult<bool> apply_physics_body_update(const PhysicsObjectSet& set, Json& state, const Json& objects) {
  bool changed = false;
  if (!objects.empty()) {
    // The members of a JSON object are kept in id order.
    for (const auto& [id, body] : objects.items()) {
      if (!set.simulated_object_ids.contains(id) || !entry_takes_bodies(state, id))
        return std::unexpected(domain_error("FORBIDDEN", body_not_simulated));
      const auto stored = set.objects.find(id);
      const Json& stored_scale =
          stored == set.objects.end() ? null_json() : member_or_null(member_or_null(stored->second, "transform"), "scale");
      if (!body_is_valid(body, stored_scale)) return std::unexpected(domain_error("INVALID_PHYSICS", body_invalid));
    }
    // Every id now has a stored object, because the checks above refuse a body without a stored
    // scale; the lookup is therefore used untested.
    for (const auto& [id, body] : objects.items()) {
      const auto stored = set.objects.find(id);
      // write_body stands first so that it runs for every body, even once a change is known.
      changed = write_body(state, id, body, member_or_null(member_or_null(stored->second, "transform"), "scale")) ||
                changed;
    }
  }
  std::vector<std::string> reported;
  reported.reserve(objects.size());
  for (const auto& [id, body] : objects.items()) reported.push_back(id);  // id order
  // Runs for an empty batch too, and after the writes, so it works on the new body states.
  const bool settled = TRY(settle_item_drop(state, set.item_drop_state, reported));
  return changed || settled;
}

}  // namespace vornakel::domain
