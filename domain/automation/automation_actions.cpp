#include "domain/automation/automation_actions.hpp"

#include <cmath>
#include <string>

#include "domain/characters/audiences.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/lifecycle.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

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

DomainResult<void> stop_timeline_run(Json& state, std::string_view run_id) {
  if (Json* cues = support::json_member(state, "performance_cues"); cues != nullptr && cues->is_array()) {
    Json kept = Json::array();
    for (Json& cue : *cues)
      if (!member_equals_text(cue, "run_id", run_id)) kept.push_back(std::move(cue));
    *cues = std::move(kept);
  }
  if (Json* timelines = support::json_member(state, "timelines"); timelines != nullptr && timelines->is_object())
    timelines->erase(std::string(run_id));
  Json* receipts = object_member_for_write(state, "timeline_receipts");
  if (receipts == nullptr) return std::unexpected(domain_error("INVALID_TIMELINE", "タイムラインの状態が不正です"));
  (*receipts)[std::string(run_id)] = Json{{"terminated", true}};
  return {};
}


}  // namespace vornakel::domain
