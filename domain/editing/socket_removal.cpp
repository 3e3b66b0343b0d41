/*
 * Moves an object from its socket to the world's root in the live record, leaving the document as
 * it is. The effective object and parent are resolved first, then the new local transform is
 * computed from world matrices and checked, and only then is the record written. The event goes
 * out last, so automations run on a state where the object has already left the socket, and an
 * error from them becomes the result here.
 */
#include "domain/editing/socket_removal.hpp"

#include <string>

#include "domain/world/session_objects.hpp"
#include "domain/automation/automation_execution.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/world/transform.hpp"
#include "runtime_core/transform_math.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// Either mark is enough: the kind, or a `socket` component that is not null.
bool is_socket(const Json& object) {
  return member_equals_text(object, "kind", "socket") ||
         !member_or_null(member_or_null(object, "components"), "socket").is_null();
}

}  // namespace

DomainResult<void> remove_from_socket(Json& state, const Json& participant, std::string_view object_id,
                                      std::int64_t now) {
  const Json object = TRY(resolve_effective_object(state, object_id));
  const std::string* parent_id = string_member(object, "parent_id");
  if (parent_id == nullptr) return {};
  const Json parent = TRY(resolve_effective_object(state, *parent_id));
  if (!is_socket(parent)) return {};
  const std::string socket_id = *parent_id;
  const std::string root_id = *TRY(require_string_field(member_or_null(state, "document"), "root_object_id"));
  const runtime_core::Mat4 root = TRY(object_world_matrix(state, root_id));
  const runtime_core::Mat4 world = TRY(object_world_matrix(state, object_id));
  // Both matrices are taken while the object still hangs in the socket. With translations only, a
  // root at (1, 0, 0) and an object at (4, 2, 0) in the world give a local position of (3, 2, 0).
  auto relative = runtime_core::transform_relative_to_parent_checked(root, world);
  if (!relative) return std::unexpected(invalid_transform_error(relative.error()));
  Json transform = protocol::transform_to_json(*relative);
  // Checked ahead of the first write, so a transform that is refused leaves the record untouched.
  if (auto checked = validation::validate_transform_value(transform); !checked)
    return std::unexpected(invalid_transform_error(checked.error()));
  entry_for_write(state, "runtime_objects", object_id);
  Json& runtime = state["runtime_objects"];
  if (!runtime.is_object()) runtime = Json::object();
  Json& entry = runtime[std::string(object_id)];
  if (!entry.is_object()) entry = Json::object();
  // Parent and transform change together, since the transform is relative to the parent; writing
  // just one would move the object in the world.
  entry["parent_id"] = root_id;
  entry["transform"] = std::move(transform);
  bump_entity_revision(state, "object", object_id);
  // The outer `object_id` names the socket, the one in the payload the object that left it.
  const Json event{{"type", "socket.removed"},
                   {"object_id", socket_id},
                   {"payload",
                    {{"object_id", object_id}, {"socket_id", socket_id}, {"participant_id", member_or_null(participant, "id")}}}};
  return dispatch_automation_event(state, participant, event, AutomationRunContext{now});
}

}  // namespace vornakel::domain
