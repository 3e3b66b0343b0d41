#include "domain/automation/scene_transitions.hpp"

namespace vornakel::domain {

namespace {

DomainError not_available() { return domain_error("UNSUPPORTED_ACTION", "未対応Action: scene.activate"); }

}  // namespace

DomainResult<Json> transition_scene(Json& state, const Json& participant, const Json& request, std::int64_t now) {
  (void)state, (void)participant, (void)request, (void)now;
  return std::unexpected(not_available());
}

DomainResult<Json> apply_scene_activation(Json& state, const Json& request, std::int64_t now) {
  (void)state, (void)request, (void)now;
  return std::unexpected(not_available());
}

DomainResult<void> run_scene_enter_actions(Json& state, const Json& request, bool secret_release_authorized,
                                           EnterActionExecutor& executor) {
  (void)state, (void)request, (void)secret_release_authorized, (void)executor;
  return std::unexpected(not_available());
}

Json build_scene_activated_event(const Json& request) {
  const Json& scene = support::member_or_null(request, "scene_id");
  return Json{{"type", "scene.activated"},
              {"payload", Json{{"scene_id", scene}}},
              {"_scene_id", scene},
              {"_skip_audio", support::member_is_true(request, "skip_audio") ||
                                  support::member_is_true(request, "_skip_audio")}};
}

}  // namespace vornakel::domain
