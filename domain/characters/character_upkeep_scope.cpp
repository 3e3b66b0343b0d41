/*
 * Keeps the living scopes of a thread as a linked stack and runs two upkeeps either on the whole
 * state or on the ids a scope names. A constructor pushes the scope, the destructor pops it, and
 * both upkeep functions find theirs through on(). They mark the scope only after their work is
 * done.
 */
#include "domain/characters/character_upkeep_scope.hpp"

#include <utility>
#include <vector>

#include "domain/characters/character_privacy.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// The scopes that live, the newest first (each names the one before it).
thread_local CharacterUpkeepScope* newest_scope = nullptr;

}  // namespace

// Leaves participants_ without a value, so the capability upkeep covers every participant.
CharacterUpkeepScope::CharacterUpkeepScope(const Json& state, std::optional<Ids> ids)
    : state_(&state), ids_(std::move(ids)), enclosing_(newest_scope) {
  newest_scope = this;
}

CharacterUpkeepScope::CharacterUpkeepScope(const Json& state, Names names)
    : CharacterUpkeepScope(state, std::move(names.characters)) {
  participants_ = std::move(names.participants);
  possessions_read_written_ = names.possessions_read_written;
}

// Restores the scope that was newest at construction, so scopes on one thread must end in the
// reverse order of their creation.
CharacterUpkeepScope::~CharacterUpkeepScope() { newest_scope = enclosing_; }

CharacterUpkeepScope* CharacterUpkeepScope::on(const Json& state) {
  // Scopes match by the state's address, not its content: a copy of the state finds none, and of
  // two scopes on one state the inner one wins.
  for (CharacterUpkeepScope* scope = newest_scope; scope != nullptr; scope = scope->enclosing_)
    if (scope->state_ == &state) return scope;
  return nullptr;
}

void migrate_scoped_character_acl_entries(Json& state) {
  CharacterUpkeepScope* scope = CharacterUpkeepScope::on(state);
  if (scope == nullptr || !scope->ids()) {
    migrate_character_acl_entries(state);
  } else {
    // As the whole walk: every record is folded before any is written.
    std::vector<std::pair<std::string, Json>> folded;
    // A named id with no stored object, such as a deleted character, is skipped.
    const Json& characters = member_or_null(state, "characters");
    if (characters.is_object())
      for (const std::string& key : *scope->ids())
        if (const Json* record = support::json_member(characters, key);
            record != nullptr && record->is_object() && has_character_acl_entry(state, key, *record))
          folded.emplace_back(key, fold_character_acl_into_privacy(state, *record));
    write_folded_character_records(state, folded);
  }
  if (scope != nullptr) scope->mark_walked();
}

bool sync_scoped_participant_capabilities(Json& state) {
  CharacterUpkeepScope* scope = CharacterUpkeepScope::on(state);
  const bool changed = scope == nullptr || !scope->participant_ids()
                           ? sync_participant_capabilities(state)
                           : sync_named_participant_capabilities(state, *scope->participant_ids());
  if (scope != nullptr) scope->mark_synced();
  return changed;
}

}  // namespace vornakel::domain
