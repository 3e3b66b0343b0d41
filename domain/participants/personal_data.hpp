#pragma once
// Cutting personal data out of participant records, operation envelopes, acks and whole states.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

using DisplayNameTable = std::map<std::string, std::string, std::less<>>;

// A new object with the kept keys of a participant record only (always with "display_name").
Json project_participant_record(const Json& record);
// The same of a record given up: its own members are kept where they stand.
Json project_participant_record(Json&& record);
// Participant id and identity id of each participant to its sanitized display name.
DisplayNameTable participant_display_names(const Json& session);
// What one record puts in that table: its participant id and identity id (each when a string)
// and its sanitized display name; two records that give the same put the same.
struct DisplayNameEntry {
  std::optional<std::string> id;
  std::optional<std::string> identity_id;
  std::string name;
  bool operator==(const DisplayNameEntry&) const = default;
};
DisplayNameEntry display_name_entry(const Json& record);
void scrub_personal_keys(Json& value);
void scrub_value_personal_data(Json& value, const DisplayNameTable& names);
void scrub_personal_data(Json& session);
// The "id" of the first active participant whose "identity_id" equals the value; null when none.
std::optional<Json> find_participant_id_by_identity(const Json& state, const Json& identity_id);
// A copy of an operation's envelope without personal data: the personal keys go from the envelope
// and from the payloads of "member.set_role" and "participant.update", and the chat preferences
// of "preferences.update" keep only their kept keys. The type and every other payload stay as
// sent. Admission, the receipt and the replay digests see only this copy, and the command is
// read from it.
Json scrub_operation_payload(const Json& envelope);
// Whether scrub_operation_payload gives back the envelope as it is (it may also where this says
// no), so that a reader may take the envelope itself for the scrubbed one.
bool scrub_leaves_operation(const Json& envelope);
void scrub_operation_result(Json& ack);

}  // namespace vornakel::domain
