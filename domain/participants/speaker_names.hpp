#pragma once
// The speaker's name the personal data scrub leaves in a chat line.
#include <optional>

#include "domain/participants/personal_data.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The "speaker_name" scrub_value_personal_data leaves at the top of a value: as it stands where a
// character speaks; else, but for system lines, the display name the table gives the first of its
// "participant_id", "actor", "owner" and "identity_id" it knows; else the name sanitized. None
// when the value has none.
std::optional<Json> scrubbed_speaker_name(const Json& value, const DisplayNameTable& names);

}  // namespace vornakel::domain
