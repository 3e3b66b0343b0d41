/*
 * Pins the budget's limits, which gimmicks an event selects and in what order, and how error texts
 * name the gimmick. The budget tests charge the counters directly, and since these persist between
 * charges, the order of the charges matters. Most selection tests go through a helper that selects
 * with a new budget and turns the outcome, list or error, into strings.
 */
#include <gtest/gtest.h>

#include "automation/automation_budget.hpp"
#include "automation/automation_selection.hpp"

namespace vornakel::automation {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(AutomationBudget, LimitsAndTheirMessages) {
  AutomationBudget budget;
  EXPECT_TRUE(charge_budget(budget, AutomationCharge::chain_depth, 3).has_value());
  // Depth 3 is the last one accepted. Enqueuing checks the depth passed with the event as well as
  // the queue, so 4 is refused although nothing is pending.
  auto deep = charge_automation_budget(budget, AutomationCharge::enqueue_event, 4);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), AutomationLimit::chain_depth);
  // A refused charge alone leaves limit_hit unset; building the message is what sets it.
  EXPECT_FALSE(budget.limit_hit);
  EXPECT_EQ(automation_limit_message(budget, deep.error()), "ギミックの処理上限を超えました（イベントの連鎖段数: 4）");
  EXPECT_TRUE(budget.limit_hit);

  AutomationBudget queue;
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(charge_budget(queue, AutomationCharge::enqueue_event, 0).has_value());
  EXPECT_EQ(charge_automation_budget(queue, AutomationCharge::enqueue_event, 0).error(), AutomationLimit::pending);
  queue.pending = 127;
  EXPECT_TRUE(charge_budget(queue, AutomationCharge::enqueue_event, 0).has_value());
  EXPECT_EQ(queue.peak_pending, 128u);
  // Emptying the queue keeps the pending limit out of the way. At least 129 events are already
  // counted, so at most 127 more reach 256, and the next refusal can only come from the total.
  queue.pending = 0;
  while (queue.events < 256) ASSERT_TRUE(charge_budget(queue, AutomationCharge::enqueue_event, 0).has_value());
  EXPECT_EQ(charge_automation_budget(queue, AutomationCharge::enqueue_event, 0).error(), AutomationLimit::events);
  EXPECT_EQ(queue.peak_pending, 128u);

  AutomationBudget nodes;
  nodes.condition_nodes = 32'760;
  // A batch is taken whole or not at all: 32,760 + 9 would pass 32,768 and leaves the counter as
  // it was, while + 8 lands exactly on the limit. There a charge of 0 still succeeds.
  EXPECT_FALSE(charge_automation_budget(nodes, AutomationCharge::condition_nodes, 9).has_value());
  EXPECT_EQ(nodes.condition_nodes, 32'760u);
  EXPECT_TRUE(charge_budget(nodes, AutomationCharge::condition_nodes, 8).has_value());
  EXPECT_TRUE(charge_budget(nodes, AutomationCharge::condition_nodes, 0).has_value());
  EXPECT_FALSE(charge_budget(nodes, AutomationCharge::condition_nodes, 1).has_value());

  AutomationBudget other;
  EXPECT_TRUE(charge_budget(other, AutomationCharge::configured_actions, 128).has_value());
  EXPECT_EQ(charge_budget(other, AutomationCharge::configured_actions, 129).error(),
            "ギミックの処理上限を超えました（設定する処理数（イベント発行を含む）: 128）");
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(charge_lua_call_budget(other).has_value());
  EXPECT_EQ(charge_lua_call_budget(other).error(), "ギミックの処理上限を超えました（Luaの呼び出し回数: 32）");
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(charge_budget(other, AutomationCharge::execute_action).has_value());
  EXPECT_EQ(charge_budget(other, AutomationCharge::execute_action).error(),
            "ギミックの処理上限を超えました（実行する処理数（イベント発行を含む）: 128）");
  EXPECT_EQ(other.actions, 128u);
  EXPECT_EQ(other.lua_calls, 32u);
}

