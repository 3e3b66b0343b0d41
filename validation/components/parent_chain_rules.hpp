#pragma once
// Rules that follow an object's parent chain: a scene's starting point must be a spawn object
// of that scene or of the shared space, and soundproof spaces and their ancestors must be
// visible to everyone, in the document and in every scene preset's overrides.
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "validation/document_objects.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult check_spawn_object(const Json& document, std::string_view scene_id, std::string_view spawn_object_id);
// The same, reading the document's objects through `objects`.
RuleResult check_spawn_object(const DocumentObjects& objects, std::string_view scene_id, std::string_view spawn_object_id);
// The ids of every soundproof object (in the document or in a preset's overrides) and of all
// their ancestors in the document.
std::set<std::string> check_soundproof_object_parents(const Json& document);
RuleResult validate_soundproof_parent_audience(const Json& document);
// The same rule given the ids of the document's objects whose components hold "soundproof" (as
// a caller that has just walked them knows), so the objects are not walked again.
RuleResult validate_soundproof_parent_audience(const Json& document, std::span<const std::string_view> soundproof_objects);
// The same, reading the document's objects through `objects` (the document's own are not read).
RuleResult validate_soundproof_parent_audience(const Json& document, const DocumentObjects& objects,
                                               std::span<const std::string_view> soundproof_objects);
// Whether the object and each of its ancestors is seen by everyone, in the document and in every
// preset's overrides; where that holds, the audience rule above fails at none of them.
bool is_public_up_to_root(const Json& document, std::string_view object_id);

}  // namespace vornakel::validation
