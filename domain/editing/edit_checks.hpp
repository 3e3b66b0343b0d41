#pragma once
// Who may change an object or a document entry: stored items, visibility and reach, and other
// participants' leases on the objects involved or on the entry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/objects/object_children_index.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// What the object edit check needs of an operation: the new parent it names (an object to
// create: the object's `parent_id`, else the root; a re-parent: its `parent_id`) and whether it
// forces the release of other participants' leases.
struct ObjectEditScope {
  std::optional<std::string> new_parent;
  bool force_release = false;
};

// One object operation of `type` on `object_id`. A forced edit removes the blocking leases (the
// only change this makes, and only on success).
DomainResult<void> check_object_edit(Json& state, const Json& participant, std::string_view object_id,
                                     std::string_view type, const ObjectEditScope& scope, std::int64_t now);

// Whether one lease of another participant blocks an edit of `targets` (and of the new parent
// `extra`): one of its objects is a target, above or below one, or is the parent or above it.
bool lease_blocks_object_edit(const Json& participant, std::int64_t now, const EffectiveTree& tree,
                              const IdSet& targets, const std::optional<std::string>& extra, const Json& lease);

// LEASE_CONFLICT "他の編集者が本文を操作しています" while another participant's active lease
// names the entry in its `resource_ids`.
DomainResult<void> check_resource_lease(const Json& state, const Json& participant, std::string_view collection,
                                        std::string_view id, std::int64_t now);

// A copy of the object with `audience` set to its components.visibility.audience.
Json object_visibility_record(const Json& object);

}  // namespace vornakel::domain
