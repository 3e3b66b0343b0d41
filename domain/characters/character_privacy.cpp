/*
 * Keeps character records in one privacy form and decides what a viewer may see of them. Older
 * records, which rely on an audience, a gm_note or an access entry in the state, are folded into
 * "listed", "private_fields", a "private" flag per entry and "secret_profile".
 * character_privacy_is_current tells whether that is still needed. Viewers are judged by
 * character_viewer_access, which compares owners by identity, so folding also replaces a
 * participant id in "owner". Chat messages carry a snapshot of the same fields, which lets the
 * same access test run on them even after the character is gone.
 */
#include "domain/characters/character_privacy.hpp"

#include <set>
#include <utility>
#include <vector>

#include "domain/participants/audiences.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

// normalize_character_privacy removes these keys, and the presence of any one of them makes a
// record count as old. A key added here loses its value on the next fold unless normalization
// reads it first, as it does with audience and gm_note.
constexpr std::string_view retired_keys[] = {"audience", "gm_note",  "personal_note", "private_note",    "notes",
                                             "secret",   "color",    "controllers",   "editable_fields", "initiative"};

bool array_holds_name(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& element : value)
    if (element.is_string() && element.get_ref<const std::string&>() == "name") return true;
  return false;
}

// Being stowed is not enough to hide a character: one that is stowed and listed stays visible. A
// missing "listed" counts as not listed.
bool hidden_while_stowed(const Json& character) {
  return member_is_true(character, "stowed") && !member_is_true(character, "listed");
}

// Gives object entries a usable id and a "private" flag, and reports generated status ids through
// renamed so that the caller can repair references made by name.
void normalize_field_entries(Json& record, std::string_view key, bool restricted,
                             std::vector<std::pair<Json, std::string>>& renamed) {
  Json* entries = support::json_member(record, key);
  if (entries == nullptr || !entries->is_array()) return;
  // Existing ids are gathered before any is generated, so a new id cannot clash with one that
  // stands further down the list.
  std::set<std::string> taken;
  for (const Json& entry : *entries)
    if (const std::string* id = string_member(entry, "id")) taken.insert(*id);
  for (std::size_t i = 0; i < entries->size(); ++i) {
    Json& entry = (*entries)[i];
    if (!entry.is_object()) continue;
    const std::string* id = string_member(entry, "id");
    if (id == nullptr || id->empty()) {
      // The entry at index 2 of "statuses" gets "field_statuses_2", or "field_statuses_2_" when
      // that id is already in use.
      std::string fresh = "field_" + std::string(key) + "_" + std::to_string(i);
      while (taken.contains(fresh)) fresh += "_";
      taken.insert(fresh);
      // Only statuses are recorded, because the HUD selection refers to statuses and not to
      // parameters.
      if (key == "statuses") renamed.emplace_back(member_or_null(entry, "name"), fresh);
      entry["id"] = fresh;
    }
    // A flag that is already there is kept. Otherwise the entry becomes private when the whole
    // record is restricted or its own audience is not everyone, so the audience has to be read
    // before it is erased.
    if (!entry.contains("private"))
      entry["private"] = restricted || !audience_is_all(member_or_null(entry, "audience"));
    entry.erase("audience");
  }
}

}  // namespace

CharacterViewerAccess character_viewer_access(const Json& character, const Json& viewer) {
  CharacterViewerAccess access;
  access.name_private = array_holds_name(member_or_null(character, "private_fields"));
  const Json& owner = member_or_null(character, "owner");
  // The null test matters: a viewer without an identity_id also reads as null, and two nulls
  // compare equal, which would make that viewer the owner of every ownerless character.
  access.sees_private = member_equals_text(viewer, "role", "gm") ||
                        (!owner.is_null() && support::json_equal(owner, member_or_null(viewer, "identity_id")));
  access.spectator = member_equals_text(viewer, "role", "spectator");
  return access;
}

bool character_listed_for_viewer(const Json& character, const Json& viewer) {
  if (!character.is_object()) return false;
  return !hidden_while_stowed(character) || character_viewer_access(character, viewer).sees_private;
}

