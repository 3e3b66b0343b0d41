#pragma once
// A JSON object built member by member, each value moved into its place. A braced list of
// key-value pairs builds a two-element array for every member before it becomes the object;
// on the records a command writes (a dice job, a result message, a log entry) that is as much
// work again as the object itself.
#include <string>
#include <utility>

#include "support/json.hpp"

namespace vornakel::support {

class JsonObjectBuilder {
 public:
  JsonObjectBuilder() : value_(Json::object()) {}

  // Adds the member `key` (the first value given for a key stands, as in a braced list).
  JsonObjectBuilder& add(std::string key, Json member) & {
    value_.get_ref<Json::object_t&>().emplace(std::move(key), std::move(member));
    return *this;
  }
  JsonObjectBuilder&& add(std::string key, Json member) && { return std::move(add(std::move(key), std::move(member))); }

  Json take() && { return std::move(value_); }

 private:
  Json value_;
};

}  // namespace vornakel::support
