#pragma once
// Client forms of single records of the view: playback entries, spawn points, the session
// settings, the operation revision, and the asset ids a finished view refers to.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The listed keys of the value whose values are not objects; {} when the value is not an object.
Json pick_scalar_keys(const Json& value, std::span<const std::string_view> keys);
// An animation, effect, audio or presentation entry as a client may receive it: listed keys only.
Json project_animation_entry(const Json& entry);
// {"id", "name"} of a spawn object the viewer may see; the id stands in for a blank name.
std::optional<Json> project_visible_object(const Json& state, const Json& viewer, std::string_view object_id);
// {"dice_system", "voice_mode", "show_nameplates"}.
Json project_settings_view(const Json& state);
// The participant's stored revision, else the number of its stored operations.
DomainResult<std::uint64_t> participant_operation_revision(const Json& state, const Json& participant);
// Every asset id the value refers to: id-named members, id arrays and image links of bodies.
void collect_view_asset_ids(const Json& value, std::set<std::string>& ids);
// "#" and six hexadecimal digits.
bool is_hex_colour(const Json& value);

}  // namespace vornakel::domain
