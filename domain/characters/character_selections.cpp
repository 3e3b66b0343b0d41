/*
 * Picks statuses, fields, world objects and participants out of JSON documents, and decides
 * whether a possession request may go ahead. The collecting functions return copies or ids, and a
 * container of the wrong kind gives an empty result instead of an error. HUD selection is a chain:
 * statuses that have a key are gathered first, then the listed keys pull them out. A possession
 * request is judged from plain facts alone, and turning its refusal code into an error is a
 * separate step.
 */
#include "domain/characters/character_selections.hpp"

#include <set>

#include "domain/world/world_queries.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

const std::string* nonempty(const Json& value, std::string_view key) {
  const std::string* text = string_member(value, key);
  return text != nullptr && !text->empty() ? text : nullptr;
}

}  // namespace

// ["name", "hp", 3] becomes ["name", 3]. Anything but an array is left as it is.
void retain_non_string_or_name(Json& private_fields) {
  if (!private_fields.is_array()) return;
  Json kept = Json::array();
  // The string test must stay first, since get_ref throws on a value of another type.
  for (Json& field : private_fields)
    if (!field.is_string() || field.get_ref<const std::string&>() == "name") kept.push_back(std::move(field));
  private_fields = std::move(kept);
}

// Order and duplicate ids are kept, so a caller searching from the front finds the first entry.
// Entries without a string id are skipped.
std::vector<std::pair<std::string, Json>> collect_status_entries_by_id(const Json& statuses) {
  std::vector<std::pair<std::string, Json>> out;
  if (statuses.is_array())
    for (const Json& entry : statuses)
      if (const std::string* id = string_member(entry, "id")) out.emplace_back(*id, entry);
  return out;
}

std::optional<std::string> status_key(const Json& status) {
  if (const std::string* id = nonempty(status, "id")) return *id;
  if (const std::string* name = nonempty(status, "name")) return *name;
  return std::nullopt;
}

std::vector<Json> collect_hud_status_values(const Json& statuses) {
  std::vector<Json> keyed;
  if (statuses.is_array())
    for (const Json& entry : statuses)
      if (status_key(entry)) keyed.push_back(entry);
  return keyed;
}

// For the ids ["b", "a", "b", "x"] and statuses keyed "a" and "b", the result is "b", "a": the
// repeat is ignored and the unknown key adds nothing.
std::vector<Json> collect_hud_statuses(const Json& hud_status_ids, const std::vector<Json>& keyed) {
  std::vector<Json> shown;
  std::set<std::string, std::less<>> taken;
  if (!hud_status_ids.is_array()) return shown;
  for (const Json& value : hud_status_ids) {
    const std::string* key = support::json_string(value);
    if (key == nullptr || !taken.insert(*key).second) continue;
    for (const Json& status : keyed)
      if (status_key(status) == *key) {
        shown.push_back(status);
        // Two statuses can share a key, as one's name may equal another's id; stopping here keeps
        // one status per listed key.
        break;
      }
  }
  return shown;
}

std::vector<std::string> collect_status_keys(const std::vector<Json>& display) {
  std::vector<std::string> keys;
  for (const Json& status : display)
    if (auto key = status_key(status)) keys.push_back(*key);
  return keys;
}

// An entry is current when it is an object with a boolean "private", a non-empty "id" and no
// "audience". The mere presence of "audience" counts, even with a null value. The object test
// guards the lookups after it.
bool field_entry_needs_migration(const Json& entry) {
  return !entry.is_object() || !member_or_null(entry, "private").is_boolean() || nonempty(entry, "id") == nullptr ||
         entry.contains("audience");
}

// The state is only read here; storing the folded records is up to the caller, which also avoids
// changing the map during the walk.
std::vector<std::pair<std::string, Json>> collect_character_acl_entries(const Json& state) {
  std::vector<std::pair<std::string, Json>> folded;
  const Json& characters = member_or_null(state, "characters");
  if (!characters.is_object()) return folded;
  for (const auto& [key, record] : characters.items())
    // A stored entry that is no record has nothing to fold; it is left as it is.
    if (record.is_object() && has_character_acl_entry(state, key, record))
      folded.emplace_back(key, fold_character_acl_into_privacy(state, record));
  return folded;
}

