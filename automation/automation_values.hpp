#pragma once
// Small operations on JSON values shared by the automation actions, the browser host's physics
// and world editing. (A string test over a JSON list is validation::list_contains_string.)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace vornakel::automation {

// The last step whose `action` is an object of type "scene.activate".
const Json* last_scene_activate_step(std::span<const Json> steps);

// Whether a reported scale equals the stored one: every compared component of `reported` is a
// number above 0 within 1e-5 × max(1, |stored|); only the common length is compared.
bool json_number_arrays_nearly_equal(const Json& reported, const Json& stored);

// Walks the ids a reordering gives positions to and yields those whose stored `order` differs.
class MisorderedSiblings {
 public:
  MisorderedSiblings(std::optional<std::string> first_id, std::vector<std::string> ids, std::string left_out);
  // The next (position, id) whose object's `order` (0 when missing or not a number) is not the
  // position; none when the walk is done.
  std::optional<std::pair<std::uint64_t, std::string>> next(const Json& objects);

 private:
  std::optional<std::string> first_id_;
  bool first_taken_ = false;
  std::vector<std::string> ids_;
  std::size_t index_ = 0;
  std::string left_out_;
  std::uint64_t position_ = 0;
};

}  // namespace vornakel::automation
