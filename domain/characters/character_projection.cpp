/*
 * Builds what a viewer receives of each character: a full entry for the character list and a
 * shorter one for the HUD. A record is first brought into its current privacy form, then the
 * viewer's access is worked out once and passed to the helpers that mask names and values.
 * project_characters does this for the whole state, while project_character_for_viewer does it for
 * a single character. The state itself is only read; masking happens in the copies.
 */
#include "domain/characters/character_projection.hpp"

#include <string>

#include "domain/characters/character_selections.hpp"
#include "domain/participants/participant_ids_by_identity.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Only listed keys are copied from the record, so a new field stays out of the view until it is
// added here. A field that only the owner and game masters may see also needs removing afterwards,
// as secret_profile is.
constexpr const char* copied_keys[] = {
    "id",          "owner",         "name",         "kind",           "listed",          "stowed",
    "hud_status_ids", "private_fields", "secret_profile", "palette",     "sort_status_id",  "profile",
    "portrait_asset_id", "avatar_asset_id", "avatar_set_id", "avatar_config", "sheet_url", "expressions",
    "dice_system", "avatar_placement", "source_template_id", "source_revision"};

bool name_hidden(const CharacterViewerAccess& access) { return access.name_private && !access.sees_private; }

Json json_list(std::vector<Json> entries) {
  Json list = Json::array();
  for (Json& entry : entries) list.push_back(std::move(entry));
  return list;
}

Json hud_entry(const Json& record, const CharacterViewerAccess& access) {
  Json entry{{"id", member_or_null(record, "id")},
             {"name", name_hidden(access) ? Json("?") : member_or_null(record, "name")},
             {"statuses", json_list(collect_projected_status_fields(record, access))}};
  for (const char* key : {"portrait_asset_id", "profile"})
    if (const Json& value = member_or_null(record, key); !value.is_null()) entry[key] = value;
  // The sort status travels in a member of its own. If its id is missing from the list or occurs
  // twice, find_status_by_id returns none and the member is left out.
  if (const std::string* sort = string_member(record, "sort_status_id"))
    if (const Json* status = find_status_by_id(record, *sort)) entry["sort_status"] = project_hud_status(*status, access);
  return entry;
}

}  // namespace

// Without a hud_status_ids array the whole keyed list is returned; with one, the selection
// decides.
std::vector<Json> hud_statuses(const Json& character) {
  std::vector<Json> keyed = collect_hud_status_values(member_or_null(character, "statuses"));
  const Json& hud = member_or_null(character, "hud_status_ids");
  return hud.is_array() ? collect_hud_statuses(hud, keyed) : keyed;
}

// A masked status still shows that it exists: its id and private flag stay. A private HP with
// value 5 and max 10 reaches other players with "?" as name and value, and without max.
Json project_hud_status(const Json& status, const CharacterViewerAccess& access) {
  const Json& flag = member_or_null(status, "private");
  const bool is_private = flag.is_boolean() && flag.get<bool>();
  const bool masked = is_private && !access.sees_private;
  const std::optional<std::string> key = status_key(status);
  Json projected{{"id", key ? Json(*key) : Json()},
                 {"name", masked ? Json("?") : member_or_null(status, "name")},
                 {"private", is_private},
                 {"value", masked ? Json("?") : member_or_null(status, "value")}};
  if (const Json& max = member_or_null(status, "max"); !masked && !max.is_null()) projected["max"] = max;
  return projected;
}

std::vector<Json> collect_projected_status_fields(const Json& character, const CharacterViewerAccess& access) {
  std::vector<Json> shown;
  const Json& sort = member_or_null(character, "sort_status_id");
  for (const Json& status : hud_statuses(character))
    if (!support::json_equal(member_or_null(status, "id"), sort)) shown.push_back(project_hud_status(status, access));
  return shown;
}

