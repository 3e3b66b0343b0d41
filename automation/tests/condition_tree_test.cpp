/*
 * Checks condition trees in three steps: evaluating nodes to true, false or an error text,
 * measuring a tree's shape before use, and resolving dotted paths into JSON. The tests share
 * constant fixtures for context, event, capabilities and document, so changing one of these can
 * alter the expected result of many rows. Budgets are created per evaluation, so no row uses up
 * another's allowance.
 */
#include <gtest/gtest.h>

#include "automation/condition_tree.hpp"

namespace vornakel::automation {
namespace {

Json parse(const std::string& text) { return Json::parse(text); }

// The fixtures hold near misses on purpose: "gone" is permitted by the capabilities but null here,
// and "nothing" is a variable that exists but is null. Participant p2 is both the acting
// participant and the owner of c1.
const Json context = parse(R"({
  "document": {"objects": {"door": {"state": {"open": true, "hits": 3}}, "gone": null}},
  "variables": {"session": {"flag": true, "count": 3, "nothing": null}, "scene": {"lit": false}},
  "characters": {"c1": {"id": "c1"}},
  "participants": {"p1": {"role": "gm"}, "p2": {"role": "pl"}},
  "condition_context": {"actor_id": "p2", "owners": {"c1": ["p2"]}}
})");
const Json event = parse(R"({"type": "dice.resolved", "payload": {"list": [10, 20, 30], "n": null, "result": {"total": 7}}})");
const Json capabilities = parse(R"({"objects": ["door", "gone"]})");
const Json document = parse(R"({"lua_scripts": {
  "yes": {"source": "1 < 2"}, "no": {"source": "return false"}, "text": {"source": "return 'x'"},
  "gm": {"source": "true", "audience": {"scope": "gm"}}}})");

std::string evaluate(const std::string& node, const Json& on_event = event) {
  AutomationBudget budget;
  auto result = evaluate_automation_condition(parse(node), context, on_event, capabilities, document, 0, budget);
  if (!result) return result.error();
  return *result ? "true" : "false";
}

