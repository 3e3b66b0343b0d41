#pragma once
// Participant records: roles, capabilities, exclusion, display names and the membership look-up.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

enum class ParticipantRole { gm, pl, spectator, none };
enum class ParticipantExclusion { active, removed, banned };

struct RoleReading {
  ParticipantRole role = ParticipantRole::none;
  bool source_editor = false;  // only when asked for, the role is gm and the list holds it
};

RoleReading participant_role(const Json& record, bool look_for_source_editor = false);
// "gm", "pl", "spectator"; empty for none.
std::string_view role_name(ParticipantRole role);
// The role of a text that names one exactly; none otherwise.
ParticipantRole parse_role(const Json& value);
bool participant_is_gm(const Json& record);
bool participant_can_act(const Json& record);
bool participant_has_capability(const Json& record, std::string_view capability);
ParticipantExclusion participant_exclusion(const Json& record);
// Every reader of `pending_teleport` uses this one rule: missing or null is no teleport, any
// other value is one.
bool participant_has_pending_teleport(const Json& record);

struct OwnerReading {
  bool is_owner = false;
  ParticipantRole role = ParticipantRole::none;
};
OwnerReading participant_is_owner(const Json& state, const Json& record);

struct ParticipantLookup {
  std::string participant_id;
  ParticipantRole role = ParticipantRole::none;
  bool is_owner = false;
};
DomainResult<ParticipantLookup> find_participant_by_id(const Json& state, std::string_view participant_id);
// The first active record (participant id order) of the identity; not_member otherwise.
DomainResult<const Json*> find_member_participant(const Json& state, std::string_view identity_id);

// The list the record should hold, or null when it already holds exactly that list.
Json derive_participant_capabilities(const Json& record, bool keep_source_editor, ParticipantRole role);
// Rewrites every record's list; a participant whose list changed loses all its leases.
bool sync_participant_capabilities(Json& state);
// The same, of the records `ids` names (and any that is no object) alone: every other record is
// taken to hold its list already.
bool sync_named_participant_capabilities(Json& state, const std::set<std::string, std::less<>>& ids);

// Trimmed of Unicode white space; "参加者" when empty or holding an at sign (also fullwidth);
// cut to 100 characters.
std::string sanitize_display_name(const Json& value);

}  // namespace vornakel::domain