const Json* find_status_by_id(const Json& character, std::string_view status_id) {
  const Json& statuses = member_or_null(character, "statuses");
  if (!statuses.is_array()) return nullptr;
  const Json* found = nullptr;
  for (const Json& entry : statuses) {
    const std::string* id = string_member(entry, "id");
    if (id == nullptr || *id != status_id) continue;
    // A second match makes the id ambiguous. Returning none lets status_is_private treat it as
    // private instead of relying on whichever entry came first.
    if (found != nullptr) return nullptr;
    found = &entry;
  }
  return found;
}

bool status_entry_is_private(const Json& character, const Json& entry) {
  // Only an explicit false makes an entry public; a missing flag or one that is not a boolean
  // counts as private.
  return !member_is_false(entry, "private") || hidden_while_stowed(character);
}

bool status_is_private(const Json& character, std::string_view status_id) {
  const Json* status = find_status_by_id(character, status_id);
  return status == nullptr || status_entry_is_private(character, *status);
}

std::optional<std::size_t> status_shown_publicly(const Json& character, std::string_view status_id) {
  if (!member_is_true(character, "listed") || status_id.empty()) return std::nullopt;
  const Json* hud = support::json_member(character, "hud_status_ids");
  // A record without the hud_status_ids key shows its statuses by default, while an empty array
  // shows none apart from the sort status. The loop below may dereference hud because shown is
  // already true when it is null.
  bool shown = member_equals_text(character, "sort_status_id", status_id) || hud == nullptr;
  if (!shown && hud->is_array())
    for (const Json& id : *hud) shown = shown || (id.is_string() && id.get_ref<const std::string&>() == status_id);
  const Json* status = find_status_by_id(character, status_id);
  if (!shown || status == nullptr || !member_is_false(*status, "private")) return std::nullopt;
  const Json& statuses = member_or_null(character, "statuses");
  // Compares addresses, not contents: find_status_by_id returned a pointer into this same array,
  // so equal-looking entries cannot be confused.
  for (std::size_t i = 0; i < statuses.size(); ++i)
    if (&statuses[i] == status) return i;
  return std::nullopt;
}

// Works in place, and the order of steps matters: the old fields are read first and removed at the
// end. Fields already in the current form are mostly left as they are, so running it on a current
// record does no harm to them.
void normalize_character_privacy(Json& record, const std::optional<std::string>& note) {
  if (!record.is_object()) return;
  // Worked out before private_fields is filled in below. An audience that is not everyone, on a
  // record without private_fields, restricts it: the name and the entries without a flag of their
  // own become private, and the character is unlisted unless "listed" is given.
  const bool restricted = !record.contains("private_fields") && !audience_is_all(member_or_null(record, "audience"));
  if (!record.contains("listed")) record["listed"] = member_is_true(record, "stowed") ? false : !restricted;
  if (!record.contains("private_fields")) record["private_fields"] = restricted ? Json::array({"name"}) : Json::array();
  retain_non_string_or_name(record["private_fields"]);
  std::vector<std::pair<Json, std::string>> renamed;
  normalize_field_entries(record, "statuses", restricted, renamed);
  normalize_field_entries(record, "parameters", restricted, renamed);
  // An older selection may name a status by its name. With hud_status_ids ["HP"] and a status "HP"
  // at index 0 that had no id, the element becomes "field_statuses_0".
  if (Json* hud = support::json_member(record, "hud_status_ids"); hud != nullptr && hud->is_array())
    for (Json& element : *hud)
      for (const auto& [name, id] : renamed)
        if (support::json_equal(element, name)) {
          element = id;
          // With two statuses of the same name the first one wins, and the id just written is not
          // compared with the remaining names.
          break;
        }
  // Built only when the field is missing, so a stored secret profile is not overwritten. A gm_note
  // "A" and a note "B" give "A", a blank line, then "B"; two equal texts appear once, and no text
  // at all gives an empty string.
  if (!record.contains("secret_profile")) {
    std::vector<std::string> texts;
    const auto take = [&](const std::string* text) {
      if (text == nullptr || text->empty()) return;
      for (const std::string& t : texts)
        if (t == *text) return;
      texts.push_back(*text);
    };
    take(string_member(record, "gm_note"));
    take(note ? &*note : nullptr);
    std::string profile;
    for (std::size_t i = 0; i < texts.size(); ++i) profile += (i == 0 ? "" : "\n\n") + texts[i];
    record["secret_profile"] = profile;
  }
  // A null sort status means the same as none. character_privacy_is_current rejects the null, so
  // leaving it would keep the record counted as old.
  if (const Json* sort = support::json_member(record, "sort_status_id"); sort != nullptr && sort->is_null())
    record.erase("sort_status_id");
  for (std::string_view key : retired_keys) record.erase(std::string(key));
}

