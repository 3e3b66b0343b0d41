/*
 * Offers small lookups and comparisons on JSON values: the last scene activation among steps, a
 * tolerant number comparison, and a resumable walk over siblings whose stored order is off.
 */
#include "automation/automation_values.hpp"

#include <algorithm>
#include <cmath>

namespace vornakel::automation {
namespace {

// A missing order reads as 0, so such an object counts as correctly placed at position 0 and
// misplaced anywhere else.
double stored_order(const Json& objects, const std::string& id) {
  const Json* object = support::json_member(objects, id);
  const Json* order = object ? support::json_member(*object, "order") : nullptr;
  return order ? support::json_number(*order).value_or(0) : 0;
}

}  // namespace

const Json* last_scene_activate_step(std::span<const Json> steps) {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const Json* action = support::json_member(*step, "action");
    if (!action || !action->is_object()) continue;
    const std::string* type = support::json_string_member(*action, "type");
    if (type && *type == "scene.activate") return &*step;
  }
  return nullptr;
}

bool json_number_arrays_nearly_equal(const Json& reported, const Json& stored) {
  // A value that is not an array has length 0, so nothing is compared and the result is true.
  std::size_t n = std::min(reported.is_array() ? reported.size() : 0, stored.is_array() ? stored.size() : 0);
  for (std::size_t i = 0; i < n; ++i) {
    auto x = support::json_number(reported[i]);
    auto y = support::json_number(stored[i]);
    if (!x || !y || !(*x > 0)) return false;
    // The tolerance is absolute up to a stored magnitude of 1 and relative above: 0.00001 for 0.5,
    // but 0.002 for 200.
    if (std::fabs(*x - *y) > 1e-5 * std::max(1.0, std::fabs(*y))) return false;
  }
  return true;
}

MisorderedSiblings::MisorderedSiblings(std::optional<std::string> first_id, std::vector<std::string> ids,
                                       std::string left_out)
    : first_id_(std::move(first_id)), ids_(std::move(ids)), left_out_(std::move(left_out)) {}

// Each call resumes where the last one stopped. Positions advance for correctly placed ids too,
// while the left-out id takes none: with first "a", ids b, c, d and c left out, the expected
// orders are a 0, b 1, d 2.
std::optional<std::pair<std::uint64_t, std::string>> MisorderedSiblings::next(const Json& objects) {
  if (!first_taken_) {
    first_taken_ = true;
    if (first_id_) {
      std::uint64_t position = position_++;
      if (stored_order(objects, *first_id_) != static_cast<double>(position)) return std::pair{position, *first_id_};
    }
  }
  while (index_ < ids_.size()) {
    const std::string& id = ids_[index_++];
    if (id == left_out_) continue;
    std::uint64_t position = position_++;
    if (stored_order(objects, id) != static_cast<double>(position)) return std::pair{position, id};
  }
  return std::nullopt;
}

}  // namespace vornakel::automation
