/*
 * Judges whether a participant may edit an object or a document entry and answers with the first
 * refusal met. An object edit passes stored items, existence, visibility with scene presence, and
 * then leases. The leases come last because a forced edit erases them from the state, and no
 * refusal may follow that. Lease conflicts are found through one effective tree, built once and
 * shared by the test of each lease. A document entry is checked against leases alone and the state
 * is left as it is.
 */
#include "domain/editing/edit_checks.hpp"

#include <string>
#include <vector>

#include "domain/editing/edit_errors.hpp"
#include "domain/objects/object_layers.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/leases/leases.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

DomainError stored_item_error() { return domain_error("FORBIDDEN", "収納中のアイテムです。先に取り出してください"); }

bool holder_is(const Json& lease, const Json& participant) {
  return support::json_equal(member_or_null(lease, "holder"), member_or_null(participant, "id"));
}

}  // namespace

// A value that is no object becomes an empty record. The audience is written even where the
// component is missing, then as null, so an `audience` at the object's own top level has no say.
Json object_visibility_record(const Json& object) {
  Json record = object.is_object() ? object : Json::object();
  record["audience"] = member_or_null(member_or_null(member_or_null(object, "components"), "visibility"), "audience");
  return record;
}

bool lease_blocks_object_edit(const Json& participant, std::int64_t now, const EffectiveTree& tree,
                              const IdSet& targets, const std::optional<std::string>& extra, const Json& lease) {
  if (holder_is(lease, participant)) return false;
  if (!lease_is_active(lease, now)) return false;
  const Json& ids = member_or_null(lease, "object_ids");
  if (!ids.is_array()) return false;
  for (const Json& element : ids) {
    const std::string* leased = support::json_string(element);
    if (leased == nullptr) continue;
    // Asked in both directions, so a lease on either side of a target in the tree blocks, while
    // one on a sibling does not.
    for (const std::string& target : targets)
      if (tree.within(target, *leased) || tree.within(*leased, target)) return true;
    // The parent is asked in one direction. For a create, whose targets are empty, this is the one
    // test that can block.
    if (extra && tree.within(*leased, *extra)) return true;
  }
  return false;
}

DomainResult<void> check_object_edit(Json& state, const Json& participant, std::string_view object_id,
                                     std::string_view type, const ObjectEditScope& scope, std::int64_t now) {
  const IdSet items = item_object_ids(state);
  if (items.contains(object_id)) return std::unexpected(stored_item_error());

  const Json& document = member_or_null(state, "document");

  // A create that names no parent is checked against the root. A reparent that names none leaves
  // this unset, and then neither the item test nor the lease test looks at a parent.
  std::optional<std::string> parent;
  if (type == "object.create") {
    if (scope.new_parent)
      parent = scope.new_parent;
    else if (const std::string* root = string_member(document, "root_object_id"))
      parent = *root;
  } else if (type == "object.reparent") {
    parent = scope.new_parent;
  }
  if (parent && items.contains(*parent)) return std::unexpected(stored_item_error());

  const bool whole_subtree = type == "object.delete" || type == "object.duplicate";
  IdSet stored_subtree;
  if (whole_subtree) {
    // Qualified because the local variable of the same name hides the function.
    stored_subtree = domain::stored_subtree(state, object_id);
    for (const std::string& id : stored_subtree)
      if (items.contains(id)) return std::unexpected(stored_item_error());
    // The effective tree is searched besides the stored one; without items nothing could match, so
    // the walk is skipped.
    if (!items.empty())
      for (const std::string& id : effective_subtree(state, object_id))
        if (items.contains(id)) return std::unexpected(stored_item_error());
  }

  const bool source_editor = is_source_editor(participant);
  const Json& objects = member_or_null(document, "objects");
  if (type != "object.create") {
    const Json& stored = member_or_null(objects, object_id);
    // An entry stored as null counts as missing. A create skips this block, so an id already taken
    // is not refused here.
    if (stored.is_null()) return std::unexpected(domain_error("NOT_FOUND", "物体が見つかりません"));
    if (!source_editor &&
        (!resource_visible_to_participant(state, "object", object_visibility_record(stored), participant) ||
         !object_is_present_in_scene(state, object_id, participant_scene_id(state, participant))))
      return std::unexpected(domain_error("FORBIDDEN", "この物体を編集できません"));
  }
  if (whole_subtree && !participant_has_capability(participant, "source_editor")) {
    for (const std::string& id : stored_subtree)
      if (!resource_visible_to_participant(state, "object", object_visibility_record(member_or_null(objects, id)),
                                           participant))
        return std::unexpected(domain_error("FORBIDDEN", "子Objectを編集する権限がありません"));
  }

  Json* leases = support::json_member(state, "leases");
  // Without leases nothing can conflict, and the effective tree need not be built.
  if (leases == nullptr || !leases->is_object() || leases->empty()) return {};
  IdSet targets;
  if (whole_subtree)
    targets = std::move(stored_subtree);
  else if (type != "object.create")
    targets.emplace(object_id);
  const EffectiveTree effective_tree(state);
  // Keys are gathered first: erasing inside the loop would break the iteration, and an unforced
  // edit must leave each lease in place.
  std::vector<std::string> blocking;
  for (const auto& [key, lease] : leases->items())
    if (lease_blocks_object_edit(participant, now, effective_tree, targets, parent, lease)) blocking.push_back(key);
  if (blocking.empty()) return {};
  if (!scope.force_release)
    return std::unexpected(domain_error("LEASE_CONFLICT", "他の参加者が物体を操作しています"));
  for (const std::string& key : blocking) {
    existing_entry_for_write(state, "leases", key);
    leases->erase(key);
  }
  return {};
}

// There is no force here: one conflicting lease refuses the edit. Leases that are missing or no
// object conflict with nothing.
DomainResult<void> check_resource_lease(const Json& state, const Json& participant, std::string_view collection,
                                        std::string_view id, std::int64_t now) {
  const Json& leases = member_or_null(state, "leases");
  if (!leases.is_object()) return {};
  for (const auto& [key, lease] : leases.items())
    if (collect_leases_for_resources(lease, participant, now, collection, id))
      return std::unexpected(domain_error("LEASE_CONFLICT", "他の編集者が本文を操作しています"));
  return {};
}

}  // namespace vornakel::domain
