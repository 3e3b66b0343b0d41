#pragma once
// Cutting personal data out of participant records, operation envelopes, acks and whole states.
#include <map>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

using DisplayNameTable = std::map<std::string, std::string, std::less<>>;

// A new object with the kept keys of a participant record only (always with "display_name").
Json project_participant_record(const Json& record);
// Participant id and identity id of each participant to its sanitized display name.
DisplayNameTable participant_display_names(const Json& session);
void scrub_personal_keys(Json& value);
void scrub_value_personal_data(Json& value, const DisplayNameTable& names);
void scrub_personal_data(Json& session);
// The "id" of the first active participant whose "identity_id" equals the value; null when none.
std::optional<Json> find_participant_id_by_identity(const Json& state, const Json& identity_id);
Json scrub_operation_payload(const Json& envelope);
// The types whose payload the scrub above rewrites: a reading of the payload as sent is not the
// reading of the payload that is stored and applied.
bool scrub_rewrites_payload(std::string_view type);
void scrub_operation_result(Json& ack);

}  // namespace vornakel::domain
