/*
 * Picks participants out of the session state for handout audiences and voice groups, and edits
 * the id lists and channel maps that hold such picks. The collecting functions leave the state
 * alone and return fresh id values, while the retaining functions and extract_non_group_channels
 * change their argument in place. Handout picks are decided by audience_includes_participant;
 * picks for exclusion lists and voice groups go by the "removed" and "banned" flags instead.
 */
#include "domain/participants/audience_selections.hpp"

#include "domain/participants/audiences.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Compares by deep equality, so ids of any JSON type can be looked up; a list that is not an array
// counts as empty.
bool listed_in(const Json& list, const Json& value) {
  if (!list.is_array()) return false;
  for (const Json& element : list)
    if (support::json_equal(element, value)) return true;
  return false;
}

bool is_group(const Json& channel) { return channel.is_object() && member_equals_text(channel, "kind", "group"); }

}  // namespace

// GMs are left out before either audience is asked. The ids are the records' own "id" members, not
// the map keys, and the removed and banned flags play no part here.
std::vector<Json> collect_handout_audience_participant_ids(const Json& state, const Json& first, const Json& second,
                                                           const Json& handout) {
  std::vector<Json> ids;
  const Json& participants = member_or_null(state, "participants");
  const Json& owner = member_or_null(handout, "owner");
  if (!participants.is_object()) return ids;
  for (const auto& [key, record] : participants.items())
    if (!participant_is_gm(record) && audience_includes_participant(first, record, owner) &&
        audience_includes_participant(second, record, owner))
      ids.push_back(member_or_null(record, "id"));
  return ids;
}

// With participants a, b, c and the exclusion list ["b"] the result is a, c; an exclusion list
// that is missing or no array excludes nobody.
std::vector<Json> collect_audience_participant_ids(const Json& state, const Json& excluded) {
  std::vector<Json> ids;
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return ids;
  for (const auto& [key, record] : participants.items())
    if (!member_is_true(record, "removed") && !member_is_true(record, "banned") &&
        !listed_in(excluded, member_or_null(record, "id")))
      ids.push_back(member_or_null(record, "id"));
  return ids;
}

// An empty list needs no checking but a missing one is refused: "participants" with [] gives
// no_list, with null refused_missing_list. A scope that is no string, or "owner", gives
// refused_scope.
HandoutAudienceScope classify_handout_audience_scope(const Json& scope, const Json& participant_ids) {
  const std::string* text = support::json_string(scope);
  if (text != nullptr && (*text == "gm" || *text == "all")) return HandoutAudienceScope::no_list;
  if (text != nullptr && (*text == "participants" || *text == "everyone_except")) {
    if (!participant_ids.is_array()) return HandoutAudienceScope::refused_missing_list;
    return participant_ids.empty() ? HandoutAudienceScope::no_list : HandoutAudienceScope::check_list;
  }
  return HandoutAudienceScope::refused_scope;
}

std::optional<std::string> active_participant_id(const Json& state, std::string_view participant_id) {
  if (participant_id.empty()) return std::nullopt;
  const Json& record = member_or_null(member_or_null(state, "participants"), participant_id);
  if (!record.is_object() || member_is_true(record, "removed") || member_is_true(record, "banned")) return std::nullopt;
  return std::string(participant_id);
}

// Order and repeats survive: ["a", "a", "b"] without ["b"] leaves ["a", "a"].
void retain_values_not_in(Json& participant_ids, const Json& taken) {
  if (!participant_ids.is_array()) return;
  Json kept = Json::array();
  for (Json& id : participant_ids)
    if (!listed_in(taken, id)) kept.push_back(std::move(id));
  participant_ids = std::move(kept);
}

// `assigned` is carried from one group to the next, so the group handled first wins: after g1
// takes ["a", "b"], a g2 asking for ["b", "c"] keeps only "c".
void retain_voice_group_members(const Json& state, Json& participant_ids, std::map<std::string, std::string>& assigned,
                                std::string_view group_id) {
  if (!participant_ids.is_array()) return;
  Json kept = Json::array();
  for (Json& id : participant_ids) {
    const std::string* text = support::json_string(id);
    if (text == nullptr) continue;
    const auto active = active_participant_id(state, *text);
    if (!active || assigned.contains(*active)) continue;
    // Recorded at once, so a second mention of the same id in this list is dropped too.
    assigned.emplace(*active, std::string(group_id));
    kept.push_back(std::move(id));
  }
  participant_ids = std::move(kept);
}

std::vector<std::pair<std::string, Json>> extract_non_group_channels(Json& channels) {
  std::vector<std::pair<std::string, Json>> removed;
  if (!channels.is_object()) return removed;
  for (auto it = channels.begin(); it != channels.end();) {
    if (is_group(*it)) {
      ++it;
      continue;
    }
    // The key is copied and the value moved out before erase destroys the entry; erase then gives
    // the next position, so only the kept entries advance the iterator themselves.
    removed.emplace_back(it.key(), std::move(*it));
    it = channels.erase(it);
  }
  return removed;
}

// Other members of a group are ignored, but the order inside "participant_ids" counts. A map that
// is no object has no groups, so it equals one holding only other kinds of channel.
bool voice_groups_equal(const Json& first, const Json& second) {
  std::vector<std::pair<std::string, const Json*>> a, b;
  for (auto [map, out] : {std::pair{&first, &a}, std::pair{&second, &b}})
    if (map->is_object())
      for (const auto& [key, channel] : map->items())
        if (is_group(channel)) out->emplace_back(key, &channel);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || !support::json_equal(member_or_null(*a[i].second, "participant_ids"),
                                                         member_or_null(*b[i].second, "participant_ids")))
      return false;
  return true;
}

}  // namespace vornakel::domain