Json fold_character_acl_into_privacy(const Json& state, const Json& character) {
  if (character.is_null()) return character;
  Json copy = character;
  const std::string* id_text = string_member(copy, "id");
  const std::string id = id_text != nullptr ? *id_text : std::string();
  const std::string* owner_text = string_member(copy, "owner");
  std::string owner = owner_text != nullptr ? *owner_text : std::string();
  // When the owner is a key in "participants", it is replaced by that participant's identity. This
  // comes before the note lookup, which uses the resolved owner as its key.
  if (const std::string* identity = string_member(member_or_null(member_or_null(state, "participants"), owner),
                                                  "identity_id"))
    owner = *identity;
  if (!owner.empty() && copy.is_object()) copy["owner"] = owner;
  std::optional<std::string> note;
  if (const std::string* text =
          string_member(member_or_null(member_or_null(state, "personal_notes"), id), owner))
    note = *text;
  const Json& entry = member_or_null(member_or_null(state, "resource_acl"), "character:" + id);
  // normalize_character_privacy knows nothing of access entries, so a restriction found there is
  // handed over as an owner audience. A record that already has private_fields keeps its own
  // settings.
  if (copy.is_object() && !copy.contains("private_fields") && !audience_is_all(entry))
    copy["audience"] = Json{{"scope", "owner"}};
  normalize_character_privacy(copy, note);
  return copy;
}

// The checks mirror the steps of normalize_character_privacy. A change to one needs the matching
// change in the other, or freshly folded records would still count as old.
bool character_privacy_is_current(const Json& character) {
  if (!character.is_object()) return false;
  const Json& fields = member_or_null(character, "private_fields");
  if (!fields.is_array()) return false;
  for (const Json& field : fields)
    if (!field.is_string() || field.get_ref<const std::string&>() != "name") return false;
  if (!member_or_null(character, "secret_profile").is_string() || !member_or_null(character, "listed").is_boolean())
    return false;
  if (character.contains("sort_status_id") && character["sort_status_id"].is_null()) return false;
  for (std::string_view key : retired_keys)
    if (character.contains(key)) return false;
  for (const char* list : {"statuses", "parameters"})
    if (const Json& entries = member_or_null(character, list); entries.is_array())
      for (const Json& entry : entries)
        if (field_entry_needs_migration(entry)) return false;
  return true;
}

bool has_character_acl_entry(const Json& state, std::string_view key, const Json& character) {
  return !character_privacy_is_current(character) ||
         !member_or_null(member_or_null(state, "resource_acl"), "character:" + std::string(key)).is_null();
}

void write_folded_character_records(Json& state, const std::vector<std::pair<std::string, Json>>& folded) {
  for (const auto& [key, record] : folded) {
    // Write access to the entry is requested before the direct assignment that follows, just as it
    // is for the access entry before its erase.
    entry_for_write(state, "characters", key);
    state["characters"][key] = record;
    if (existing_entry_for_write(state, "resource_acl", "character:" + key) != nullptr)
      state["resource_acl"].erase("character:" + key);
  }
}

void migrate_character_acl_entries(Json& state) { write_folded_character_records(state, collect_character_acl_entries(state)); }

// Resolves the owner in the same way as the fold. With owner "p1" and identity "i9" stored for
// participant p1, the two differ, so even a record in the current form still needs folding. An
// owner that is missing or empty does not prevent a match.
bool privacy_view_is_stored_record(const Json& state, const Json& character) {
  const std::string* owner_text = string_member(character, "owner");
  std::string owner = owner_text != nullptr ? *owner_text : std::string();
  if (const std::string* identity = string_member(member_or_null(member_or_null(state, "participants"), owner),
                                                  "identity_id"))
    owner = *identity;
  return character_privacy_is_current(character) &&
         (owner.empty() || (owner_text != nullptr && *owner_text == owner));
}

Json character_privacy_view(const Json& state, const Json& character) {
  return privacy_view_is_stored_record(state, character) ? character
                                                         : fold_character_acl_into_privacy(state, character);
}

