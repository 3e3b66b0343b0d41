#include "domain/automation/automation_actions.hpp"

#include <cmath>
#include <string>

#include "domain/automation/timeline.hpp"
#include "domain/characters/audiences.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/lifecycle.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// The gimmick engine owns these; until it runs here they are refused, never acknowledged.
DomainError engine_not_available(std::string_view what) {
  return domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(what));
}

DomainResult<void> teleport(Json& state, const Json& participant, const Json& action) {
  const std::string* named = string_member(action, "participant_id");
  const std::string* own = string_member(participant, "id");
  const std::string target = named != nullptr ? *named : own != nullptr ? *own : std::string();
  Json* participants = support::json_member(state, "participants");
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
  remove_performance_cue_recipient(state, target);
  if (!record->is_object()) return std::unexpected(domain_error("NOT_FOUND", "移動対象がいません"));
  (*record)["pending_teleport"] = std::move(pending);
  return {};
}

}  // namespace

DomainResult<Json> normalize_teleport_rotation(const Json& value) {
  const DomainError bad = domain_error("INVALID_TRANSFORM", "移動先の向きが不正です");
  if (!value.is_array() || value.size() != 4) return std::unexpected(bad);
  double q[4];
  double largest = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> n = support::json_number(value[i]);
    if (!n || !std::isfinite(*n)) return std::unexpected(bad);
    q[i] = *n;
    largest = std::max(largest, std::fabs(*n));
  }
  if (!(largest > 0.0)) return std::unexpected(bad);
  double sum = 0.0;
  for (double& c : q) {
    c = c / largest;
    sum = sum + c * c;
  }
  const double length = std::sqrt(sum);
  return Json::array({q[0] / length, q[1] / length, q[2] / length, q[3] / length});
}

DomainResult<void> execute_automation_action(Json& state, const Json& participant, const Json& action,
                                             std::int64_t now) {
  if (member_equals_text(action, "type", "player.teleport")) return teleport(state, participant, action);
  if (member_equals_text(action, "type", "timeline.start")) return timeline_start_action(state, participant, action, now);
  if (member_equals_text(action, "type", "timeline.stop")) return timeline_stop_action(state, action);
  const std::string* type = string_member(action, "type");
  return std::unexpected(engine_not_available(type != nullptr ? *type : "action"));
}

DomainResult<Json> run_manual_automation(Json& state, const Json& participant, const Json& payload,
                                         std::int64_t now) {
  (void)now;
  TRY(require_gm(participant));
  if (payload.is_object())
    for (const auto& [key, value] : payload.items())
      if (key != "automation_id" && key != "confirmed")
        return std::unexpected(domain_error("INVALID_COMMAND", "仕掛けの実行パラメーターが不正です"));
  const std::string id = *TRY(require_string_field(payload, "automation_id"));
  const Json& automation = member_or_null(member_or_null(member_or_null(state, "document"), "automations"), id);
  if (!automation.is_object()) return std::unexpected(domain_error("FORBIDDEN", "この手動の仕掛けを実行できません"));
  if (member_is_false(automation, "enabled")) return std::unexpected(domain_error("FORBIDDEN", "この仕掛けは無効です"));
  return std::unexpected(engine_not_available("automation.run"));
}

}  // namespace vornakel::domain
