#include "domain/automation/object_actions.hpp"

#include <string>

#include "domain/automation/automation_actions.hpp"
#include "domain/characters/audiences.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/lifecycle.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

DomainResult<void> teleport(const ActionContext& c, const Json& action) {
  const std::string* named = string_member(action, "participant_id");
  const std::string* own = string_member(c.participant, "id");
  const std::string target = named != nullptr ? *named : own != nullptr ? *own : std::string();
  Json* participants = support::json_member(c.state, "participants");
  Json* record = participants == nullptr || !participants->is_object() ? nullptr : support::json_member(*participants, target);
  if (record == nullptr || record->is_null()) return std::unexpected(domain_error("NOT_FOUND", "移動対象がいません"));
  const auto position = as_finite_vec3(member_or_null(action, "position"));
  if (!position) return std::unexpected(domain_error("INVALID_TRANSFORM", "移動先座標が不正です"));
  Json pending{{"position", Json::array({(*position)[0], (*position)[1], (*position)[2]})},
               {"event_id", new_prefixed_id("teleport")},
               {"require_ready", true},
               {"fade", member_or_null(action, "fade").is_boolean() ? member_or_null(action, "fade") : Json(true)},
               {"notify", true}};
  if (action.is_object() && action.contains("rotation"))
    pending["rotation"] = TRY(normalize_teleport_rotation(member_or_null(action, "rotation")));
  remove_performance_cue_recipient(c.state, target);
  if (!record->is_object()) return std::unexpected(domain_error("NOT_FOUND", "移動対象がいません"));
  (*record)["pending_teleport"] = std::move(pending);
  return {};
}

}  // namespace

DomainResult<void> execute_object_action(const ActionContext& context, std::string_view type, const Json& action) {
  if (type == "player.teleport") return teleport(context, action);
  return std::unexpected(domain_error("UNSUPPORTED_ACTION", "未対応Action: " + std::string(type)));
}

}  // namespace vornakel::domain
