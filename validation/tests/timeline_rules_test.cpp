/*
 * Checks validate_timeline, which tests the steps of a timeline.start action and on success lists
 * the actions it found, and check_timeline_display_alignment, which looks for the effect that a
 * synced step aligns to. The helpers step and timeline build the JSON text, and the tables pair it
 * with the expected message. Faults that these helpers cannot express, such as a negative or
 * fractional time, are written out by hand. The listed actions are pointers into the parsed value,
 * so that value has to outlive them.
 */
#include "validation/timeline_rules.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::json;

// extra is pasted in behind the action as it stands, so it must start with its own comma, as kSync
// does. The time is unsigned, which rules out negative values here.
std::string step(std::uint64_t at, const std::string& action, const std::string& extra = "") {
  return R"({"at_ms":)" + std::to_string(at) + R"(,"action":)" + action + extra + "}";
}

// The result is itself an action, so it can be passed to step to build a nested timeline. An empty
// list still writes "steps":[], unlike the row that has no steps member.
std::string timeline(const std::vector<std::string>& steps) {
  std::string out = R"({"type":"timeline.start","steps":[)";
  for (std::size_t i = 0; i < steps.size(); ++i) out += (i ? "," : "") + steps[i];
  return out + "]}";
}

const std::string kShow = R"({"type":"object.set_visible"})";
// The asset id is needed for alignment: an effect.play with an empty id does not count as an
// effect to align to.
const std::string kEffect = R"({"type":"effect.play","asset_id":"fx"})";
const std::string kSync = R"(,"sync_with_previous_effect":true)";

struct Case {
  const char* name;
  std::string action;
  const char* message;  // "" passes
};

