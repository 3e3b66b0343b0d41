#include "domain/participants/participant_record.hpp"

#include <set>

#include "domain/participants/member_index.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/key_order.hpp"
#include "support/utf8.hpp"

namespace vornakel::domain {

namespace {

bool list_holds(const Json& list, std::string_view capability) {
  if (!list.is_array()) return false;
  for (const Json& entry : list) {
    const std::string* text = support::json_string(entry);
    if (text != nullptr && *text == capability) return true;
  }
  return false;
}

bool capabilities_hold(const Json& record, std::string_view capability) {
  return list_holds(member_or_null(record, "capabilities"), capability);
}

// The list a record of `role` should hold, beside the one it holds; null when they are the same.
Json capabilities_wanted(const Json& held, bool keep_source_editor, ParticipantRole role) {
  static constexpr std::string_view gm_list[] = {"session_editor", "moderator", "source_editor"};
  const std::size_t count = role != ParticipantRole::gm ? 0 : keep_source_editor ? 3 : 2;
  // Compared where it stands: a record that already holds its list (nearly every one) costs no
  // list built.
  if (held.is_array() && held.size() == count) {
    std::size_t i = 0;
    for (const Json& entry : held) {
      const std::string* text = support::json_string(entry);
      if (text == nullptr || *text != gm_list[i]) break;
      ++i;
    }
    if (i == count) return Json();
  }
  Json wanted = Json::array();
  for (std::size_t i = 0; i < count; ++i) wanted.push_back(std::string(gm_list[i]));
  return wanted;
}

}  // namespace

ParticipantRole parse_role(const Json& value) {
  const std::string* text = support::json_string(value);
  if (text == nullptr) return ParticipantRole::none;
  if (*text == "gm") return ParticipantRole::gm;
  if (*text == "pl") return ParticipantRole::pl;
  if (*text == "spectator") return ParticipantRole::spectator;
  return ParticipantRole::none;
}

std::string_view role_name(ParticipantRole role) {
  switch (role) {
    case ParticipantRole::gm: return "gm";
    case ParticipantRole::pl: return "pl";
    case ParticipantRole::spectator: return "spectator";
    case ParticipantRole::none: break;
  }
  return {};
}

RoleReading participant_role(const Json& record, bool look_for_source_editor) {
  RoleReading reading;
  reading.role = parse_role(member_or_null(record, "role"));
  reading.source_editor =
      look_for_source_editor && reading.role == ParticipantRole::gm && capabilities_hold(record, "source_editor");
  return reading;
}

bool participant_is_gm(const Json& record) { return member_equals_text(record, "role", "gm"); }

bool participant_can_act(const Json& record) {
  const ParticipantRole role = participant_role(record).role;
  return role == ParticipantRole::gm || role == ParticipantRole::pl;
}

bool participant_has_capability(const Json& record, std::string_view capability) {
  const ParticipantRole role = participant_role(record).role;
  if (capability == "session_editor" || capability == "moderator") return role == ParticipantRole::gm;
  if (capability == "source_editor")
    return role == ParticipantRole::gm && capabilities_hold(record, "source_editor");
  if (capability == "export") return role != ParticipantRole::none;
  return false;
}

ParticipantExclusion participant_exclusion(const Json& record) {
  if (member_is_true(record, "banned")) return ParticipantExclusion::banned;
  if (member_is_true(record, "removed")) return ParticipantExclusion::removed;
  return ParticipantExclusion::active;
}

OwnerReading participant_is_owner(const Json& state, const Json& record) {
  return OwnerReading{
      support::json_equal(member_or_null(record, "identity_id"), member_or_null(state, "owner")),
      participant_role(record).role};
}

DomainResult<ParticipantLookup> find_participant_by_id(const Json& state, std::string_view participant_id) {
  const Json& entry = member_or_null(member_or_null(state, "participants"), participant_id);
  if (entry.is_null()) return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  return ParticipantLookup{std::string(participant_id), participant_role(entry).role,
                           participant_is_owner(state, entry).is_owner};
}

bool participant_has_pending_teleport(const Json& record) {
  return !member_or_null(record, "pending_teleport").is_null();
}

DomainResult<const Json*> find_member_participant(const Json& state, std::string_view identity_id) {
  // A keeper that follows the state knows where the identity's record stands; without one, or
  // where it names none, every record is looked at.
  if (const Json* record = kept_member_record(state, identity_id)) return record;
  const Json& participants = member_or_null(state, "participants");
  if (participants.is_object()) {
    for (const auto& [id, record] : participants.get_ref<const Json::object_t&>())
      if (record_is_member_of(record, identity_id)) return &record;
  }
  return std::unexpected(domain_error_with_code("not_member", "このセッションへの参加が必要です"));
}

Json derive_participant_capabilities(const Json& record, bool keep_source_editor, ParticipantRole role) {
  return capabilities_wanted(member_or_null(record, "capabilities"), keep_source_editor, role);
}

namespace {

// Stores the list the record should hold; whether it differed (a record that is no object has
// nowhere to keep a list, and always differs).
bool sync_record_capabilities(Json& state, const std::string& id, Json& record) {
  // The role and the list, each read once.
  const ParticipantRole role = parse_role(member_or_null(record, "role"));
  const Json& held = member_or_null(record, "capabilities");
  Json wanted = capabilities_wanted(held, role == ParticipantRole::gm && list_holds(held, "source_editor"), role);
  if (wanted.is_null()) return false;
  if (record.is_object()) {
    entry_for_write(state, "participants", id);
    record["capabilities"] = std::move(wanted);
  }
  return true;
}

bool drop_leases_of(Json& state, const std::set<std::string, std::less<>>& changed) {
  if (changed.empty()) return false;
  if (Json* leases = support::json_member(state, "leases"); leases != nullptr && leases->is_object()) {
    for (auto it = leases->begin(); it != leases->end();) {
      const std::string* holder = string_member(*it, "holder");
      if (holder != nullptr && changed.contains(*holder)) {
        existing_entry_for_write(state, "leases", it.key());
        it = leases->erase(it);
      } else {
        ++it;
      }
    }
  }
  return true;
}

}  // namespace

bool sync_participant_capabilities(Json& state) {
  Json* participants = support::json_member(state, "participants");
  if (participants == nullptr || !participants->is_object()) return false;
  std::set<std::string, std::less<>> changed;
  for (auto& [id, record] : participants->items())
    if (sync_record_capabilities(state, id, record)) changed.insert(id);
  return drop_leases_of(state, changed);
}

bool sync_named_participant_capabilities(Json& state, const std::set<std::string, std::less<>>& ids) {
  Json* participants = support::json_member(state, "participants");
  if (participants == nullptr || !participants->is_object()) return false;
  std::set<std::string, std::less<>> changed;
  // A record that is no object is never in step, so it is always looked at. The ids and the
  // records are both in key order: one walk of the two finds each record's id among the ids.
  auto named = ids.begin();
  for (auto& [id, record] : participants->get_ref<Json::object_t&>()) {
    while (named != ids.end() && support::compare_keys(*named, id) < 0) ++named;
    const bool listed = named != ids.end() && *named == id;
    if ((!record.is_object() || listed) && sync_record_capabilities(state, id, record)) changed.insert(id);
  }
  return drop_leases_of(state, changed);
}

namespace {

// What trim_unicode_white_space gives, without decoding every character of a name that starts and
// ends with one that is no white space (nearly every name). A character that cannot begin a
// sequence (ASCII, or a lead byte) is never taken into the one before it, so the last one found
// from the end is the last one the forward reading finds too.
std::string_view trim_name(std::string_view text) {
  if (text.empty()) return text;
  std::size_t pos = 0;
  if (const auto first = support::utf8_decode_next(text, pos); first && support::is_unicode_white_space(*first))
    return support::trim_unicode_white_space(text);
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  pos = start;
  if (const auto last = support::utf8_decode_next(text, pos);
      last && pos == text.size() && !support::is_unicode_white_space(*last))
    return text;
  return support::trim_unicode_white_space(text);
}

}  // namespace

std::string sanitize_display_name(const Json& value) {
  const std::string* text = support::json_string(value);
  const std::string_view trimmed = text == nullptr ? std::string_view() : trim_name(*text);
  if (trimmed.empty() || trimmed.find('@') != std::string_view::npos ||
      trimmed.find("\xEF\xBC\xA0") != std::string_view::npos)  // U+FF20
    return "参加者";
  // Each character takes a byte at least: a name of 100 bytes or fewer is whole.
  if (trimmed.size() <= 100) return std::string(trimmed);
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < trimmed.size() && count < 100) {
    std::size_t next = pos;
    if (!support::utf8_decode_next(trimmed, next)) next = pos + 1;  // an invalid byte counts as one
    pos = next;
    ++count;
  }
  return std::string(trimmed.substr(0, pos));
}

}  // namespace vornakel::domain
