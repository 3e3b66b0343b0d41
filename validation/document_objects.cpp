/*
 * Answers each question by walking the tree at the time of the call, so returned pointers and
 * references into it last only while the tree stands unchanged. The text index applies the same
 * audience rule as it adds an entry, which keeps both answers alike.
 */
#include "validation/document_objects.hpp"

#include "validation/components/member_access.hpp"

namespace vornakel::validation {

using members::get;

bool is_public_audience(const Json& holder) {
  const Json& components = get(holder, "components");
  const Json& visibility = components.is_object() ? get(components, "visibility") : members::null_json();
  const Json& audience = visibility.is_object() ? get(visibility, "audience") : members::null_json();
  // A missing or null audience is public, but any other value that is no object, such as the text
  // "all", is not. {"scope": "all"} passes; {} does not.
  if (!audience.is_object()) return audience.is_null();
  return members::is_string_equal(get(audience, "scope"), "all");
}

bool JsonDocumentObjects::holds_non_null(std::string_view id) const {
  const Json* entry = support::json_member(objects_, id);
  return entry != nullptr && !entry->is_null();
}

const std::string* JsonDocumentObjects::parent_id(std::string_view id) const {
  return support::json_string(get(get(objects_, id), "parent_id"));
}

const Json& JsonDocumentObjects::scene_id(std::string_view id) const { return get(get(objects_, id), "scene_id"); }

bool JsonDocumentObjects::is_spawn(std::string_view id) const {
  return members::is_string_equal(get(get(objects_, id), "kind"), "spawn");
}

bool JsonDocumentObjects::is_public(std::string_view id) const { return is_public_audience(get(objects_, id)); }

// The storage argument goes unused here, so callers must read the returned reference.
const Json& JsonDocumentObjects::entry(std::string_view id, Json&) const { return get(objects_, id); }

}  // namespace vornakel::validation
