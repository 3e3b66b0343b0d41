/*
 * Runs whole evaluations of small world documents against one event and checks the resulting
 * actions, their order and depth, and the refusal texts. The evaluator gets the session through a
 * fake source with counters, which lets the tests tell a context that was taken from one that was
 * also built. The evaluate helper starts each evaluation with a new budget, so earlier ones use up
 * nothing of it. The tests follow an emitted event through the chain, pin down when a script
 * causes a build, and collect refusals, among them those for secret events and for chains that
 * grow too deep.
 */
#include "automation/automation_evaluation.hpp"

#include <gtest/gtest.h>

#include "support/json_text.hpp"

namespace vornakel::automation {
namespace {

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Hands out one fixed context and counts how often it was taken and built; `broken`: every build
// fails; `variables_apart`: its variables are handed out without building it.
class CountingSource final : public ConditionContextSource {
 public:
  // Counted before the `broken` check, so a failed build counts as well.
  Result<Json, std::string> provide_condition_context() override {
    ++builds;
    if (broken) return std::unexpected(std::string("context unavailable"));
    return parse(R"({"variables":{"session":{"armed":true}},"characters":{"c":{"id":"c","name":"C"}}})");
  }
  void take_condition_context() override { ++takes; }
  // An empty answer means the variables cannot be had separately, and a script's `state.get` then
  // leads to a full build. This path leaves both counters alone.
  std::optional<Json> read_condition_variables() override {
    if (!variables_apart) return std::nullopt;
    return parse(R"({"session":{"armed":true}})");
  }
  int builds = 0;
  int takes = 0;
  bool broken = false;
  bool variables_apart = false;
};

// `depth` is the chain level at which the event arrives; starting at 3 lets a single emitted event
// reach the limit.
Result<AutomationEvaluation, std::string> evaluate(const Json& document, const Json& event, CountingSource& source,
                                                   std::uint64_t depth = 0) {
  AutomationBudget budget;
  return evaluate_automations_in_domain(document, event, std::nullopt, depth, budget, source);
}

TEST(AutomationEvaluation, EmittedEventsFollowTheirEventAndShareOneContext) {
  // "a" and "a2" answer custom.a, and "b" answers the custom.b that "a" emits. The condition of
  // "a2" names no value to compare and still matches, with `armed` true. "off" wants payload.n to
  // be 2 while the event carries 1, so it stays out of the results.
  const Json document = parse(R"({"automations":{
    "a":{"id":"a","trigger":{"type":"custom.a"},"capabilities":{"actions":["event.emit","state.set"]},"condition":{"scope":"session","key":"armed","value":true},
         "actions":[{"type":"event.emit","event":{"type":"custom.b"}},{"type":"state.set","scope":"session","key":"k","value":1}]},
    "a2":{"id":"a2","trigger":{"type":"custom.a"},"capabilities":{"actions":["state.set"]},"condition":{"scope":"session","key":"armed"},
          "actions":[{"type":"state.set","scope":"session","key":"k","value":2}]},
    "b":{"id":"b","trigger":{"type":"custom.b"},"capabilities":{"actions":["state.set"]},"actions":[{"type":"state.set","scope":"session","key":"k","value":3}]},
    "off":{"id":"off","trigger":{"type":"custom.a"},"condition":{"type":"event.match","path":"payload.n","value":2}}}})");
  CountingSource source;
  auto result = evaluate(document, parse(R"({"type":"custom.a","payload":{"n":1},"_scene_id":"s"})"), source);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The conditions of "a" and "a2" both read the session, yet one build serves them.
  EXPECT_EQ(source.builds, 1);
  std::vector<std::string> order;
  for (const Json& action : result->actions) order.push_back(support::to_compact_json(action));
  // The emitted event waits until the gimmicks of custom.a are done: "b" comes after "a2",
  // although "a" emits before "a2" has its turn. The event.emit action itself does not appear in
  // the list.
  EXPECT_EQ(order, (std::vector<std::string>{
                       R"({"_automation_id":"a","key":"k","scope":"session","type":"state.set","value":1})",
                       R"({"_automation_id":"a2","key":"k","scope":"session","type":"state.set","value":2})",
                       R"({"_automation_id":"b","key":"k","scope":"session","type":"state.set","value":3})"}));
  // Runs parallel to `actions`: 0 for the two caused by the event itself, 1 for "b", which is one
  // link further down the chain.
  EXPECT_EQ(result->action_depths, (std::vector<std::uint64_t>{0, 0, 1}));
  EXPECT_EQ(result->matched_automation_ids, (std::vector<std::string>{"a", "a2", "b"}));
}