// Returns titles, not ids, in run order, so gimmicks without an id can be told apart. A failure
// becomes a single "error: " string, which lets both outcomes share one comparison.
std::vector<std::string> selected_ids(const Json& document, const Json& event,
                                      const std::optional<std::string>& manual = std::nullopt, std::uint64_t depth = 0) {
  AutomationBudget budget;
  auto selected = select_triggered_automations(document, event, manual, depth, budget);
  std::vector<std::string> ids;
  if (!selected) return {"error: " + selected.error()};
  for (const TriggeredAutomation& each : *selected) ids.push_back(each.automation->value("title", ""));
  return ids;
}

TEST(AutomationSelection, TriggersFiltersAndRunOrder) {
  // Run order is ascending priority, then id, with a missing id first. A priority that is not an
  // integer within the signed 64-bit range counts as 0, like a missing one: "1", 2.0 and
  // 9223372036854775808. The five that tie at 0 therefore run as the two without id, then a, ab,
  // i. Gimmick g is dropped as disabled before its malformed condition can cause an error, while
  // the string "false" does not disable h.
  const Json document = parse(R"({"automations": {
    "a": {"id": "b", "title": "five", "priority": 5, "trigger": {"type": "interaction.used"}},
    "b": {"id": "a", "title": "none", "trigger": {"type": "interaction.used"}},
    "c": {"id": "c", "title": "minus two", "priority": -2, "trigger": {"type": "interaction.used"}},
    "d": {"id": "ab", "title": "float", "priority": 2.0, "trigger": {"type": "interaction.used"}},
    "e": {"title": "no id 1", "priority": 0, "trigger": {"type": "interaction.used"}},
    "f": {"title": "no id 2", "priority": "1", "trigger": {"type": "interaction.used"}},
    "g": {"id": "g", "title": "off", "enabled": false, "condition": {"all": 3}, "trigger": {"type": "interaction.used"}},
    "h": {"id": "h", "title": "on", "enabled": "false", "priority": 9, "trigger": {"type": "interaction.used"}},
    "i": {"id": "i", "title": "huge priority", "priority": 9223372036854775808, "trigger": {"type": "interaction.used"}},
    "j": {"id": "j", "title": "labelled", "priority": 20, "trigger": {"type": "interaction.used", "label": "door"}},
    "k": {"id": "k", "title": "object", "priority": 21, "trigger": {"type": "interaction.used", "object_id": "o1"}},
    "m": {"id": "m", "title": "manual", "trigger": {"type": "manual.triggered"}}
  }})");
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "interaction.used", "payload": {"label": "door"}, "object_id": "o1"})")),
            (std::vector<std::string>{"minus two", "no id 1", "no id 2", "none", "float", "huge priority", "five", "on",
                                      "labelled", "object"}));
  // A trigger that names a label or object_id needs the event to match it, so the last two drop
  // out here.
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "interaction.used", "payload": {"label": "window"}})")),
            (std::vector<std::string>{"minus two", "no id 1", "no id 2", "none", "float", "huge priority", "five", "on"}));
  // Without a manual id, manual gimmicks never run; with one, only that gimmick.
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "manual.triggered"})")), std::vector<std::string>{});
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "manual.triggered"})"), "m"), std::vector<std::string>{"manual"});
  // A manual run belongs to depth 0; at depth 1 the same id gives an empty list, not an error.
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "manual.triggered"})"), "m", 1), std::vector<std::string>{});
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "interaction.used"})"), "m"),
            std::vector<std::string>{"error: 手動実行イベントが不正です"});
  EXPECT_EQ(selected_ids(parse(R"({"automations": {"x": {"title": "typeless", "trigger": {}}}})"), parse("{}")),
            std::vector<std::string>{"typeless"});
}

