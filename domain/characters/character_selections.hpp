#pragma once
// Selections over characters, their statuses and possessions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/participants/scene_presence.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Removes every string but "name"; other values stay.
void retain_non_string_or_name(Json& private_fields);
std::vector<std::pair<std::string, Json>> collect_status_entries_by_id(const Json& statuses);
// A status's key: its non-empty "id", else its non-empty "name".
std::optional<std::string> status_key(const Json& status);
std::vector<Json> collect_hud_status_values(const Json& statuses);
// The first keyed status of each listed key, once per key, in the list's order.
std::vector<Json> collect_hud_statuses(const Json& hud_status_ids, const std::vector<Json>& keyed);
std::vector<std::string> collect_status_keys(const std::vector<Json>& display);
bool field_entry_needs_migration(const Json& entry);
// (key, folded record) of every character whose privacy still needs folding, in key order.
std::vector<std::pair<std::string, Json>> collect_character_acl_entries(const Json& state);
// Ids of the participants whose possession must end, in key order.
std::vector<std::string> collect_possessions_to_release(const Json& state);
// The entry itself, or {"id", "name": "?", "value": "?", "private": true} when it is private and
// the viewer may not see private values.
Json mask_private_fields(const Json& entry, bool may_see_private);
std::vector<Json> collect_masked_field_entries(const Json& entries, bool may_see_private);
// Each object of the character, followed by its descendants.
std::vector<std::string> collect_character_object_ids(const Json& document, std::string_view character_id);
bool avatar_set_id_differs(const Json& state, std::string_view character_id, const Json& value);
DomainError invalid_character_error(std::string message);

enum class PossessionHolder { nobody, actor, other };
struct PossessionFacts {
  bool ready = false;
  bool connected = false;
  bool pending_teleport = false;
  SceneId participant_scene;
  bool character_is_object = false;
  bool stowed = false;
  bool has_avatar_asset = false;
  bool placement_valid = false;
  SceneId placement_scene;
  PossessionHolder holder = PossessionHolder::nobody;
  bool actor_holds_possession = false;
};
struct PossessionAccepted {
  bool new_possession = false;
  bool actor_holds_possession = false;
};
// The refusal code of the first failed check (3, 4, 5, 7, 8, 9), or the acceptance.
std::variant<int, PossessionAccepted> check_possession_request(const PossessionFacts& facts);
// The refusal the possession command reports for a code of check_possession_request.
DomainError possession_refusal(int code);

}  // namespace vornakel::domain