TEST(ConditionTree, Evaluation) {
  struct Case {
    const char* node;
    const char* expected;
  };
  // Without op and value a leaf tests for equality with true, so "flag" holds and "count", which
  // is 3, does not. Equality is strict about number types, so 3 is not eq to 3.0, yet gte compares
  // them as numbers. A null variable counts as undefined, while a null inside the event is an
  // ordinary value. An Object is checked against the capabilities before it is looked up, which is
  // why "window" reports the permission error.
  const Case cases[] = {
      {"null", "true"},
      {R"({"all": []})", "true"},
      {R"({"any": []})", "false"},
      {R"({"not": {"any": []}})", "true"},
      {R"({})", "条件keyが必要です"},
      {R"({"key": "flag"})", "true"},
      {R"({"key": "count"})", "false"},
      {R"({"key": "missing"})", "条件の状態変数が未定義です"},
      {R"({"key": "nothing"})", "条件の状態変数が未定義です"},
      {R"({"scope": "scene", "key": "lit", "value": false})", "true"},
      {R"({"scope": "global", "key": "lit"})", "条件scopeが不正です"},
      {R"({"key": "count", "op": "gte", "value": 3.0})", "true"},
      {R"({"key": "count", "op": "eq", "value": 3.0})", "false"},
      {R"({"key": "count", "op": "lt"})", "false"},
      {R"({"key": "count", "op": "between", "value": 1})", "未対応条件演算子です"},
      {R"({"scope": "event", "key": "list.+0", "value": 10})", "true"},
      {R"({"type": "event.match", "path": "payload.list.2", "op": "gt", "value": 29})", "true"},
      {R"({"type": "event.match", "path": "payload.list.-1"})", "配列indexが不正です"},
      {R"({"type": "event.match", "path": "payload.list.5"})", "条件の参照が未定義または閲覧範囲外です"},
      {R"({"type": "event.match", "path": "payload.n", "value": null})", "true"},
      {R"({"type": "event.match"})", "イベント条件のpathが必要です"},
      {R"({"type": "dice.result", "path": "total", "op": "gte", "value": 7})", "true"},
      {R"({"type": "dice.result"})", "判定条件のpathが必要です"},
      {R"({"type": "object.state", "object_id": "door", "path": "state.hits", "op": "gt", "value": "2"})", "false"},
      {R"({"type": "object.state", "object_id": "door", "path": "state.open"})", "true"},
      {R"({"type": "object.state", "object_id": "window", "path": "state"})", "条件のObjectが許可範囲外です"},
      {R"({"type": "object.state", "object_id": "gone", "path": "state"})", "条件のObjectを参照できません"},
      {R"({"type": "object.state", "object_id": "door"})", "条件のpathが必要です"},
      {R"({"type": "object.state"})", "条件のObject IDが必要です"},
      {R"({"type": "character.owner", "character_id": "c1"})", "true"},
      {R"({"type": "character.owner", "character_id": "c1", "participant_id": "p1"})", "false"},
      {R"({"type": "character.owner", "character_id": "c9"})", "条件のCharacterを参照できません"},
      {R"({"type": "character.owner"})", "条件のCharacter IDが必要です"},
      {R"({"type": "participant.role", "participant_id": "p1", "value": "gm"})", "true"},
      {R"({"type": "participant.role", "participant_id": "p9"})", "条件の参加者がありません"},
      {R"({"type": "lua.predicate", "script_id": "yes"})", "true"},
      {R"({"type": "lua.predicate", "script_id": "no"})", "false"},
      {R"({"type": "lua.predicate", "script_id": "text"})", "Lua predicateはbooleanを返してください"},
      {R"({"type": "lua.predicate", "script_id": "none"})", "predicateがありません"},
      {R"({"type": "lua.predicate"})", "predicateのscript_idが必要です"},
      {R"({"type": "weather"})", "未対応の条件種別です"},
      // A failing leaf after one that does not hold is never evaluated.
      {R"({"all": [{"key": "count"}, {"type": "weather"}]})", "false"},
      {R"({"any": [{"key": "flag"}, {"type": "weather"}]})", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(evaluate(c.node), c.expected);
  }
  // The shared event carries a dice result, so this case needs one without.
  EXPECT_EQ(evaluate(R"({"type": "dice.result", "path": "total"})", parse(R"({"type": "chat.sent"})")),
            "判定結果がないイベントです");
  EXPECT_EQ(evaluate(R"({"type": "character.owner", "character_id": "c1"})", event), "true");
}

TEST(ConditionTree, PredicatesOfPrivateEventsAndTheLuaCallLimit) {
  // A private event may only be handed to a script whose own audience allows it: "gm" may see it,
  // "yes" has no audience and is refused. The reverse is fine, a gm script may read an event open
  // to all.
  Json secret_event = parse(R"({"type": "custom.x", "audience": {"scope": "gm"}})");
  EXPECT_EQ(evaluate(R"({"type": "lua.predicate", "script_id": "gm"})", secret_event), "true");
  EXPECT_EQ(evaluate(R"({"type": "lua.predicate", "script_id": "yes"})", secret_event),
            "非公開イベントをpredicateへ渡す権限がありません");
  EXPECT_EQ(evaluate(R"({"type": "lua.predicate", "script_id": "gm"})", parse(R"({"audience": {"scope": "all"}})")), "true");

  AutomationBudget budget;
  // Starting at the limit makes the first call the refused one, and the predicate's result is
  // never reached.
  budget.lua_calls = 32;
  auto refused = evaluate_automation_condition(parse(R"({"type": "lua.predicate", "script_id": "yes"})"), context, event,
                                               capabilities, document, 0, budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "ギミックの処理上限を超えました（Luaの呼び出し回数: 32）");
  EXPECT_TRUE(budget.limit_hit);
}

// Wraps a null leaf in the given number of "all" nodes. With the root at depth 0 the leaf of
// nested(16) sits at depth 16, the deepest allowed; one more level is refused.
Json nested(int levels) {
  Json node = nullptr;
  for (int i = 0; i < levels; ++i) node = Json{{"all", Json::array({node})}};
  return node;
}

TEST(ConditionTree, ShapeLimits) {
  auto shape = [](const Json& node, std::uint64_t* count = nullptr) -> std::string {
    AutomationBudget budget;
    std::uint64_t counter = 0;
    auto result = check_condition_tree_shape(node, 0, counter, budget);
    if (count) *count = counter;
    if (!result) return result.error();
    return *result ? "context" : "event only";
  };
  EXPECT_EQ(shape(nested(16)), "event only");
  EXPECT_EQ(shape(nested(17)), "条件の数または入れ子が上限を超えています");
  AutomationBudget budget;
  EXPECT_TRUE(evaluate_automation_condition(nested(16), context, event, capabilities, document, 0, budget).value());
  Json wide = Json{{"any", Json::array()}};
  // The root counts as well: 127 children make exactly 128 nodes, and the next child is one too
  // many.
  for (int i = 0; i < 127; ++i) wide["any"].push_back(nullptr);
  std::uint64_t count = 0;
  EXPECT_EQ(shape(wide, &count), "event only");
  EXPECT_EQ(count, 128u);
  wide["any"].push_back(nullptr);
  EXPECT_EQ(shape(wide), "条件の数または入れ子が上限を超えています");
  EXPECT_EQ(shape(parse(R"({"all": {}})")), "条件のall/anyは配列です");
  // The result tells whether a tree needs more than the event itself. One leaf that reads
  // participants or variables is enough, also below "not", and a leaf without a type or scope
  // reads session variables.
  EXPECT_EQ(shape(parse(R"({"all": [{"type": "event.match"}, {"type": "state.compare", "scope": "event"}]})")), "event only");
  EXPECT_EQ(shape(parse(R"({"not": {"type": "participant.role"}})")), "context");
  EXPECT_EQ(shape(parse(R"({"key": "x"})")), "context");
}

TEST(ConditionTree, Paths) {
  // The value has 17 levels and the path 16 segments, so one {"a": 1} is left over. A 17th segment
  // is refused although the value exists.
  std::string sixteen = "a";
  Json deep = 1;
  for (int i = 0; i < 17; ++i) deep = Json{{"a", deep}};
  for (int i = 1; i < 16; ++i) sixteen += ".a";
  EXPECT_TRUE(support::json_equal(resolve_condition_path(deep, sixteen).value(), Json{{"a", 1}}));
  EXPECT_EQ(resolve_condition_path(deep, sixteen + ".a").error(), "条件の参照が深すぎます");
  EXPECT_EQ(resolve_condition_path(deep, std::string(257, 'a')).error(), "条件の参照pathが不正です");
  EXPECT_EQ(resolve_condition_path(deep, "").error(), "条件の参照pathが不正です");
  EXPECT_EQ(resolve_condition_path(parse("[1, 2]"), "+").error(), "配列indexが不正です");
  // Leading zeros are accepted, so "001" is index 1 and gives 2.
  EXPECT_EQ(resolve_condition_path(parse("[1, 2]"), "001").value(), Json(2));
  // 2 to the power of 64 must be refused; wrapped to 0 it would wrongly find the first element.
  EXPECT_EQ(resolve_condition_path(parse("[1]"), "18446744073709551616").error(), "配列indexが不正です");
  // An empty path is refused even if an empty key exists, yet "." is valid: it splits into two
  // empty segments and so reaches 5.
  EXPECT_EQ(resolve_condition_path(parse(R"({"": 5})"), "").error(), "条件の参照pathが不正です");
  EXPECT_EQ(resolve_condition_path(parse(R"({"": {"": 5}})"), ".").value(), Json(5));
}

}  // namespace
}  // namespace vornakel::automation