void refresh_message_character_privacy(Json& message, const Json& character) {
  const Json& old = member_or_null(message, "character_privacy");
  // Privacy is the union of then and now: a name that was private in the old snapshot stays
  // private even if the character has since opened it.
  const bool name_private = array_holds_name(member_or_null(character, "private_fields")) ||
                            (old.is_object() && array_holds_name(member_or_null(old, "private_fields")));
  Json snapshot = Json{{"owner", member_or_null(character, "owner")},
                       {"private_fields", name_private ? Json::array({"name"}) : Json::array()}};
  if (const std::string* status_id = string_member(old, "status_id")) {
    snapshot["status_id"] = *status_id;
    // status_is_private also returns true for a status the character no longer has, so a message
    // about a removed status becomes private here.
    snapshot["private_status"] = member_is_true(old, "private_status") || status_is_private(character, *status_id);
  }
  // Comes last because old refers to the member that is replaced here.
  message["character_privacy"] = std::move(snapshot);
}

Json character_speaker_record(const Json& character) {
  // Built in place: a braced list copies each member once more.
  Json private_fields = Json::array();
  if (array_holds_name(member_or_null(character, "private_fields"))) private_fields.push_back("name");
  return support::JsonObjectBuilder()
      .add("owner", member_or_null(character, "owner"))
      .add("private_fields", std::move(private_fields))
      .take();
}

bool message_status_privacy(const Json& state, const Json& message, const Json& viewer) {
  const Json& snapshot = member_or_null(message, "character_privacy");
  const std::string* status_id = string_member(snapshot, "status_id");
  if (!snapshot.is_object() || status_id == nullptr) return true;
  // The snapshot carries its own owner, so the access test works on it as on a character. A status
  // that was private when recorded stays closed to others even if it is public now.
  if (member_is_true(snapshot, "private_status") && !character_viewer_access(snapshot, viewer).sees_private)
    return false;
  const std::string* character_id = string_member(message, "character_id");
  if (character_id == nullptr) return false;
  const Json& character = member_or_null(member_or_null(state, "characters"), *character_id);
  // With the character deleted only the snapshot counts, and it has already been passed above.
  if (!character.is_object()) return true;
  if (character_viewer_access(character, viewer).sees_private) return true;
  return !status_is_private(character, *status_id);
}

void project_message_character_privacy(const Json& state, const Json& message, Json& entry, const Json& viewer) {
  const std::string* character_id = string_member(message, "character_id");
  if (character_id == nullptr || !entry.is_object()) return;
  std::optional<Json> current;
  // The fold is needed only for a record without a private_fields array; without a stored
  // character, current stays empty and the snapshot decides alone.
  if (const Json& stored = member_or_null(member_or_null(state, "characters"), *character_id); stored.is_object())
    current = member_or_null(stored, "private_fields").is_array() ? stored : fold_character_acl_into_privacy(state, stored);
  const Json& snapshot = member_or_null(message, "character_privacy");
  const auto hides_name = [&](const Json& record) {
    const CharacterViewerAccess access = character_viewer_access(record, viewer);
    return access.name_private && !access.sees_private;
  };
  if ((snapshot.is_object() && hides_name(snapshot)) || (current && hides_name(*current))) {
    entry["speaker_name"] = "?";
    if (Json* speaker = support::json_member(entry, "speaker"); speaker != nullptr && speaker->is_object())
      if (Json* name = support::json_member(*speaker, "name")) *name = "?";
  }
  // Follows the masking above, since the line is built from the speaker name as this viewer sees
  // it: a hidden name with the text "HP 5" becomes "[ ? ] HP 5". Only then is the speaker replaced
  // by the system's name.
  if (const std::string* status_id = string_member(snapshot, "status_id")) {
    const std::string* speaker = string_member(entry, "speaker_name");
    const std::string* text = string_member(entry, "text");
    entry["text"] = "[ " + (speaker != nullptr ? *speaker : std::string("?")) + " ] " +
                    (text != nullptr ? *text : std::string());
    entry["speaker_name"] = "システム";
    if (member_is_true(snapshot, "private_status") || (current && status_is_private(*current, *status_id)))
      entry["audience"] = Json{{"include_gm", true}, {"scope", "owner"}};
  }
  entry.erase("character_privacy");
}

}  // namespace vornakel::domain
