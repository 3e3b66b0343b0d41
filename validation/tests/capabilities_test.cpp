/*
 * Tests how capabilities are derived from a document's content and compared with what it declares.
 * The first test fixes the mapping from action type to capability, the second the set gathered
 * from objects, scripts, presets and automations, and the third whether the declarations cover
 * that set.
 */
#include "validation/capabilities.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::base_document;
using testing_support::edited;
using testing_support::expect_rule;
using testing_support::json;
using Edits = std::vector<testing_support::Edit>;

TEST(Capabilities, ActionTypes) {
  EXPECT_EQ(capability_for_action_type("timeline.stop"), "animation.playback");
  EXPECT_EQ(capability_for_action_type("item.reclaim"), "object.lifecycle");
  EXPECT_EQ(capability_for_action_type("dice.request"), "dice.roll");
  // event.emit and chat.send both map to nothing, so an empty result does not tell an action
  // without a capability from an unsupported one.
  EXPECT_EQ(capability_for_action_type("event.emit"), std::nullopt);
  EXPECT_EQ(capability_for_action_type("chat.send"), std::nullopt);
  EXPECT_EQ(capability_for_action_type("Audio.play"), std::nullopt);
  EXPECT_EQ(capability_for_action_type(""), std::nullopt);
}

TEST(Capabilities, RequiredSetFollowsTheContent) {
  struct Case {
    const char* name;
    Edits edits;
    std::set<std::string> expected;
  };
  // A timeline's steps count only if the timeline is valid: with at_ms 0 the step's state.set adds
  // state.session, with at_ms -1 only animation.playback for the timeline itself remains. Entries
  // of the wrong kind, such as the 3 among the allowed actions, are passed over. When objects is
  // an array, even object.transform drops out.
  const Case cases[] = {
      {"one bare object", {}, {"object.transform"}},
      {"null component needs nothing, empty object does",
       {{"/objects/root/components", R"({"audio":null,"physics":{}})"}}, {"object.physics", "object.transform"}},
      {"a script without allowed actions", {{"/lua_scripts/l", "{}"}}, {"lua.execute", "object.transform"}},
      {"event.emit adds nothing", {{"/lua_scripts/l", R"({"allowed_actions":["event.emit","dice.request",3]})"}},
       {"dice.roll", "lua.execute", "object.transform"}},
      {"enter actions", {{"/scene_presets/s", R"({"enter_actions":[{"type":"presentation.show"},{"type":1}]})"}},
       {"object.transform", "ui.presentation"}},
      {"valid timeline adds its steps",
       {{"/automations/a",
         R"({"actions":[{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"state.set"}}]}]})"}},
       {"animation.playback", "object.transform", "state.session"}},
      {"invalid timeline adds itself only",
       {{"/automations/a",
         R"({"actions":[{"type":"timeline.start","steps":[{"at_ms":-1,"action":{"type":"state.set"}}]}]})"}},
       {"animation.playback", "object.transform"}},
      {"odd forms add nothing", {{"/objects", "[]"}, {"/automations", "[]"}, {"/scene_presets/s", "3"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_required_capabilities(edited(base_document(), c.edits)), c.expected);
  }
}

TEST(Capabilities, FeatureDeclarations) {
  struct Case {
    const char* name;
    Edits edits;
    const char* message;
  };
  // With nothing declared and both animation.playback and object.transform needed, the first in
  // byte order is named. "Object.transform" is unknown and also leaves object.transform uncovered;
  // the unknown entry is reported first. Duplicates and declarations the content does not need are
  // accepted.
  const Case cases[] = {
      {"covered", {}, ""},
      {"absent", {{"/feature_declarations", ""}}, "機能宣言が必要です"},
      {"not an array", {{"/feature_declarations", R"("object.transform")"}}, "機能宣言が必要です"},
      {"empty", {{"/feature_declarations", "[]"}}, "機能宣言が不足しています: object.transform"},
      {"first missing in byte order",
       {{"/feature_declarations", "[]"}, {"/objects/root/components", R"({"animation":{}})"}},
       "機能宣言が不足しています: animation.playback"},
      {"unknown before missing", {{"/feature_declarations", R"(["Object.transform"])"}}, "未対応の機能宣言です"},
      {"number", {{"/feature_declarations", R"(["object.transform",1])"}}, "未対応の機能宣言です"},
      {"unrequired but declarable",
       {{"/feature_declarations", R"(["state.scene","player.physics","object.transform","object.transform"])"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rule(check_feature_declarations(edited(base_document(), c.edits)), c.message);
  }
}

}  // namespace
}  // namespace vornakel::validation
