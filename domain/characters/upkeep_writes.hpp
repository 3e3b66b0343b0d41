#pragma once
// What the work under way wrote of the maps the character, motion and voice upkeeps read, looked
// up once and shared by them; a step that writes either map reads them again for the next.
#include <optional>
#include <string>
#include <vector>

#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

struct UpkeepWrites {
  // As StateBefore::changed_entries of each map: the ids written, none when any entry may differ.
  std::optional<std::vector<std::string>> participants;
  std::optional<std::vector<std::string>> characters;

  static UpkeepWrites of(const StateBefore& before) {
    return UpkeepWrites{before.changed_entries("participants"), before.changed_entries("characters")};
  }
};

}  // namespace vornakel::domain
