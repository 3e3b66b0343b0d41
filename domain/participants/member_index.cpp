/*
 * Finds the active record of an identity through two maps: identity to participant ids, and
 * participant id back to the identity it was filed under. The second map lets one record be
 * refiled after a change without a walk over the rest. A look-up checks the record against the
 * state before giving it out, so a filing that no longer holds yields none.
 */
#include "domain/participants/member_index.hpp"

#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Read off the record's own map: every look-up for a member passes here, once for each record a
// walk passes.
bool holds_true(const Json::object_t& members, std::string_view key) {
  const auto found = members.find(key);
  return found != members.end() && found->second.is_boolean() && found->second.get<bool>();
}

const Json* entry_of(const Json& map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  const Json::object_t& members = map.get_ref<const Json::object_t&>();
  const auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

}  // namespace

bool record_is_member_of(const Json& record, std::string_view identity_id) {
  // What member_equals_text on "identity_id" and an active participant_exclusion say.
  if (!record.is_object()) return false;
  const Json::object_t& members = record.get_ref<const Json::object_t&>();
  const auto identity = members.find(std::string_view("identity_id"));
  if (identity == members.end() || !identity->second.is_string() ||
      identity->second.get_ref<const std::string&>() != identity_id)
    return false;
  // Just a boolean true excludes a record; a missing flag, or one of another type, counts as not
  // set.
  return !holds_true(members, "banned") && !holds_true(members, "removed");
}

// Adds without taking out an older filing, so the callers clear first: rebuild empties both maps,
// refresh removes the one id.
void MemberIndex::add(std::string_view participant_id, const Json& record) {
  // A record names its identity by text, or answers to none (member_equals_text).
  const std::string* identity = string_member(record, "identity_id");
  if (identity == nullptr || participant_exclusion(record) != ParticipantExclusion::active) return;
  active_[*identity].emplace(participant_id);
  filed_.insert_or_assign(std::string(participant_id), *identity);
}

void MemberIndex::rebuild(const Json& state) {
  ++readings_;
  active_.clear();
  filed_.clear();
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return;
  for (const auto& [id, record] : participants.get_ref<const Json::object_t&>()) add(id, record);
}

void MemberIndex::refresh(const Json& state, std::string_view participant_id) {
  ++readings_;
  // The old place is found by the identity filed earlier, as the record may name another by now.
  // If p1 went from "a" to "b", p1 leaves the set of "a" and is then added under "b". An emptied
  // set is erased, because find takes the first id of a set without asking whether there is one.
  if (const auto filed = filed_.find(participant_id); filed != filed_.end()) {
    if (const auto ids = active_.find(filed->second); ids != active_.end()) {
      if (const auto id = ids->second.find(participant_id); id != ids->second.end()) ids->second.erase(id);
      if (ids->second.empty()) active_.erase(ids);
    }
    filed_.erase(filed);
  }
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return;
  if (const Json* record = support::json_member(participants, participant_id)) add(participant_id, *record);
}

const Json* MemberIndex::find(const Json& state, std::string_view identity_id) const {
  const auto ids = active_.find(identity_id);
  if (ids == active_.end()) return nullptr;
  const Json* participants = entry_of(state, "participants");
  // The smallest id comes first in the set, which is the record a walk in key order would meet
  // first.
  const Json* record = participants != nullptr ? entry_of(*participants, *ids->second.begin()) : nullptr;
  return record != nullptr && record_is_member_of(*record, identity_id) ? record : nullptr;
}

const Json* kept_member_record(const Json& state, std::string_view identity_id) {
  return MemberIndexInUse::first_answer(
      [&](MemberIndexKeeper& keeper) { return keeper.member_of(state, identity_id); });
}

}  // namespace vornakel::domain