std::vector<std::string> collect_possessions_to_release(const Json& state) {
  std::vector<std::string> ids;
  if (const Json& participants = member_or_null(state, "participants"); participants.is_object())
    for (const auto& [id, record] : participants.items())
      if (possession_needs_release(state, record)) ids.push_back(id);
  return ids;
}

Json mask_private_fields(const Json& entry, bool may_see_private) {
  if (may_see_private || !member_is_true(entry, "private")) return entry;
  Json id;
  if (const std::string* own = nonempty(entry, "id")) id = *own;
  else if (const std::string* name = nonempty(entry, "name")) id = *name;
  // Built anew with these four members, so others such as "max" or "constraints" are not carried
  // over.
  return Json{{"id", id}, {"name", "?"}, {"value", "?"}, {"private", true}};
}

std::vector<Json> collect_masked_field_entries(const Json& entries, bool may_see_private) {
  std::vector<Json> out;
  if (entries.is_array())
    for (const Json& entry : entries) out.push_back(mask_private_fields(entry, may_see_private));
  return out;
}

// If a descendant is itself marked as this character's object, its ids appear again, so callers
// that need each id once must remove duplicates.
std::vector<std::string> collect_character_object_ids(const Json& document, std::string_view character_id) {
  std::vector<std::string> ids;
  const Json& objects = member_or_null(document, "objects");
  if (!objects.is_object()) return ids;
  for (const auto& [id, object] : objects.items()) {
    const Json& entity = member_or_null(member_or_null(object, "components"), "character_entity");
    if (!member_equals_text(entity, "character_id", character_id)) continue;
    for (const std::string& found : collect_object_descendants(document, id)) ids.push_back(found);
  }
  return ids;
}

// A missing id and an explicit null count as equal. An unknown character compares as null too.
bool avatar_set_id_differs(const Json& state, std::string_view character_id, const Json& value) {
  const Json& current = member_or_null(member_or_null(member_or_null(state, "characters"), character_id), "avatar_set_id");
  return !support::json_equal(current, value);
}

DomainError invalid_character_error(std::string message) { return domain_error("INVALID_CHARACTER", message); }

// The order of the checks decides which reason is reported when several apply: a stowed character
// in another scene gives 7, not 8. On acceptance, new_possession is false when the actor already
// holds this character and true when nobody does; actor_holds_possession is passed through
// unchanged.
std::variant<int, PossessionAccepted> check_possession_request(const PossessionFacts& facts) {
  if (!facts.ready || !facts.connected) return 3;
  if (facts.pending_teleport) return 4;
  if (!facts.has_avatar_asset) return 5;
  if (!facts.character_is_object || facts.stowed || !facts.placement_valid) return 7;
  // Compared only after the placement has been found valid, as the scene of an invalid one means
  // nothing.
  if (facts.placement_scene != facts.participant_scene) return 8;
  if (facts.holder == PossessionHolder::other) return 9;
  return PossessionAccepted{facts.holder != PossessionHolder::actor, facts.actor_holds_possession};
}

DomainError possession_refusal(int code) {
  switch (code) {
    case 3: return domain_error("FORBIDDEN", "入室してから操作してください");
    case 4: return domain_error("FORBIDDEN", "移動が完了してから操作してください");
    case 5: return domain_error("FORBIDDEN", "アバターを設定してください");
    case 7: return domain_error("FORBIDDEN", "先にキャラクターを空間に出してください");
    case 8: return domain_error("FORBIDDEN", "同じシーンのキャラクターだけに乗り移れます");
    // Code 9 arrives here, as would any code without a case of its own.
    default: return domain_error("CHARACTER_IN_USE", "このキャラクターは他の参加者が操作しています");
  }
}

}  // namespace vornakel::domain
