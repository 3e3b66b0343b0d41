/*
 * Takes personal data out of session state, single values and operation envelopes, and finds
 * participants by identity. scrub_personal_data is the widest entry: it builds a table of display
 * names from the session's participants, hands it to scrub_value_personal_data for messages, audit
 * entries and job tables, and calls itself for nested states. Participant records go through
 * project_participant_record, which keeps a fixed list of keys, while other values lose a fixed
 * list of keys and have their names sanitized. Apart from the identity index, which points into
 * the state it was built from, nothing is held between calls.
 */
#include "domain/participants/personal_data.hpp"
#include "domain/participants/speaker_names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "domain/participants/blocking.hpp"
#include "domain/participants/participant_ids_by_identity.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"
#include "support/key_order.hpp"

namespace vornakel::domain {

namespace {

// Sorted, for the one walk beside a record projected where it stands.
constexpr std::array<std::string_view, 27> kept_record_keys = {
    "avatar", "avatar_asset_id", "banned", "blocked_by_me", "body_position", "body_rotation", "capabilities",
    "connected", "connection_id", "display_name", "effective_avatar", "id", "identity_id", "is_owner",
    "motion_intent_seq", "motion_target_generation", "moving", "pending_teleport", "possession",
    "presence_generation", "ready", "removed", "role", "scene_id", "server_muted", "voice_channel",
    "voice_grouped"};
// A key out of order would be passed by the forward-only cursor of kept_key, and its member would
// silently drop out of projected records. A new key has to go in at its sorted place.
static_assert(std::ranges::is_sorted(kept_record_keys));

constexpr std::array<std::string_view, 8> kept_avatar_keys = {"asset_id", "preset",       "height",   "set_id",
                                                              "set_revision", "motions", "rotation_y", "eye_height"};
constexpr std::array<std::string_view, 8> kept_teleport_keys = {"position", "rotation", "event_id", "require_ready",
                                                                "fade",     "notify",   "scene_id", "reason"};
constexpr std::array<std::string_view, 4> kept_possession_keys = {"character_id", "return_scene_id",
                                                                  "return_position", "return_rotation"};
constexpr std::array<std::string_view, 5> kept_speaker_keys = {"id", "name", "character_id", "participant_id",
                                                               "portrait_asset_id"};
constexpr std::array<std::string_view, 14> personal_keys = {
    "email", "email_address", "email_verified", "account_email", "user_email", "sender_email", "owner_email",
    "participant_email", "account", "account_profile", "user", "user_profile", "profile", "identity"};
// The names the scrub sanitizes where they stand (a speaker's name only where no character speaks).
constexpr std::array<std::string_view, 2> sanitized_name_keys = {"display_name", "sender_name"};

// Each member is held against the whole list, so these lists need no order, unlike
// kept_record_keys. A value that is no object is left as it is.
template <std::size_t N>
void keep_only(Json& object, const std::array<std::string_view, N>& keys) {
  if (!object.is_object()) return;
  for (auto it = object.begin(); it != object.end();) {
    bool kept = false;
    for (std::string_view key : keys) kept = kept || it.key() == key;
    if (kept)
      ++it;
    else
      it = object.erase(it);
  }
}

// The types whose payload the operation scrub rewrites.
bool scrub_rewrites_payload(std::string_view type) {
  return type == "member.set_role" || type == "participant.update" || type == "preferences.update";
}

// An empty "character_id" counts as no character, so the speaker's name is then treated as a
// participant's.
bool has_character(const Json& value) {
  const std::string* id = string_member(value, "character_id");
  return id != nullptr && !id->empty();
}

}  // namespace

namespace {

// Usable at compile time, so that the switch in ProjectedMembers can name its cases by key and not
// by position: keys added to the list move the numbers without touching the switch.
constexpr std::ptrdiff_t kept_key_index(std::string_view key) {
  for (std::size_t i = 0; i < kept_record_keys.size(); ++i)
    if (kept_record_keys[i] == key) return static_cast<std::ptrdiff_t>(i);
  return -1;
}
// A key taken off the list would give -1, a case no found member ever matches, and its value would
// then go without further cutting down.
static_assert(kept_key_index("display_name") >= 0 && kept_key_index("avatar") >= 0 &&
              kept_key_index("effective_avatar") >= 0 && kept_key_index("pending_teleport") >= 0 &&
              kept_key_index("possession") >= 0);

// The members of a projected record whose values are cut down further, found in the walk that
// keeps the record's keys.
struct ProjectedMembers {
  // These point at values inside the record being projected, so they hold only while those members
  // stay in it. The walks that fill them erase only keys that are not kept, which never have a
  // pointer here.
  Json* display_name = nullptr;
  Json* avatar = nullptr;
  Json* effective_avatar = nullptr;
  Json* pending_teleport = nullptr;
  Json* possession = nullptr;

