#include "domain/session/counters.hpp"

#include <cmath>

#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/codec/codec.hpp"
#include "support/json_object_builder.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// The counter held in `slot` (a missing or unreadable one counts as 0) raised by one, in place.
std::uint64_t bump_counter_slot(Json& slot) {
  std::uint64_t next = 1;
  if (auto n = support::json_u64(slot)) next = support::next_revision(*n);
  slot = next;
  return next;
}

}  // namespace

std::uint64_t bump_json_counter(Json& object, std::string_view key) {
  if (object.is_null()) object = Json::object();
  if (!object.is_object()) return 1;
  // One search finds the counter or where it goes.
  Json::object_t& members = object.get_ref<Json::object_t&>();
  const auto at = members.lower_bound(key);
  if (at != members.end() && at->first == key) return bump_counter_slot(at->second);
  members.emplace_hint(at, key, std::uint64_t{1});
  return 1;
}

std::uint64_t bump_state_counter(Json& state, std::string_view key) {
  if (!state.is_object() && !state.is_null()) return 1;
  // The member handed out for writing is the counter itself.
  return bump_counter_slot(member_for_write(state, key));
}

void bump_entity_revision(Json& state, std::string_view entity_type, std::string_view entity_id) {
  std::string key(entity_type);
  key += ':';
  key += entity_id;
  Json* revisions = entry_for_write(state, "entity_revisions", key);
  if (revisions == nullptr) return;
  bump_json_counter(*revisions, key);
}

std::uint64_t count_participant_receipts(const Json& receipts, std::string_view participant_id) {
  if (!receipts.is_object()) return 0;
  std::string prefix(participant_id);
  prefix += ':';
  const Json::object_t& keys = receipts.get_ref<const Json::object_t&>();
  std::uint64_t count = 0;
  for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.starts_with(prefix); ++it) ++count;
  return count;
}

Json default_audience_all() {
  // Built member by member: a braced list copies each member once more.
  return support::JsonObjectBuilder().add("include_gm", false).add("scope", "all").take();
}

Json default_transform_value() {
  const std::uint64_t zero = 0;
  const std::uint64_t one = 1;
  return Json{{"position", Json::array({zero, zero, zero})},
              {"rotation", Json::array({zero, zero, zero, one})},
              {"scale", Json::array({one, one, one})}};
}

std::vector<Json> clone_json_array_or_empty(const Json& value) {
  if (!value.is_array()) return {};
  return std::vector<Json>(value.begin(), value.end());
}

namespace {

// The protocol's writer of a float: null when it is not finite.
Json finite_or_null(double value) { return protocol::codec::write_f64(value); }

}  // namespace

Json vec3_to_json(float x, float y, float z) {
  return Json::array({finite_or_null(x), finite_or_null(y), finite_or_null(z)});
}

Json quat_to_json(float x, float y, float z, float w) {
  return Json::array({finite_or_null(x), finite_or_null(y), finite_or_null(z), finite_or_null(w)});
}

}  // namespace vornakel::domain
