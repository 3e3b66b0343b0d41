#pragma once
// Selections for handout audiences and voice groups.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

// Ids of the non-GM participants that both audiences admit, with the handout's owner as owner.
std::vector<Json> collect_handout_audience_participant_ids(const Json& state, const Json& first, const Json& second,
                                                           const Json& handout);
// Ids of the participants neither removed nor banned and not in the exclusion list.
std::vector<Json> collect_audience_participant_ids(const Json& state, const Json& excluded);

enum class HandoutAudienceScope { no_list, check_list, refused_missing_list = 4, refused_scope = 3 };
HandoutAudienceScope classify_handout_audience_scope(const Json& scope, const Json& participant_ids);

// The id when it names a participant record that is neither removed nor banned.
std::optional<std::string> active_participant_id(const Json& state, std::string_view participant_id);
void retain_values_not_in(Json& participant_ids, const Json& taken);
// Keeps active ids not yet assigned, assigning each to the group.
void retain_voice_group_members(const Json& state, Json& participant_ids, std::map<std::string, std::string>& assigned,
                                std::string_view group_id);
std::vector<std::pair<std::string, Json>> extract_non_group_channels(Json& channels);

// Whether the voice groups (channels of kind "group") of two channel maps are the same: the same
// keys in order with deeply equal "participant_ids".
bool voice_groups_equal(const Json& first, const Json& second);

}  // namespace vornakel::domain