  // `kept`: where the member's key stands among the kept keys.
  void note(const std::string_view* kept, Json& value) {
    switch (kept - kept_record_keys.begin()) {
      case kept_key_index("display_name"): display_name = &value; break;
      case kept_key_index("avatar"): avatar = &value; break;
      case kept_key_index("effective_avatar"): effective_avatar = &value; break;
      case kept_key_index("pending_teleport"): pending_teleport = &value; break;
      case kept_key_index("possession"): possession = &value; break;
      default: break;
    }
  }
};

// The kept keys' values cut down to what they keep, beside the sanitized display name.
void finish_projected_record(Json& out, const ProjectedMembers& found, std::string display_name) {
  // A record without a display name gets one here, so a projected record always has the member.
  if (found.display_name != nullptr)
    *found.display_name = std::move(display_name);
  else
    out.get_ref<Json::object_t&>().emplace("display_name", std::move(display_name));
  if (found.avatar != nullptr) keep_only(*found.avatar, kept_avatar_keys);
  if (found.effective_avatar != nullptr) keep_only(*found.effective_avatar, kept_avatar_keys);
  if (found.pending_teleport != nullptr) keep_only(*found.pending_teleport, kept_teleport_keys);
  if (found.possession != nullptr) keep_only(*found.possession, kept_possession_keys);
}

// Whether `key` is kept, `kept` moving on through the kept keys as the walk's keys grow.
bool kept_key(const std::string_view*& kept, std::string_view key) {
  // The cursor stays on a matched key and moves past it at the next, greater one. With record keys
  // "avatar", "color", "connected": "avatar" matches at once; "color" moves the cursor to
  // "connected", the first kept key not below it, and gives false; "connected" then matches there.
  // The record's keys must come in compare_keys order, and each walk must start with a fresh
  // cursor.
  for (; kept != kept_record_keys.end(); ++kept)
    if (const int order = support::compare_keys(*kept, key); order >= 0) return order == 0;
  return false;
}

}  // namespace

// Copies only the kept members and leaves the record as it was. A record that is no object still
// gives an object, holding only the fallback name "参加者".
Json project_participant_record(const Json& record) {
  Json out = Json::object();
  ProjectedMembers found;
  if (record.is_object()) {
    // Both in key order: each kept member goes to the end of the copy.
    Json::object_t& members = out.get_ref<Json::object_t&>();
    const std::string_view* kept = kept_record_keys.begin();
    for (const auto& [key, value] : record.get_ref<const Json::object_t&>())
      if (kept_key(kept, key)) found.note(kept, members.emplace_hint(members.end(), key, value)->second);
  }
  finish_projected_record(out, found, sanitize_display_name(member_or_null(record, "display_name")));
  return out;
}

// Cuts the record down in its own storage, copying no kept value. The result is a value of its
// own, so a caller can assign it back to the place it was moved from, as the scrubs below do.
Json project_participant_record(Json&& record) {
  if (!record.is_object()) return project_participant_record(std::as_const(record));
  // Both in key order: one walk of the two finds each member's key among the kept ones.
  Json::object_t& members = record.get_ref<Json::object_t&>();
  ProjectedMembers found;
  const std::string_view* kept = kept_record_keys.begin();
  for (auto it = members.begin(); it != members.end();) {
    if (kept_key(kept, it->first)) {
      found.note(kept, it->second);
      ++it;
    } else {
      it = members.erase(it);
    }
  }
  // Read before finish_projected_record overwrites the stored name through the same pointer; a
  // missing one is sanitized as null and becomes the fallback.
  std::string display_name =
      sanitize_display_name(found.display_name != nullptr ? *found.display_name : Json());
  finish_projected_record(record, found, std::move(display_name));
  return std::move(record);
}

// Participant ids and identity ids share one table, so a speaker can be looked up by either. A
// record with id "p1", identity "u1" and name " Blue " gives "Blue" under both. Where two records
// share an identity, the later one in key order wins.
DisplayNameTable participant_display_names(const Json& session) {
  DisplayNameTable table;
  const Json& participants = member_or_null(session, "participants");
  if (!participants.is_object()) return table;
  // What display_name_entry reads, put in the table where it stands.
  for (const auto& [key, record] : participants.get_ref<const Json::object_t&>()) {
    const std::string* id = string_member(record, "id");
    const std::string* identity_id = string_member(record, "identity_id");
    if (id == nullptr && identity_id == nullptr) continue;
    std::string name = sanitize_display_name(member_or_null(record, "display_name"));
    // The id gets a copy first, because the next line moves the name away.
    if (id != nullptr) table[*id] = name;
    if (identity_id != nullptr) table[*identity_id] = std::move(name);
  }
  return table;
}

DisplayNameEntry display_name_entry(const Json& record) {
  DisplayNameEntry entry;
  if (const std::string* text = string_member(record, "id")) entry.id = *text;
  if (const std::string* text = string_member(record, "identity_id")) entry.identity_id = *text;
  // The name is worked out only when there is an id to file it under; otherwise it keeps its
  // default.
  if (entry.id || entry.identity_id) entry.name = sanitize_display_name(member_or_null(record, "display_name"));
  return entry;
}

// Looks at the value's own members only; nested objects are reached by the callers that know where
// they stand.
void scrub_personal_keys(Json& value) {
  if (!value.is_object()) return;
  // Each key is looked for where it stands, with no text made for it: most values hold none.
  Json::object_t& members = value.get_ref<Json::object_t&>();
  for (std::string_view key : personal_keys)
    if (const auto found = members.find(key); found != members.end()) members.erase(found);
  for (std::string_view key : sanitized_name_keys)
    if (Json* v = support::json_member(value, key)) *v = sanitize_display_name(*v);
  // A character's name is not a participant's display name, so it stays as stored, even where the
  // sanitizing would replace it.
  if (has_character(value)) return;
  if (Json* v = support::json_member(value, "speaker_name")) *v = sanitize_display_name(*v);
}

namespace {

// The display name the table gives a speaker the value names, where no character speaks and the
// line is not the system's.
const std::string* known_speaker_name(const Json& value, const DisplayNameTable& names) {
  if (has_character(value) || member_equals_text(value, "kind", "system")) return nullptr;
  // The keys are tried in this order, and an id the table does not know passes on to the next:
  // with "participant_id" unknown and "actor" known, the actor's name is given. The pointer leads
  // into the table and lives no longer than it.
  for (const char* key : {"participant_id", "actor", "owner", "identity_id"}) {
    const std::string* text = string_member(value, key);
    if (text == nullptr) continue;
    if (auto found = names.find(*text); found != names.end()) return &found->second;
  }
  return nullptr;
}

}  // namespace

// Gives what scrub_value_personal_data would leave in "speaker_name", without changing the value;
// no result means the member is not there. A character's name comes back as stored, a known
// participant's from the table, and the rest sanitized.
std::optional<Json> scrubbed_speaker_name(const Json& value, const DisplayNameTable& names) {
  const Json* name = support::json_member(value, "speaker_name");
  if (name == nullptr) return std::nullopt;
  if (has_character(value)) return *name;
  if (const std::string* known = known_speaker_name(value, names)) return Json(*known);
  return Json(sanitize_display_name(*name));
}

// The order matters: the name is sanitized first, then replaced by the table's name where one is
// known, and only then copied into the nested speaker. The replies and messages nested inside are
// scrubbed by the same steps with the same table.
void scrub_value_personal_data(Json& value, const DisplayNameTable& names) {
  scrub_personal_keys(value);
  if (!value.is_object()) return;
  if (Json* name = support::json_member(value, "speaker_name"))
    if (const std::string* known = known_speaker_name(value, names)) *name = *known;
  if (Json* speaker = support::json_member(value, "speaker"); speaker != nullptr && speaker->is_object()) {
    keep_only(*speaker, kept_speaker_keys);
    // Follows the "speaker_name" settled above, so that both places show one name; the speaker's
    // own name is sanitized only when the value has no such text.
    if (!has_character(value) && speaker->contains("name")) {
      const std::string* speaker_name = string_member(value, "speaker_name");
      (*speaker)["name"] = speaker_name ? *speaker_name : sanitize_display_name((*speaker)["name"]);
    }
  }
  // A nested command is an operation envelope, so its payload is treated by its type and not by
  // the rules for plain values.
  if (Json* command = support::json_member(value, "command"); command != nullptr && command->is_object())
    *command = scrub_operation_payload(*command);
  for (const char* key : {"ack", "result", "dice_job", "message"})
    if (Json* v = support::json_member(value, key)) scrub_value_personal_data(*v, names);
  for (const char* key : {"participant", "member"})
    if (Json* v = support::json_member(value, key); v != nullptr && v->is_object()) *v = project_participant_record(std::move(*v));
}

// Works in place. The session is first scrubbed as a value of its own, then each table inside it;
// members that are missing or of another kind are passed over.
void scrub_personal_data(Json& session) {
  const DisplayNameTable names = participant_display_names(session);
  scrub_value_personal_data(session, names);
  if (!session.is_object()) return;
  if (Json* participants = support::json_member(session, "participants"); participants && participants->is_object())
    for (auto& [id, record] : participants->items()) record = project_participant_record(std::move(record));
  if (Json* messages = support::json_member(session, "messages"); messages && messages->is_array())
    for (Json& message : *messages) scrub_value_personal_data(message, names);
  if (Json* audit = support::json_member(session, "audit"); audit && audit->is_array()) {
    for (Json& entry : *audit) {
      scrub_value_personal_data(entry, names);
      // "data" is not among the nested members scrub_value_personal_data follows, so it needs its
      // own call.
      if (Json* data = support::json_member(entry, "data")) scrub_value_personal_data(*data, names);
    }
  }
  for (const char* key : {"dice_jobs", "operations", "acks"})
    if (Json* table = support::json_member(session, key); table && table->is_object())
      for (auto& [k, v] : table->items()) scrub_value_personal_data(v, names);
  // Each checkpoint goes through the whole scrub and builds its own table, so its speakers get the
  // names its own participants hold, not those of the outer session.
  if (Json* checkpoints = support::json_member(session, "checkpoints"); checkpoints && checkpoints->is_object())
    for (auto& [k, v] : checkpoints->items()) scrub_personal_data(v);
  for (const char* key : {"snapshot", "session", "state"})
    if (Json* nested = support::json_member(session, key); nested && nested->is_object()) scrub_personal_data(*nested);
}

namespace {

bool participant_is_active(const Json& record) {
  return !member_is_true(record, "removed") && !member_is_true(record, "banned");
}

}  // namespace

// The first active match in key order wins. What comes back is the record's "id" member, not its
// key: a matching record without one gives a null Json, which differs from no result at all.
std::optional<Json> find_participant_id_by_identity(const Json& state, const Json& identity_id) {
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return std::nullopt;
  // The identity first: of most records it is all that is read.
  for (const auto& [key, record] : participants.items())
    if (support::json_equal(member_or_null(record, "identity_id"), identity_id) && participant_is_active(record))
      return member_or_null(record, "id");
  return std::nullopt;
}

ParticipantIdsByIdentity::ParticipantIdsByIdentity(const Json& state) : state_(&state) {
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return;
  for (const auto& [key, record] : participants.items()) {
    if (!participant_is_active(record)) continue;
    const Json& identity = member_or_null(record, "identity_id");
    // emplace leaves an existing entry alone, so of two active records with one identity the first
    // stays, just as the walk would choose. The key is a view of the text inside the state.
    if (const std::string* text = support::json_string(identity))
      records_.emplace(*text, &record);
    else if (!identity.is_null())
      walk_always_ = true;
  }
}

std::optional<Json> ParticipantIdsByIdentity::find(const Json& identity_id) const {
  const std::string* text = support::json_string(identity_id);
  // Records without an identity are not in the index, nor are identities of other kinds, so
  // anything but text has to be looked up by the walk.
  if (text == nullptr || walk_always_) return find_participant_id_by_identity(*state_, identity_id);
  const auto found = records_.find(std::string_view(*text));
  if (found == records_.end()) return std::nullopt;
  return member_or_null(*found->second, "id");
}

// Works on a copy and leaves the envelope untouched. The envelope's own keys are scrubbed for
// every type, its payload only for the types scrub_rewrites_payload names.
Json scrub_operation_payload(const Json& envelope) {
  Json copy = envelope;
  scrub_personal_keys(copy);
  if (!copy.is_object()) return copy;
  const std::string* type = string_member(copy, "type");
  if (type == nullptr || !scrub_rewrites_payload(*type)) return copy;
  if (*type != "preferences.update") {
    // The indexing adds a null "payload" when the envelope has none, and the scrub then leaves
    // that null alone.
    scrub_personal_keys(copy["payload"]);
  } else {
    if (Json* payload = support::json_member(copy, "payload")) filter_chat_preferences(*payload);
  }
  return copy;
}

// True means scrub_operation_payload would give an equal copy, so the copy can be spared. An
// "effect.play" envelope with only a type and a payload gives true; one more member "display_name"
// gives false, even if that name would come out the same. A key or type newly handled there must
// be known here too.
bool scrub_leaves_operation(const Json& envelope) {
  if (!envelope.is_object()) return true;
  // The envelope's few keys are each held against the keys the scrub removes or rewrites (a name
  // is left alone only when it is not there: its sanitizing is not judged here).
  for (auto it = envelope.cbegin(); it != envelope.cend(); ++it) {
    const std::string_view key = it.key();
    if (std::ranges::find(personal_keys, key) != personal_keys.end() ||
        std::ranges::find(sanitized_name_keys, key) != sanitized_name_keys.end() || key == "speaker_name")
      return false;
  }
  const std::string* type = string_member(envelope, "type");
  return type == nullptr || !scrub_rewrites_payload(*type);
}

void scrub_operation_result(Json& ack) {
  // With an empty table no speaker is known, so a participant's "speaker_name" is sanitized but
  // not replaced. This call also reaches into "result", before its preferences are filtered below.
  scrub_value_personal_data(ack, DisplayNameTable{});
  if (Json* result = support::json_member(ack, "result")) filter_chat_preferences(*result);
}

}  // namespace vornakel::domain
