/*
 * Keeps character records well-formed and writes them back to the session state. A copy is loaded
 * for a participant allowed to control the character, the checks run on the edited record and
 * report the first broken rule, and a store function then replaces the entry and raises its
 * revision. The store functions validate nothing themselves, so the checks have to run first. Some
 * steps also rewrite the record: missing lists are filled in, a vanished sort status is dropped,
 * and avatar fields are derived from the chosen set. Storing a stowed character also lets go of
 * its objects in the world.
 */
#include "domain/characters/character_records.hpp"

#include <cmath>
#include <set>
#include <utility>

#include "domain/participants/audiences.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "validation/components/character_privacy_rules.hpp"

namespace vornakel::domain {

namespace {

// Names must be unique within either list, but numeric values and unique ids are demanded of
// statuses only: {"name": "HP", "value": "10"} passes as a parameter and fails as a status. An
// absent list becomes an empty array, because operator[] inserts a null that the next step
// replaces; any other non-array is refused.
DomainResult<void> check_list_entries(Json& record, const char* key) {
  Json& entries = record[key];
  if (entries.is_null()) entries = Json::array();
  if (!entries.is_array()) return std::unexpected(invalid_character_error("項目は配列で指定してください"));
  const bool statuses = std::string_view(key) == "statuses";
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> ids;
  for (const Json& entry : entries) {
    const std::string name = *TRY(require_string_field(entry, "name"));
    if (!names.insert(name).second)
      return std::unexpected(domain_error("DUPLICATE_NAME", "同じ分類の項目名は重複できません"));
    const Json& value = member_or_null(entry, "value");
    if (!statuses) {
      if (!value.is_string()) return std::unexpected(invalid_character_error("パラメータは文字列です"));
      continue;
    }
    if (!value.is_number()) return std::unexpected(invalid_character_error("ステータスは数値です"));
    const std::string id = *TRY(require_string_field(entry, "id"));
    if (!ids.insert(id).second) return std::unexpected(invalid_character_error("ステータスIDが重複しています"));
  }
  return {};
}

}  // namespace

// The right to control is the same test as the right to see the private side. An unknown id, or a
// stored null, gives NOT_FOUND before access is looked at.
DomainResult<Json> load_controllable_character(const Json& state, const Json& participant, std::string_view id) {
  const Json& record = member_or_null(member_or_null(state, "characters"), id);
  if (record.is_null()) return std::unexpected(domain_error("NOT_FOUND", "キャラクターがありません"));
  if (!character_viewer_access(record, participant).sees_private)
    return std::unexpected(domain_error("FORBIDDEN", "このキャラクターを操作できません"));
  return record;
}

// A refused record may differ from the one passed in, since an empty list can be added before a
// later rule fails.
DomainResult<void> validate_character_record(Json& record) {
  if (auto rule = validation::validate_character_privacy_settings(record); !rule)
    return std::unexpected(invalid_character_error(rule.error()));
  // The contains test comes first because operator[] on a mutable record would insert a null under
  // an absent key. A null that is present is refused.
  if (record.contains("listed") && !record["listed"].is_boolean())
    return std::unexpected(invalid_character_error("HUDの表示状態はtrue/falseで指定してください"));
  if (record.contains("stowed") && !record["stowed"].is_boolean())
    return std::unexpected(invalid_character_error("仕舞う状態はtrue/falseで指定してください"));
  // Only shape, empty ids and duplicates are judged here; whether an id names a status is left to
  // check_hud_status_ids.
  if (record.contains("hud_status_ids")) {
    const Json& hud = record["hud_status_ids"];
    if (!hud.is_array())
      return std::unexpected(invalid_character_error("HUDの項目はステータスIDの配列で指定してください"));
    std::set<std::string, std::less<>> seen;
    for (const Json& element : hud) {
      const std::string* id = support::json_string(element);
      if (id == nullptr || id->empty())
        return std::unexpected(invalid_character_error("HUDのステータスIDは空でない文字列です"));
      if (!seen.insert(*id).second) return std::unexpected(invalid_character_error("HUDのステータスIDが重複しています"));
    }
  }
  if (record.contains("avatar_asset_id") && !record["avatar_asset_id"].is_string() &&
      !record["avatar_asset_id"].is_null())
    return std::unexpected(invalid_character_error("アバター素材IDは文字列で指定してください"));
  // A missing or null order is allowed. Integers pass as they are, other numbers must be finite: 3
  // and 2.5 pass, an infinity or the text "3" does not.
  if (const Json& order = member_or_null(record, "order"); !order.is_null()) {
    const std::optional<double> number = order.is_number() ? support::json_number(order) : std::nullopt;
    if (!order.is_number_integer() && (!number || !std::isfinite(*number)))
      return std::unexpected(invalid_character_error("並び順は有限の数値です"));
  }
  TRY(check_list_entries(record, "statuses"));
  TRY(check_list_entries(record, "parameters"));
  // Comes after the list checks, so "statuses" is an array with unique ids by now.
  if (auto rule = validation::validate_sort_status_id(record); !rule)
    return std::unexpected(invalid_character_error(rule.error()));
  return {};
}

// Ids already on the HUD stay acceptable after their status is gone. With the single status "a"
// and previous ids ["b"], the list ["a", "b"] passes and ["c"] is refused.
DomainResult<void> check_hud_status_ids(const Json& record, const Json& previous_hud_status_ids) {
  const Json& hud = member_or_null(record, "hud_status_ids");
  if (!hud.is_array()) return {};
  std::set<std::string, std::less<>> keys;
  if (const Json& statuses = member_or_null(record, "statuses"); statuses.is_array())
    for (const Json& status : statuses)
      if (auto key = status_key(status)) keys.insert(*key);
  for (const Json& element : hud) {
    bool known = false;
    if (previous_hud_status_ids.is_array())
      for (const Json& previous : previous_hud_status_ids) known = known || support::json_equal(previous, element);
    if (const std::string* id = support::json_string(element)) known = known || keys.contains(*id);
    if (!known) return std::unexpected(invalid_character_error("HUDには既存のステータスを選んでください"));
  }
  return {};
}

// Acts only when both records hold the same sort status id. If "hp" was and still is chosen but no
// status has that id now, the member is erased; a newly chosen id stays in place even when it
// matches nothing. Names are not considered.
void drop_stale_sort_status_id(Json& record, const Json& previous) {
  const std::string* before = string_member(previous, "sort_status_id");
  const std::string* now = string_member(record, "sort_status_id");
  if (before == nullptr || now == nullptr || *before != *now) return;
  if (const Json& statuses = member_or_null(record, "statuses"); statuses.is_array())
    for (const Json& status : statuses)
      if (member_equals_text(status, "id", *now)) return;
  record.erase("sort_status_id");
}

// A non-empty set id overwrites both avatar fields. A null, missing or empty one removes
// avatar_config alone, and avatar_asset_id keeps its value.
DomainResult<void> apply_character_avatar_set(const Json& state, Json& record,
                                              const std::optional<std::string>& identity_id) {
  const Json& set_id = member_or_null(record, "avatar_set_id");
  if (const std::string* id = support::json_string(set_id); id != nullptr && !id->empty()) {
    Json avatar = TRY(check_avatar_set_use(state, *id, identity_id));
    // Has to precede the move on the next line, which takes the contents of avatar.
    record["avatar_asset_id"] = member_or_null(avatar, "asset_id");
    record["avatar_config"] = std::move(avatar);
    return {};
  }
  if (!set_id.is_null() && !set_id.is_string())
    return std::unexpected(domain_error("INVALID_AVATAR", "アバターセットIDは文字列です"));
  record.erase("avatar_config");
  return {};
}

void insert_character_record(Json& state, const std::string& id, Json record) {
  entry_for_write(state, "characters", id);
  state["characters"][id] = std::move(record);
  bump_entity_revision(state, "character", id);
}

void store_updated_character(Json& state, const std::string& id, Json record) {
  // Taken before the record is moved away; read afterwards, the flag could be lost and the objects
  // left unreleased.
  const bool stowed = member_is_true(record, "stowed");
  entry_for_write(state, "characters", id);
  state["characters"][id] = std::move(record);
  // Happens on each store of a stowed record, not only on the one that sets the flag.
  if (stowed) release_character_world_objects(state, id);
  bump_entity_revision(state, "character", id);
}

void release_character_world_objects(Json& state, std::string_view id) {
  const std::vector<std::string> found = collect_character_object_ids(effective_world_document(state), id);
  if (found.empty()) return;
  // An object of the character nested under another one is collected twice; the set reduces that
  // to one.
  const IdSet released(found.begin(), found.end());
  drop_leases_on_objects(state, released);
  Json* runtime = support::json_member(state, "runtime_objects");
  if (runtime == nullptr || !runtime->is_object()) return;
  for (const std::string& object_id : released) {
    Json* entry = support::json_member(*runtime, object_id);
    // Objects without a runtime entry have no holder or velocity to reset, though their leases
    // were already dropped above.
    if (entry == nullptr || !entry->is_object()) continue;
    entry_for_write(state, "runtime_objects", object_id);
    entry->erase("holder");
    (*entry)["velocity"] = Json::array({0, 0, 0});
    (*entry)["angular_velocity"] = Json::array({0, 0, 0});
  }
}

}  // namespace vornakel::domain
