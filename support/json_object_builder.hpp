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
  JsonObjectBuilder() : value_(Json::value_t::object) {}

  // Adds the member `key` (the first value given for a key stands, as in a braced list). Most
  // records are written in key order: a key after the last one goes straight to the end, its
  // text made in its place, without searching the members already there; any other key finds
  // its place as an insert does.
  template <class Key>
  JsonObjectBuilder& add(Key&& key, Json member) & {
    Json::object_t& object = value_.get_ref<Json::object_t&>();
    object.emplace_hint(object.end(), std::forward<Key>(key), std::move(member));
    return *this;
  }
  template <class Key>
  JsonObjectBuilder&& add(Key&& key, Json member) && {
    return std::move(add(std::forward<Key>(key), std::move(member)));
  }

  Json take() && { return std::move(value_); }

 private:
  Json value_;
};

}  // namespace vornakel::support
