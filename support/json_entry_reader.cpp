/*
 * Reads an object's entries one by one, so that a caller can handle each before the next is read.
 * After enter_object, next_key alternates with value, or with enter_object for a nested object,
 * until it gives nullopt; `first_` holds one flag for each open object.
 */
#include "support/json_entry_reader.hpp"

#include <utility>

namespace vornakel::support {

JsonReadError JsonEntryReader::inside(JsonReadError error) const {
  return first_.empty() ? std::move(error) : reader_.fix_position(std::move(error));
}

Result<bool, JsonReadError> JsonEntryReader::enter_object() {
  auto next = reader_.parse_whitespace();
  if (!next) return std::unexpected(inside(std::move(next).error()));
  // The byte is not yet discarded, so after false the caller can still read it through value().
  if (*next != '{') return false;
  TRY(reader_.enter_container());
  reader_.discard();
  first_.push_back(true);
  return true;
}

Result<std::optional<std::string>, JsonReadError> JsonEntryReader::next_key() {
  bool first = first_.back();
  auto key = reader_.next_key(first);
  first_.back() = first;
  if (!key) return std::unexpected(inside(std::move(key).error()));
  if (!*key) {
    // The object is popped before end_map, so an error there is placed as the enclosing level's.
    reader_.leave_container();
    first_.pop_back();
    if (auto closed = reader_.end_map(); !closed) return std::unexpected(inside(std::move(closed).error()));
    return std::nullopt;
  }
  if (auto colon = reader_.parse_object_colon(); !colon) return std::unexpected(inside(std::move(colon).error()));
  return std::move(*key);
}

Result<Json, JsonReadError> JsonEntryReader::value() {
  auto read = reader_.parse_value();
  if (!read) return std::unexpected(inside(std::move(read).error()));
  return std::move(*read);
}

}  // namespace vornakel::support