TEST(AutomationSelection, PrivateEventsMatchAudienceAndOwner) {
  const Json document = parse(R"({"automations": {
    "a": {"title": "gm", "audience": {"scope": "gm"}, "trigger": {"type": "custom.x"}},
    "b": {"title": "public", "trigger": {"type": "custom.x"}},
    "c": {"title": "owner p1", "audience": {"scope": "owner"}, "owner": "p1", "trigger": {"type": "custom.x"}},
    "d": {"title": "owner p2", "audience": {"scope": "owner"}, "owner": "p2", "trigger": {"type": "custom.x"}}
  }})");
  // A gm or owner event reaches only gimmicks of the same scope, and for owner the two owner
  // fields must also agree. The gimmick without an audience receives neither, while an event open
  // to all selects the private ones too.
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "custom.x", "audience": {"scope": "gm"}})")),
            std::vector<std::string>{"gm"});
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "custom.x", "audience": {"scope": "owner"}, "owner": "p1"})")),
            std::vector<std::string>{"owner p1"});
  EXPECT_EQ(selected_ids(document, parse(R"({"type": "custom.x", "audience": {"scope": "all"}})")).size(), 4u);
}

TEST(AutomationSelection, FailuresNameTheGimmick) {
  Json many = parse(R"({"automations": {"a": {"title": "busy", "trigger": {"type": "custom.x"}}}})");
  many["automations"]["a"]["actions"] = Json::array();
  for (int i = 0; i < 128; ++i) many["automations"]["a"]["actions"].push_back(Json::object());
  EXPECT_EQ(selected_ids(many, parse(R"({"type": "custom.x"})")).size(), 1u);
  many["automations"]["a"]["actions"].push_back(Json::object());
  EXPECT_EQ(selected_ids(many, parse(R"({"type": "custom.x"})")),
            std::vector<std::string>{"error: ギミック「busy」: ギミックの処理上限を超えました（設定する処理数（イベント発行を含む）: 128）"});
  // Without title, name or id the text falls back to a fixed placeholder, not to the key "a".
  EXPECT_EQ(selected_ids(parse(R"({"automations": {"a": {"trigger": {"type": "custom.x"}, "condition": {"any": {}}}}})"),
                         parse(R"({"type": "custom.x"})")),
            std::vector<std::string>{"error: ギミック「名前のないギミック」: 条件のall/anyは配列です"});
  // The chain depth is not tied to one gimmick, so the text has no name in front and the refusal
  // comes even with no automations at all.
  EXPECT_EQ(selected_ids(parse("{}"), parse("{}"), std::nullopt, 4),
            std::vector<std::string>{"error: ギミックの処理上限を超えました（イベントの連鎖段数: 4）"});

  AutomationBudget budget;
  budget.rule_scans = 16'384;
  auto scanned = select_triggered_automations(parse(R"({"automations": {"z": {"id": "z"}}})"), parse("{}"),
                                              std::nullopt, 0, budget);
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(scanned.error(), "ギミック「z」: ギミックの処理上限を超えました（確認したギミック数: 16384）");
  EXPECT_TRUE(budget.limit_hit);
}

TEST(AutomationSelection, DisplayNames) {
  // The first of title, name and id that is a string wins, even when empty; the number 1 is passed
  // over.
  EXPECT_EQ(automation_display_name(parse(R"({"title": "", "name": "n"})"), "m"), "ギミック「」: m");
  EXPECT_EQ(automation_display_name(parse(R"({"title": 1, "name": "n", "id": "i"})"), "m"), "ギミック「n」: m");
  EXPECT_EQ(automation_display_name(parse(R"({"id": "i"})"), "m"), "ギミック「i」: m");
  // The cut is at 120 characters, not bytes: 扉 takes three bytes in UTF-8, so 360 bytes of the
  // name remain.
  std::string long_name;
  for (int i = 0; i < 130; ++i) long_name += "扉";
  std::string cut;
  for (int i = 0; i < 120; ++i) cut += "扉";
  EXPECT_EQ(automation_display_name(Json{{"title", long_name}}, "m"), "ギミック「" + cut + "」: m");
}

}  // namespace
}  // namespace vornakel::automation
