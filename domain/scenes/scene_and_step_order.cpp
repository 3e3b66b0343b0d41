/*
 * Sorts scene entries and cues in place, and turns a move to the front into a list of order edits.
 * The presets are only read; the edits go back to the caller as pairs. Malformed numbers raise no
 * error, since the two helpers map them to a default.
 */
#include "domain/scenes/scene_and_step_order.hpp"

#include <algorithm>
#include <optional>

#include "domain/world/session_objects.hpp"
#include "domain/session/state_access.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// Negative, floating-point and non-numeric values count as no index, so such cues sort with those
// that lack one.
std::optional<std::uint64_t> step_index(const Json& cue) {
  const Json& index = member_or_null(cue, "step_index");
  if (!index.is_number_unsigned() && !(index.is_number_integer() && index.get<std::int64_t>() >= 0))
    return std::nullopt;
  return support::json_u64(index);
}

// A missing preset or a non-numeric order reads as 0, so giving such a scene position 0 yields no
// edit.
double order_value(const Json& presets, std::string_view id) {
  const Json& order = member_or_null(member_or_null(presets, id), "order");
  return order.is_number() ? order.get<double>() : 0.0;
}

}  // namespace

void sort_scenes_by_order(std::vector<SceneEntry>& scenes) {
  std::stable_sort(scenes.begin(), scenes.end(), [](const SceneEntry& a, const SceneEntry& b) {
    return compare_scenes_by_order(a.first, *a.second, b.first, *b.second) < 0;
  });
}

void sort_cues_by_step_index(std::span<Json> cues) {
  std::stable_sort(cues.begin(), cues.end(), [](const Json& a, const Json& b) {
    const auto ia = step_index(a);
    const auto ib = step_index(b);
    // Tested first so that two cues without an index compare equal, as a strict weak ordering
    // requires.
    if (!ib) return false;
    if (!ia) return true;
    return *ia < *ib;
  });
}

std::vector<std::pair<std::string, Json>> collect_edit_entries_ordered(std::string_view first,
                                                                       const std::vector<std::string>& ordered_ids,
                                                                       std::uint64_t first_position,
                                                                       const Json& scene_presets) {
  // With orders a=0, b=1, c=2, d=3, moving b to first position 0 numbers the candidates b=0, a=1,
  // c=2, d=3; only b and a differ from their stored order and are returned.
  std::vector<std::string> candidates{std::string(first)};
  for (const std::string& id : ordered_ids)
    if (id != first) candidates.push_back(id);
  std::vector<std::pair<std::string, Json>> changed;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const std::uint64_t position = support::sat_add(first_position, static_cast<std::uint64_t>(k));
    if (order_value(scene_presets, candidates[k]) != static_cast<double>(position))
      changed.emplace_back(candidates[k], Json(position));
  }
  return changed;
}

}  // namespace vornakel::domain