// A world script's gimmick takes the context (the run counts it) but has it built only when the
// script reads the session; a context that cannot be built fails the gimmick all the same.
TEST(AutomationEvaluation, WorldScriptsHaveTheContextBuiltWhenTheyReadIt) {
  struct Case {
    const char* source;
    bool condition;  // a second gimmick with a condition, evaluated first
    bool variables_apart;
    int builds;
  };
  constexpr const char* reads_variable =
      R"(emit.action({type = "state.set", scope = "session", key = "k", value = state.get("session", "armed")}))";
  constexpr const char* reads_both =
      R"(local armed = state.get("session", "armed")
emit.action({type = "state.set", scope = "session", key = "k", value = armed and session.get_character("c").name == "C"}))";
  // A script that reads nothing needs no build. A variable read costs one build when the variables
  // are not available apart and none when they are. In the fourth row the other gimmick's
  // condition has the context built, so the count is 1 despite `variables_apart`. In the last row
  // the character read forces a build, as the separate path hands out variables alone.
  const Case cases[] = {
      {R"(emit.action({type = "state.set", scope = "session", key = "k", value = true}))", false, false, 0},
      {reads_variable, false, false, 1},
      {reads_variable, false, true, 0},
      {reads_variable, true, true, 1},
      {reads_both, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Json document = Json::object();
    document["lua_scripts"]["s"] = {{"id", "s"}, {"source", c.source}, {"allowed_actions", Json::array({"state.set"})}};
    document["automations"]["g"] = parse(R"({"id":"g","trigger":{"type":"custom.x"},"script_id":"s",
        "capabilities":{"actions":["state.set"]}})");
    if (c.condition)
      document["automations"]["a"] = parse(R"({"id":"a","trigger":{"type":"custom.x"},"capabilities":{"actions":["state.set"]},
          "condition":{"scope":"session","key":"armed","value":true},"actions":[{"type":"state.set","scope":"session","key":"c","value":2}]})");
    CountingSource source;
    source.variables_apart = c.variables_apart;
    auto result = evaluate(document, parse(R"({"type":"custom.x"})"), source);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Taken once whether or not it is built, and still once when two gimmicks use it.
    EXPECT_EQ(source.takes, 1);
    EXPECT_EQ(source.builds, c.builds);
    ASSERT_FALSE(result->actions.empty());
    // The script's action comes last because "g" is evaluated after "a"; in the other order the
    // value 2 from "a" would stand here.
    EXPECT_EQ(result->actions.back()["value"], true);
  }
  // Refused or failing before it reads anything, the script's gimmick still fails on the context.
  for (const char* source_text : {"emit.action(", "error('x')"}) {
    // The first text does not compile and the second raises an error at once, so neither gets as
    // far as reading the session.
    SCOPED_TRACE(source_text);
    Json document = Json::object();
    document["lua_scripts"]["s"] = {{"id", "s"}, {"source", source_text}};
    document["automations"]["g"] = parse(R"({"id":"g","trigger":{"type":"custom.x"},"script_id":"s","capabilities":{"actions":[]}})");
    CountingSource source;
    source.broken = true;
    auto result = evaluate(document, parse(R"({"type":"custom.x"})"), source);
    ASSERT_FALSE(result.has_value());
    // The context's error is reported in place of the Lua error, behind the same gimmick prefix
    // that other failures carry.
    EXPECT_EQ(result.error(), "ギミック「g」: context unavailable");
    EXPECT_EQ(source.takes, 1);
  }
}

