#pragma once
// Where a caller follows what was written of the characters between commands (the host), the
// characters a command's privacy upkeep reads: while a scope lives on a state, the upkeep of a
// command applied to it reads only the characters the scope names, and every other record is
// taken to need nothing.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

class CharacterUpkeepScope {
 public:
  using Ids = std::set<std::string, std::less<>>;
  // `ids`: the characters whose record or access entry ("character:" + id) may have been written
  // since the upkeep last ran; none when any may have been.
  CharacterUpkeepScope(const Json& state, std::optional<Ids> ids);
  CharacterUpkeepScope(const CharacterUpkeepScope&) = delete;
  CharacterUpkeepScope& operator=(const CharacterUpkeepScope&) = delete;
  ~CharacterUpkeepScope();

  // The scope that lives on `state`; nullptr when none does.
  static CharacterUpkeepScope* on(const Json& state);
  const std::optional<Ids>& ids() const { return ids_; }
  // The upkeep ran on the characters named (all of them, without ids).
  bool walked() const { return walked_; }
  void mark_walked() { walked_ = true; }

 private:
  const Json* state_;
  std::optional<Ids> ids_;
  bool walked_ = false;
  CharacterUpkeepScope* enclosing_;
};

// Writes the folded records in place of the stored ones and drops their access entries.
void write_folded_character_records(Json& state, const std::vector<std::pair<std::string, Json>>& folded);
// migrate_character_acl_entries, on the characters the scope that lives on the state names (on
// every one when none lives there or it names none); the scope learns that it ran.
void migrate_scoped_character_acl_entries(Json& state);

}  // namespace vornakel::domain
