#pragma once
// Where a caller follows what was written of the characters between commands (the host), the
// characters a command's privacy upkeep and its placement upkeep read: while a scope lives on a
// state, the upkeep of a command applied to it reads only the characters the scope names (the
// placement upkeep also those the command wrote), and every other record is taken to need
// nothing. It names the participants written too, whose capabilities a command's first upkeep
// brings in step and whose possessions its placement upkeep looks at (with those the command
// wrote, while no character was written and nothing else a possession reads).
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
  // What may have been written since the upkeeps last ran; none when any may have been.
  struct Names {
    // The characters whose record or access entry ("character:" + id) was written.
    std::optional<Ids> characters;
    // The participants whose record was written, for the capabilities' upkeep and the possessions.
    std::optional<Ids> participants;
    // What every possession reads besides the records may have been written: the session's
    // status, its active scene or the document (its scenes).
    bool possessions_read_written = true;
  };
  // `ids`: the characters whose record or access entry ("character:" + id) may have been written
  // since the upkeep last ran; none when any may have been.
  CharacterUpkeepScope(const Json& state, std::optional<Ids> ids);
  CharacterUpkeepScope(const Json& state, Names names);
  CharacterUpkeepScope(const CharacterUpkeepScope&) = delete;
  CharacterUpkeepScope& operator=(const CharacterUpkeepScope&) = delete;
  ~CharacterUpkeepScope();

  // The scope that lives on `state`; nullptr when none does.
  static CharacterUpkeepScope* on(const Json& state);
  const std::optional<Ids>& ids() const { return ids_; }
  // The upkeep ran on the characters named (all of them, without ids).
  bool walked() const { return walked_; }
  void mark_walked() { walked_ = true; }
  // The placements of the characters named (and of those the command wrote) were looked at.
  bool placed() const { return placed_; }
  void mark_placed() { placed_ = true; }
  // The participants whose capabilities the upkeep reads (all of them, without ids), and whether
  // it ran on them.
  const std::optional<Ids>& participant_ids() const { return participants_; }
  bool synced() const { return synced_; }
  void mark_synced() { synced_ = true; }
  bool possessions_read_written() const { return possessions_read_written_; }

 private:
  const Json* state_;
  std::optional<Ids> ids_;
  std::optional<Ids> participants_;
  bool walked_ = false;
  bool placed_ = false;
  bool synced_ = false;
  bool possessions_read_written_ = true;
  CharacterUpkeepScope* enclosing_;
};

// Writes the folded records in place of the stored ones and drops their access entries.
void write_folded_character_records(Json& state, const std::vector<std::pair<std::string, Json>>& folded);
// migrate_character_acl_entries, on the characters the scope that lives on the state names (on
// every one when none lives there or it names none); the scope learns that it ran.
void migrate_scoped_character_acl_entries(Json& state);
// sync_participant_capabilities, on the participants the scope that lives on the state names (on
// every one when none lives there or it names none); the scope learns that it ran.
bool sync_scoped_participant_capabilities(Json& state);

}  // namespace vornakel::domain
