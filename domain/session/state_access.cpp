#include "domain/session/state_access.hpp"

#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

const std::string* string_member(const Json& value, std::string_view key) {
  return support::json_string_member(value, key);
}

std::uint64_t read_counter(const Json& value) { return support::json_u64(value).value_or(0); }

std::optional<std::int64_t> read_time(const Json& value) { return support::json_i64(value); }

Json time_value(std::int64_t millis) {
  if (millis >= 0) return static_cast<std::uint64_t>(millis);
  return millis;
}

Json* object_member_for_write(Json& object, std::string_view key) {
  if (object.is_null()) object = Json::object();
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    // Made here: a work under way on this state keeps it as it was (missing or null), which
    // costs no copy.
    member_for_replace(object, key);
    if (it == object.end()) return &(object[std::string(key)] = Json::object());
    *it = Json::object();
  }
  return it->is_object() ? &*it : nullptr;
}

}  // namespace vornakel::domain
