#pragma once
// A small open session for the timeline and scheduler tests: a game master, a player and a
// spectator in the scene "hall", and a gimmick allowed to start timelines of variable steps.
#include <string>

#include "domain/automation/timeline.hpp"
#include "domain/automation/timeline_driver.hpp"
#include "domain/session/state_rollback.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {

inline Json timeline_state() {
  return parse(R"({
    "status": "open", "state_epoch": 1, "owner": "gm-id", "state_revision": 10,
    "document": {
      "scene_presets": {"hall": {}, "yard": {}},
      "objects": {},
      "automations": {"g1": {"id": "g1", "title": "鐘", "trigger": {"type": "custom.ring"},
                             "actions": [{"type": "timeline.start"}],
                             "capabilities": {"actions": ["timeline.start", "timeline.stop", "state.set", "effect.play",
                                                          "effect.stop", "scene.activate"],
                                              "assets": ["fx", "fx.fade"], "scenes": ["hall", "yard", "cellar"]}}}},
    "participants": {
      "gm": {"id": "gm", "identity_id": "gm-id", "role": "gm", "scene_id": "hall"},
      "pl": {"id": "pl", "identity_id": "pl-id", "role": "pl", "scene_id": "hall"},
      "sp": {"id": "sp", "identity_id": "sp-id", "role": "spectator", "scene_id": "hall"}},
    "timers": {}, "animations": {}, "effects": {}, "presentations": {},
    "timelines": {}, "timeline_receipts": {}, "performance_cues": [], "automation_logs": []
  })");
}

// A "timeline.start" action of the gimmick g1 whose steps set variable k to their index.
inline Json timeline_action(std::string_view id, std::initializer_list<std::int64_t> times) {
  Json steps = Json::array();
  std::int64_t n = 0;
  for (std::int64_t at : times)
    steps.push_back(Json{{"at_ms", at}, {"action", {{"type", "state.set"}, {"scope", "session"}, {"key", "k"}, {"value", n++}}}});
  Json action{{"type", "timeline.start"}, {"steps", std::move(steps)}, {"_automation_id", "g1"}};
  if (!id.empty()) action["id"] = std::string(id);
  return action;
}

// Carries out state.set steps by writing state.vars; a step whose action has "fail" fails.
inline DomainResult<int> set_variable_step(Json& state, const Json& participant, const Json& action,
                                                    std::int64_t now, const TimelineStepHook& hook) {
  (void)participant;
  if (action.contains("fail")) return std::unexpected(domain_error("INVALID_VALUE", "失敗する段階です"));
  member_for_write(state, "vars")[action["key"].get<std::string>()] = action["value"];
  member_for_write(state, "step_times").push_back(now);
  hook(state);
  return 1;
}

}  // namespace vornakel::domain::testing
