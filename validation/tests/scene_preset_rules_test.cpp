/*
 * Applies small edits to a valid world document and checks the first message that
 * validate_scene_presets gives for its presets, enter actions and object overrides.
 * document_with_scene supplies the scene, object and cut-in that the rows refer to, actions builds
 * long enter action lists, and edited applies a row's changes to a fresh copy. Many rows hold two
 * faults and so fix the order of the rules. Enter actions go through a typed reading first, and
 * then through value and reference checks.
 */
#include "validation/scene_preset_rules.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::base_document;
using testing_support::edited;
using testing_support::expect_rule;
using Edits = std::vector<testing_support::Edit>;

// The rows depend on these ids: o1 belongs to scene s1, so an override of it from s2 is refused,
// and c1 is the one cut-in that a reference can find. The object o1 has no transform, which these
// rules do not ask for.
Json document_with_scene() {
  return edited(base_document(), {{"/objects/o1", R"({"id":"o1","kind":"mesh","parent_id":"root","scene_id":"s1"})"},
                                  {"/scene_presets/s1", R"({"id":"s1"})"},
                                  {"/cutins/c1", "{}"}});
}

// A count of 0 gives an empty array. The 129 row inserts an entry at position 1, directly behind
// the opening bracket, so the bracket must stay the first character.
std::string actions(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += std::string(i ? "," : "") + R"({"type":"presentation.show"})";
  return out + "]";
}

TEST(ScenePresets, RulesInOrder) {
  struct Case {
    const char* name;
    // Applied in order. A value is JSON text, so a string needs its own quotes inside, and an
    // empty value would remove the member.
    Edits edits;
    std::string message;
  };
  // The text after the prefix is the typed reader's own message, so a change of wording there
  // changes these rows too.
  const std::string type_prefix = "場面開始Actionの型が不正です: ";
  const std::string float_message = type_prefix + "invalid type: floating point `1500.0`, expected u64";
  // In the 129 row the first entry has a type that is no enter action, yet the length message
  // wins: the count is tested before an entry is read. A duration of 0 beside a numeric title
  // reports the title, because the whole action is read by type before its values are checked. In
  // the last row s0 is added after s1 but reported first, so presets are visited in key order.
  const Case cases[] = {
      {"passes", {}, ""},
      {"empty presets, numeric initial scene", {{"/scene_presets", "{}"}, {"/initial_scene_id", "3"}},
       "最初のシーンには場面IDを指定してください"},
      {"initial scene not looked up", {{"/initial_scene_id", R"("nowhere")"}}, ""},
      {"preset not an object", {{"/scene_presets/s2", "7"}}, ""},
      {"spawn empty or null", {{"/scene_presets/s1/spawn_object_id", R"("")"}, {"/scene_presets/s2", R"({"spawn_object_id":null})"}},
       ""},
      {"spawn number", {{"/scene_presets/s1/spawn_object_id", "1"}}, "場面の開始地点には出現地点のIDを指定してください"},
      {"spawn before enter actions",
       {{"/scene_presets/s1/spawn_object_id", "1"}, {"/scene_presets/s1/enter_actions", "null"}},
       "場面の開始地点には出現地点のIDを指定してください"},
      {"enter actions null", {{"/scene_presets/s1/enter_actions", "null"}}, "場面開始Actionは128件以内の配列です"},
      {"enter actions object", {{"/scene_presets/s1/enter_actions", "{}"}}, "場面開始Actionは128件以内の配列です"},
      {"empty enter actions", {{"/scene_presets/s1/enter_actions", "[]"}}, ""},
      {"128 enter actions", {{"/scene_presets/s1/enter_actions", actions(128)}}, ""},
      {"129 enter actions before any is read",
       {{"/scene_presets/s1/enter_actions", actions(128).insert(1, R"({"type":"x"},)")}},
       "場面開始Actionは128件以内の配列です"},
      {"hide is no enter action", {{"/scene_presets/s1/enter_actions", R"([{"type":"presentation.hide"}])"}},
       "場面開始には提示Actionを指定してください"},
      {"not an object", {{"/scene_presets/s1/enter_actions", R"(["presentation.show"])"}},
       "場面開始には提示Actionを指定してください"},
      {"typed reading", {{"/scene_presets/s1/enter_actions", R"([{"type":"presentation.show","duration_ms":1500.0}])"}},
       float_message},
      {"typed reading before values",
       {{"/scene_presets/s1/enter_actions", R"([{"type":"presentation.show","duration_ms":0,"title":1}])"}},
       type_prefix + "invalid type: integer `1`, expected a string"},
      {"values", {{"/scene_presets/s1/enter_actions", R"([{"type":"presentation.show","duration_ms":0}])"}},
       "演出時間は1msから24時間です"},
      {"references", {{"/scene_presets/s1/enter_actions", R"([{"type":"presentation.show","cutin_id":"c9"}])"}},
       "Action参照がありません: cutins"},
      {"known cut-in", {{"/scene_presets/s1/enter_actions", R"([{"type":"presentation.show","cutin_id":"c1"}])"}}, ""},
      {"override of unknown object", {{"/scene_presets/s1/object_overrides", R"({"o9":{}})"}},
       "場面のObject参照がありません"},
      {"override of another scene's object",
       {{"/scene_presets/s2", R"({"id":"s2","object_overrides":{"o1":{}}})"}},
       "ScenePresetはその場面が管理するObjectだけを初期化できます"},
      {"override without scene ids", {{"/scene_presets/s2", R"({"object_overrides":{"root":{"visible":false}}})"}},
       ""},
      {"override not an object", {{"/scene_presets/s1/object_overrides", R"({"o1":[1]})"}}, ""},
      {"overrides not an object", {{"/scene_presets/s1/object_overrides", R"([{"o9":{}}])"}}, ""},
      {"override transform before key", {{"/scene_presets/s1/object_overrides", R"({"o1":{"hidden":1,"transform":{}}})"}},
       "transform.positionが必要です"},
      {"override null transform", {{"/scene_presets/s1/object_overrides", R"({"o1":{"transform":null}})"}}, ""},
      {"override key", {{"/scene_presets/s1/object_overrides", R"({"o1":{"hidden":true,"components":{}}})"}},
       "不正な場面管理項目です"},
      {"first preset decides",
       {{"/scene_presets/s0", R"({"spawn_object_id":false})"}, {"/scene_presets/s1/enter_actions", "null"}},
       "場面の開始地点には出現地点のIDを指定してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // edited takes its document by value and the fixture is rebuilt for each row, so no edit leaks
    // into the next one.
    const Json document = edited(document_with_scene(), c.edits);
    // The objects are passed as a part of the same document. The document is const, so the lookup
    // cannot create the member; it has to be there, as the base document ensures.
    expect_rule(validate_scene_presets(document, document["objects"]), c.message);
  }
}

}  // namespace
}  // namespace vornakel::validation