// Expects a record already in the current privacy form, and the access worked out for that same
// record and viewer. Returns none for a record that is no object or is hidden from the viewer.
// owners may be null, in which case the participants are searched for this one owner.
std::optional<Json> project_character(const Json& state, const Json& record, const Json& viewer,
                                      const CharacterViewerAccess& access, const ParticipantIdsByIdentity* owners) {
  if (!record.is_object()) return std::nullopt;
  if (member_is_true(record, "stowed") && !member_is_true(record, "listed") && !access.sees_private)
    return std::nullopt;
  Json projected = Json::object();
  for (const char* key : copied_keys)
    if (record.contains(key)) projected[key] = record[key];
  if (member_or_null(record, "hud_status_ids").is_array()) {
    // Replaces the copied selection with the keys of the statuses it resolves to, so the view's
    // ids match what the HUD shows.
    Json keys = Json::array();
    for (std::string& key : collect_status_keys(hud_statuses(record))) keys.push_back(std::move(key));
    projected["hud_status_ids"] = std::move(keys);
  }
  if (const Json& placement = member_or_null(projected, "avatar_placement"); placement.is_object()) {
    const Json& placed_in = member_or_null(placement, "scene_id");
    const SceneId viewer_scene = participant_scene_id(state, viewer);
    // A scene_id that is not text means the avatar stands in no scene, which matches only a viewer
    // who is in none either. A viewer in scene "s2" gets just the scene_id of an avatar placed in
    // "s1".
    const bool same = placed_in.is_string() ? viewer_scene && placed_in.get_ref<const std::string&>() == *viewer_scene
                                            : !viewer_scene;
    // placed_in refers into the member being replaced; the new object copies it before the
    // assignment takes effect.
    if (!same) projected["avatar_placement"] = Json{{"scene_id", placed_in}};
  }
  const Json& owner = member_or_null(record, "owner");
  if (std::optional<Json> participant_id =
          owners != nullptr ? owners->find(owner) : find_participant_id_by_identity(state, owner);
      participant_id && !participant_id->is_null())
    projected["owner_participant_id"] = *std::move(participant_id);
  // Has to follow the copying loop, which has already put the real name into the projection.
  if (name_hidden(access)) projected["name"] = "?";
  projected["statuses"] = json_list(collect_masked_field_entries(member_or_null(record, "statuses"), access.sees_private));
  projected["parameters"] =
      json_list(collect_masked_field_entries(member_or_null(record, "parameters"), access.sees_private));
  // An owner who is a spectator sees the private parts but may not edit.
  projected["can_edit"] = access.sees_private && !access.spectator;
  if (!access.sees_private) projected.erase("secret_profile");
  return projected;
}

std::optional<Json> project_character_for_viewer(const Json& state, const Json& character, const Json& viewer) {
  const Json record = character_privacy_view(state, character);
  return project_character(state, record, viewer, character_viewer_access(record, viewer));
}

CharacterViewEntries project_character_entries(const Json& state, const Json& viewer, const Json& character,
                                               const ParticipantIdsByIdentity* owners) {
  // Current records are read in place; only an older one is folded into a passing copy.
  Json folded;
  // folded stays null when the stored record can be used as it is, and the next line takes that
  // null as the sign to read the original.
  if (!privacy_view_is_stored_record(state, character)) folded = fold_character_acl_into_privacy(state, character);
  const Json& record = folded.is_null() ? character : folded;
  const CharacterViewerAccess access = character_viewer_access(record, viewer);
  CharacterViewEntries entries;
  // The two entries are decided separately. A character neither listed nor stowed gets a character
  // entry but no HUD entry; one that is listed gets a HUD entry for every viewer, with its private
  // parts masked.
  if (member_is_true(record, "listed")) entries.hud = hud_entry(record, access);
  entries.character = project_character(state, record, viewer, access, owners);
  return entries;
}

void project_characters(const Json& state, const Json& viewer, Json& view) {
  const Json& characters = member_or_null(state, "characters");
  if (!characters.is_object()) return;
  // The owners are looked up in one reading of the participants, not a walk of them each.
  const ParticipantIdsByIdentity owners(state);
  for (const auto& [key, character] : characters.items()) {
    CharacterViewEntries entries = project_character_entries(state, viewer, character, &owners);
    // The member is created by the first entry written to it, so with nothing to show this
    // function adds neither "character_hud" nor "characters" to the view.
    if (entries.hud) view["character_hud"][key] = *std::move(entries.hud);
    if (entries.character) view["characters"][key] = *std::move(entries.character);
  }
}

// Tells whether the character belongs to one of the given owners, which may be in either form.
// With owner "p1" and identity "i9" stored for participant p1, both "p1" and "i9" match; an empty
// list matches nothing.
bool character_reads_owner(const Json& state, const Json& character, std::span<const Json> owners) {
  const Json& owner = member_or_null(character, "owner");
  // An older record names its owner by participant id, which stands for that record's identity.
  const Json* identity = nullptr;
  if (const std::string* text = support::json_string(owner))
    if (const Json* found = support::json_member(member_or_null(member_or_null(state, "participants"), *text),
                                                 "identity_id");
        found != nullptr && found->is_string())
      identity = found;
  for (const Json& named : owners)
    if (support::json_equal(owner, named) || (identity != nullptr && support::json_equal(*identity, named))) return true;
  return false;
}

}  // namespace vornakel::domain
