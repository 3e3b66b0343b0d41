#pragma once
// object[key] for writing, as operator[] hands it out (a null made an empty object first, the
// member added as null when missing), found with one search on the key where it stands: no
// spare text of the key and no spare member made and dropped where the key is there already.
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::support {

inline Json& json_member_slot(Json& object, std::string_view key) {
  if (!object.is_object()) return object[std::string(key)];
  Json::object_t& members = object.get_ref<Json::object_t&>();
  const auto at = members.lower_bound(key);
  if (at != members.end() && at->first == key) return at->second;
  return members.emplace_hint(at, key, nullptr)->second;
}

}  // namespace vornakel::support
