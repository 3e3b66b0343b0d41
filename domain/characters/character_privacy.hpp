#pragma once
// Character privacy: who sees a character's private parts, whether it is listed for a viewer, the
// current privacy form of a record, and the speaker snapshot that chat messages keep.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

struct CharacterViewerAccess {
  bool name_private = false;  // "name" is among the private fields
  bool sees_private = false;  // a game master, or the character's owner
  bool spectator = false;
};
CharacterViewerAccess character_viewer_access(const Json& character, const Json& viewer);
// Listed and not stowed, or the viewer sees its private parts.
bool character_listed_for_viewer(const Json& character, const Json& viewer);
// The one status with that id; none when the id is missing or occurs twice.
const Json* find_status_by_id(const Json& character, std::string_view status_id);
bool status_is_private(const Json& character, std::string_view status_id);
// Listed, on the HUD (or the sort status) and not private: the position of the status in
// "statuses" when any player may add to it.
std::optional<std::size_t> status_shown_publicly(const Json& character, std::string_view status_id);
// The privacy of one status entry's values: anything but a public entry of a shown character.
bool status_entry_is_private(const Json& character, const Json& entry);

// Brings a record into the current privacy form (restriction, listing, private fields, field ids,
// secret profile, retired keys).
void normalize_character_privacy(Json& record, const std::optional<std::string>& note);
// A copy of the character with its legacy access entry and notes folded in; null stays null.
Json fold_character_acl_into_privacy(const Json& state, const Json& character);

// Private fields only "name", a string secret profile, a boolean listing, no retired key, and
// every status and parameter with an id and a boolean "private".
bool character_privacy_is_current(const Json& character);
// The record needs folding: it is not in the current form, or an access entry names it.
bool has_character_acl_entry(const Json& state, std::string_view key, const Json& character);
// Folds every record that needs it, before any is written, and drops their access entries.
void migrate_character_acl_entries(Json& state);
// Whether the privacy view of the record is the record itself: it is current and its owner is an
// identity, not a participant id.
bool privacy_view_is_stored_record(const Json& state, const Json& character);
// The record itself when it is current and owned by an identity; a folded copy otherwise.
Json character_privacy_view(const Json& state, const Json& character);

// {"owner", "private_fields"}: what a message spoken as the character keeps of its privacy.
Json character_speaker_record(const Json& character);
// Before the character goes: the message's snapshot rebuilt from the character, never relaxed.
void refresh_message_character_privacy(Json& message, const Json& character);
// Whether a status message may be shown to the viewer as far as status privacy goes.
bool message_status_privacy(const Json& state, const Json& message, const Json& viewer);
// The view copy of a message spoken as a character: the name hidden as "?" when it was private
// when written or is private now, a status message rewritten as the system's line (addressed to
// the owner and game masters when its status is private), and the snapshot removed.
void project_message_character_privacy(const Json& state, const Json& message, Json& entry, const Json& viewer);

}  // namespace vornakel::domain
