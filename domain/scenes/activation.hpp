#pragma once
// Activating a scene of a running session: the decision and the scene's preparation
// (`activate_scene`), the move of one participant (`enter_scene_presence`) and the switch of
// the active scene with the command's result (`stash_scene_on_activation`). The scene
// transition calls them in that order.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include <vector>

#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

struct SceneActivation {
  Json placement;  // {"position", "rotation"}
  std::set<std::string> moved;
  std::optional<std::string> spawn_object_id;
  std::string scene_id;
  bool teleport = false;
  bool scene_entry = false;
  bool reset = false;
  bool preset_applied = false;
  bool audio_carried = false;
  bool switch_active = false;
};

// Either an activation to carry out, or the result JSON of a call that changes nothing.
using SceneActivationOutcome = std::variant<SceneActivation, Json>;

namespace activation_rules = protocol::activation_rules;

// An activation request: the payload as its rules read it, and whether the automation run that
// asks for it leaves the preset's audio off whatever the payload says.
struct SceneActivationRequest {
  const PayloadReading<protocol::SceneActivate>& payload;
  bool run_skips_audio = false;

  bool skip_audio() const { return payload.record.skip_audio.value_or(false) || run_skips_audio; }
};

DomainResult<SceneActivationOutcome> activate_scene(
    Json& state, const SceneActivationRequest& request, std::int64_t now,
    support::RandomSource& random = support::OsRandomSource::instance());
void enter_scene_presence(Json& state, const std::string& participant_id, const SceneActivation& activation,
                          support::RandomSource& random = support::OsRandomSource::instance());
Json stash_scene_on_activation(Json& state, SceneActivation activation);

}  // namespace vornakel::domain
