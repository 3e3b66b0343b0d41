#pragma once
// The read-only picture of a session that gimmick conditions and world scripts see: what a plain
// spectator standing in the run's scene sees, plus who acted and who owns each character. Nothing
// a participant could see only through their own rights (chat, notes, hidden objects) is in it.
#include <optional>
#include <string>

#include "automation/automation_evaluation.hpp"
#include "domain/automation/automation_diagnostics.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// The context's "variables": the session's, with the scene's own under "scene".
Json automation_condition_variables(const Json& state, const SceneId& scene);

// The state is read in place: what the reader needs stands in it only while it is projected.
DomainResult<Json> build_automation_condition_context(Json& state, const Json& actor, const SceneId& scene,
                                                      support::RandomSource& random = support::OsRandomSource::instance());

// The context source of one evaluation: counts every context taken and times every build into the
// run's diagnostics, and keeps a failed build's error in the run's slot, handing the evaluation
// only its message.
class DomainConditionContextSource final : public automation::ConditionContextSource {
 public:
  DomainConditionContextSource(Json& state, const Json& actor, SceneId scene,
                               AutomationRunDiagnostics& diagnostics, std::optional<DomainError>& error_slot)
      : state_(state), actor_(actor), scene_(std::move(scene)), diagnostics_(diagnostics), error_slot_(error_slot) {}
  Result<Json, std::string> provide_condition_context() override;
  // Taking counts the context for the run; reading builds it.
  void take_condition_context() override;
  Result<Json, std::string> read_condition_context() override;
  std::optional<Json> read_condition_variables() override;

 private:
  Json& state_;
  const Json& actor_;
  SceneId scene_;
  AutomationRunDiagnostics& diagnostics_;
  std::optional<DomainError>& error_slot_;
};

}  // namespace vornakel::domain
