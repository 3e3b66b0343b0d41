#pragma once
// The two orders that show: scenes by their numeric "order" then id, and the cues of one
// performance run by step.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

using SceneEntry = std::pair<std::string_view, const Json*>;

// Stable, so scenes that compare equal keep the order they came in.
void sort_scenes_by_order(std::vector<SceneEntry>& scenes);
// Stable: cues without a step index first, then by index.
void sort_cues_by_step_index(std::span<Json> cues);
// The new orders when `first` moves to the front: (scene id, position) for each scene whose order
// changes, in candidate order.
std::vector<std::pair<std::string, Json>> collect_edit_entries_ordered(std::string_view first,
                                                                       const std::vector<std::string>& ordered_ids,
                                                                       std::uint64_t first_position,
                                                                       const Json& scene_presets);

}  // namespace vornakel::domain