TEST(Timeline, StepRulesInOrder) {
  // 86400000 ms is 24 * 60 * 60 * 1000, the last time allowed. Steps may share a time but not go
  // back, and 1000.0 fails because the time must be an integer.
  const Case cases[] = {
      {"plain action", R"({"type":"audio.play"})", ""},
      {"no steps", R"({"type":"timeline.start"})", "timelineは1〜128段階です"},
      {"empty steps", timeline({}), "timelineは1〜128段階です"},
      {"128 steps", timeline(std::vector<std::string>(128, step(0, kShow))), ""},
      {"129 steps", timeline(std::vector<std::string>(129, step(0, kShow))), "timelineは1〜128段階です"},
      {"24 hours", timeline({step(86400000, kShow)}), ""},
      {"past 24 hours", timeline({step(86400001, kShow)}), "timeline時刻は0〜24時間の整数msです"},
      {"negative time", timeline({R"({"at_ms":-1,"action":{"type":"a"}})"}), "timeline時刻は0〜24時間の整数msです"},
      {"fraction time", timeline({R"({"at_ms":1000.0,"action":{"type":"a"}})"}), "timeline時刻は0〜24時間の整数msです"},
      {"string step", timeline({R"("s")"}), "timeline時刻は0〜24時間の整数msです"},
      {"out of order", timeline({step(100, kShow), step(50, kShow)}), "timelineは時刻順に並べてください"},
      {"equal times", timeline({step(100, kShow), step(100, kShow)}), ""},
      {"no action", timeline({R"({"at_ms":0})"}), "timelineのActionが必要です"},
      {"action type not text", timeline({step(0, R"({"type":3})")}), "timelineのActionが必要です"},
      {"nested stop", timeline({step(0, R"({"type":"timeline.stop"})")}), "timelineを入れ子にはできません"},
      {"nested start", timeline({step(0, timeline({step(0, kShow)}))}), "timelineを入れ子にはできません"},
      // The order of a step's tests: time before the action.
      {"bad time and action", timeline({R"({"at_ms":-1})"}), "timeline時刻は0〜24時間の整数msです"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parsed value is a temporary that is gone after this line, so the loop reads the outcome
    // and the message but not the listed pointers.
    auto result = validate_timeline(json(c.action));
    // Tests the first character: an empty message ends at once and means a pass.
    if (*c.message) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.message);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

TEST(Timeline, ListsTheActionThenEachStepAction) {
  // Named so that it outlives the result, whose entries point into it.
  const Json value = json(timeline({step(0, kShow), step(5, kEffect)}));
  auto result = validate_timeline(value);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->size(), 3u);
  // Compares addresses, not contents: the list must refer to the caller's own value, and an equal
  // copy would fail.
  EXPECT_EQ((*result)[0], &value);
  EXPECT_EQ((*result)[1], &value["steps"][0]["action"]);
  EXPECT_EQ((*result)[2], &value["steps"][1]["action"]);
  const Json plain = json(R"({"type":"x"})");
  auto single = validate_timeline(plain);
  ASSERT_TRUE(single.has_value());
  // An action that is no timeline still lists itself, so a caller can walk the list in both cases.
  EXPECT_EQ(single->size(), 1u);
}

// Steps with the same time form a group. A synced step must open its group, and the group directly
// before it must hold exactly one effect.play with an asset id.
TEST(Timeline, DisplaySync) {
  // Expected when no time passes before the synced step, because it is the first step or shares
  // its time with the one before.
  const char* wait = "表示を合わせる設定は、前の操作から待ち時間がある操作に指定してください。";
  // The type is tested before the position: the text "true" on a lone step gives this message and
  // not the one about waiting.
  const char* boolean = "表示を合わせる設定にはtrueかfalseを指定してください。";
  const char* align = "表示を合わせるには、直前の時刻に画面エフェクトの再生を1つ指定してください。";
  // In the last row the synced step at 9 looks at the group at 5, which has no effect; the effect
  // at 0 is not considered. Other actions beside the effect do no harm, but a second effect does.
  // Null counts as false.
  const Case cases[] = {
      {"sync on the only step", timeline({step(0, kShow, kSync)}), wait},
      {"false and null pass", timeline({step(0, kShow, R"(,"sync_with_previous_effect":false)"),
                                        step(1, kShow, R"(,"sync_with_previous_effect":null)")}), ""},
      {"string true", timeline({step(0, kShow, R"(,"sync_with_previous_effect":"true")")}), boolean},
      {"number one later", timeline({step(0, kEffect), step(5, kShow, R"(,"sync_with_previous_effect":1)")}),
       boolean},
      {"aligned", timeline({step(0, kEffect), step(500, kShow, kSync)}), ""},
      {"empty effect id", timeline({step(0, R"({"type":"effect.play","asset_id":""})"), step(500, kShow, kSync)}),
       align},
      {"two effects", timeline({step(0, kEffect), step(0, kEffect), step(500, kShow, kSync)}), align},
      {"audio before", timeline({step(0, R"({"type":"audio.play","asset_id":"a"})"), step(500, kShow, kSync)}),
       align},
      {"effect among others", timeline({step(0, kShow), step(0, kEffect), step(500, kShow, kSync)}), ""},
      {"first of group", timeline({step(0, kEffect), step(500, kShow, kSync), step(500, kShow)}), ""},
      {"second of group", timeline({step(0, kEffect), step(500, kShow), step(500, kShow, kSync)}), wait},
      {"looks only one group back", timeline({step(0, kEffect), step(5, kShow), step(9, kShow, kSync)}), align},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_timeline(json(c.action));
    if (*c.message) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.message);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

TEST(Timeline, AlignmentGivesTheEffectAsset) {
  // One group as the function receives it, already cut out of the timeline, so the steps need no
  // at_ms.
  const Json group = json(R"([{"action":{"type":"audio.play"}},{"action":{"type":"effect.play","asset_id":"fx1"}}])");
  std::vector<const Json*> steps{&group[0], &group[1]};
  auto found = check_timeline_display_alignment(steps);
  ASSERT_TRUE(found.has_value());
  // The audio step is passed over and the id comes from the effect behind it.
  EXPECT_EQ(*found, "fx1");
}

}  // namespace
}  // namespace vornakel::validation