TEST(AutomationEvaluation, Refusals) {
  struct Case {
    const char* gimmick;
    const char* event;
    const char* message;
  };
  // In rows two and three the event is limited to the gm scope: an action without that audience
  // would widen who receives the output, and handing the event to a script needs a permission of
  // its own. The last two rows share one message, once for a built-in event type and once for an
  // event that is a bare string instead of an object.
  const Case cases[] = {
      {R"({"id":"g","trigger":{"type":"custom.x"},"script_id":"none"})", R"({"type":"custom.x"})",
       "ギミック「g」: Lua script参照がありません"},
      {R"({"id":"g","trigger":{"type":"custom.x"},"actions":[{"type":"state.set","scope":"session","key":"k","value":1}]})",
       R"({"type":"custom.x","audience":{"scope":"gm"}})", "ギミック「g」: 非公開イベントの出力先を拡張できません"},
      {R"({"id":"g","trigger":{"type":"custom.x"},"script_id":"s"})", R"({"type":"custom.x","audience":{"scope":"gm"}})",
       "ギミック「g」: 非公開イベントをLuaへ渡す権限がありません"},
      {R"({"id":"g","trigger":{"type":"custom.x"},"actions":[{"type":"event.emit","event":{"type":"timer.elapsed"}}]})",
       R"({"type":"custom.x"})", "ギミック「g」: 組込みイベントは直接発行できません"},
      {R"({"id":"g","trigger":{"type":"custom.x"},"actions":[{"type":"event.emit","event":"custom.y"}]})",
       R"({"type":"custom.x"})", "ギミック「g」: 組込みイベントは直接発行できません"},
  };
  for (const Case& c : cases) {
    Json document = parse(R"({"lua_scripts":{"s":{"source":"return"}}})");
    document["automations"]["g"] = parse(c.gimmick);
    // Both action types used in the rows are declared, so a refusal comes from the rule under test
    // and not from a missing capability.
    document["automations"]["g"]["capabilities"] = parse(R"({"actions":["state.set","event.emit"]})");
    // Only a gimmick of the same audience is triggered by a secret event.
    if (const Json event = parse(c.event); event.contains("audience")) document["automations"]["g"]["audience"] = event["audience"];
    CountingSource source;
    auto result = evaluate(document, parse(c.event), source);
    ASSERT_FALSE(result.has_value()) << c.gimmick;
    EXPECT_EQ(result.error(), c.message) << c.gimmick;
  }
  // Output for exactly the secret event's audience is allowed.
  Json document = Json::object();
  document["automations"]["g"] = parse(R"({"id":"g","trigger":{"type":"custom.x"},
      "actions":[{"type":"audio.play","asset_id":"a","audience":{"scope":"gm"}}],
      "capabilities":{"actions":["audio.play","event.emit"]},"audience":{"scope":"gm"}})");
  CountingSource source;
  auto allowed = evaluate(document, parse(R"({"type":"custom.x","audience":{"scope":"gm"}})"), source);
  ASSERT_TRUE(allowed.has_value()) << allowed.error();
  EXPECT_EQ(allowed->actions.size(), 1u);
  // With neither a condition nor a script, nothing needs the session and the context is not built.
  EXPECT_EQ(source.builds, 0);
  // At depth 3 an emitted custom event is one level too deep.
  document["automations"]["g"]["actions"] = parse(R"([{"type":"event.emit","event":{"type":"custom.y"}}])");
  // The event below has no audience, so the gimmick gives up its own and is public as well.
  document["automations"]["g"].erase("audience");
  auto deep = evaluate(document, parse(R"({"type":"custom.x"})"), source, 3);
  ASSERT_FALSE(deep.has_value());
  // The event arrives at 3, so the one it emits would stand at 4, which is the number the text
  // reports. The whole evaluation fails rather than dropping that one event.
  EXPECT_EQ(deep.error(), "ギミック「g」: ギミックの処理上限を超えました（イベントの連鎖段数: 4）");
}

}  // namespace
}  // namespace vornakel::automation
