/*
 * Checks how capabilities are worked out and applied to actions, using small JSON texts. The first
 * two tests show the effective capabilities growing by the resources that actions name, through
 * the overload that returns a value and the one that returns a reference with storage supplied by
 * the caller. The others check one action at a time against capabilities and a world document, and
 * filter a script's list of action types. Table rows run under a trace of their input, so a
 * failure shows which row it came from.
 */
#include <gtest/gtest.h>

#include "automation/action_capabilities.hpp"

namespace vornakel::automation {
namespace {

Json parse(const std::string& text) { return Json::parse(text); }

TEST(ActionCapabilities, EffectiveCapabilitiesAddReferencedResources) {
  // With neither a declaration nor a reference the result is null, not an empty object.
  EXPECT_TRUE(effective_automation_capabilities(parse(R"({"actions": []})")).is_null());
  Json gimmick = parse(R"({"actions": [{"type": "scene.activate", "scene_id": "s1"},
                                       {"type": "audio.play", "asset_id": "a1", "scene_id": "s1"}]})");
  // Both actions name s1, yet it is listed once.
  EXPECT_TRUE(support::json_equal(effective_automation_capabilities(gimmick),
                                  parse(R"({"scenes": ["s1"], "assets": ["a1"]})")));
  // `scenes` is a string here, not a list, so "s0" is dropped and a new list starts with s1. The
  // declared cutins and actions are kept, and `assets` is added.
  gimmick["capabilities"] = parse(R"({"scenes": "s0", "cutins": ["c0"], "actions": ["scene.activate"]})");
  EXPECT_TRUE(support::json_equal(effective_automation_capabilities(gimmick),
                                  parse(R"({"scenes": ["s1"], "cutins": ["c0"], "actions": ["scene.activate"], "assets": ["a1"]})")));
  gimmick["actions"] = Json::array();
  // Without actions nothing is added, so even the `scenes` string comes back as declared.
  EXPECT_TRUE(support::json_equal(effective_automation_capabilities(gimmick), gimmick["capabilities"]));
}

// The capabilities read in place are the gimmick's own member exactly when its actions reference
// nothing it does not declare; either way they equal the value built afresh.
TEST(ActionCapabilities, EffectiveCapabilitiesReadInPlaceOnlyWhenNothingIsAdded) {
  struct Case {
    const char* gimmick;
    const char* expected;
    bool in_place;
  };
  // `actions` given as an object counts as no actions, so its `scene_id` adds nothing.
  // Capabilities that are a list come back unchanged while nothing is added, but give way to a new
  // object once a reference has to be stored. Repeated references to s1 add it once.
  const Case cases[] = {
      {R"({"actions": []})", "null", true},
      {R"({"capabilities": {"x": 1}, "actions": {"scene_id": "s1"}})", R"({"x": 1})", true},
      {R"({"capabilities": {"scenes": ["s1"], "actions": ["scene.activate"]},
           "actions": [{"type": "scene.activate", "scene_id": "s1"}, {"type": "scene.activate", "scene_id": "s1"}]})",
       R"({"scenes": ["s1"], "actions": ["scene.activate"]})", true},
      {R"({"capabilities": ["odd"], "actions": [{"type": "state.set"}]})", R"(["odd"])", true},
      {R"({"capabilities": {"scenes": ["s0"]}, "actions": [{"scene_id": "s1"}, {"scene_id": "s1"}]})",
       R"({"scenes": ["s0", "s1"]})", false},
      {R"({"capabilities": {"scenes": "s1"}, "actions": [{"scene_id": "s1"}]})", R"({"scenes": ["s1"]})", false},
      {R"({"capabilities": {"assets": ["a1"]}, "actions": [{"asset_id": "a1"}, {"cutin_id": "c1"}]})",
       R"({"assets": ["a1"], "cutins": ["c1"]})", false},
      {R"({"capabilities": ["odd"], "actions": [{"scene_id": "s1"}]})", R"({"scenes": ["s1"]})", false},
      {R"({"actions": [{"scene_id": "s1"}]})", R"({"scenes": ["s1"]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gimmick);
    const Json gimmick = parse(c.gimmick);
    // Storage for the grown value; `read` may refer to it, so it has to live as long as `read` is
    // used.
    Json grown;
    const Json& read = effective_automation_capabilities(gimmick, grown);
    EXPECT_TRUE(support::json_equal(read, parse(c.expected)));
    // Compares addresses, as equal content would not reveal a copy. The first row has no
    // capabilities and relies on member_or_null handing out the same null object for both lookups.
    EXPECT_EQ(&read == &support::member_or_null(gimmick, "capabilities"), c.in_place);
    EXPECT_TRUE(support::json_equal(effective_automation_capabilities(gimmick), parse(c.expected)));
  }
}

TEST(ActionCapabilities, CheckOfOneAction) {
  // o9 and s9 are permitted by the capabilities below but do not exist here, while o3 and s2 are
  // not permitted at all. This keeps the permission error and the missing-reference error apart.
  const Json document = parse(R"({"objects": {"o1": {}, "o2": {}}, "scene_presets": {"s1": {}}, "cutins": {}})");
  const Json capabilities = parse(R"({"actions": ["object.set_visible", "object.spawn", "state.set", "event.emit",
      "timeline.start", "audio.play", "item.reclaim", "object.sett", "presentation.show"],
      "objects": ["o1", "o2", "o9"], "scenes": ["s1", "s9"], "assets": ["a1"]})");
  struct Case {
    const char* action;
    const char* error;  // "" passes
  };
  // The rows also fix the order of the checks. In the first spawn row the template o3 is not
  // permitted and the parent o9 is missing from the document, and the permission error wins; with
  // o2 as the template the error for o9 shows. "object.sett" is declared yet still refused as
  // unknown. The timeline row fails on its third step, so nested actions are checked too.
  const Case cases[] = {
      {R"({"type": "object.set_visible", "target_object_id": "o1"})", ""},
      {R"({"type": 5})", "Action typeが必要です"},
      {R"({"type": "object.set_collision"})", "宣言されていないAction: object.set_collision"},
      {R"({"type": "object.sett"})", "未知のAction: object.sett"},
      {R"({"type": "event.emit", "event": {"type": "custom.x"}})", ""},
      {R"({"type": "item.reclaim"})", "回収するObjectを指定してください"},
      {R"({"type": "object.set_visible", "target_object_id": "o3"})", "許可対象外のObjectです"},
      {R"({"type": "object.set_visible", "target_object_id": "o9"})", "ActionのObject参照がありません"},
      {R"({"type": "object.spawn", "target_object_id": "o1", "template_object_id": "o3", "parent_id": "o9"})",
       "許可対象外のObjectです"},
      {R"({"type": "object.spawn", "template_object_id": "o2", "parent_id": "o9"})", "ActionのObject参照がありません"},
      {R"({"type": "state.set", "scope": "event"})", "state scopeはsessionまたはsceneです"},
      {R"({"type": "state.set"})", "state scopeはsessionまたはsceneです"},
      {R"({"type": "state.set", "scope": "scene"})", ""},
      {R"({"type": "audio.play", "asset_id": "a2"})", "許可対象外の資源です: assets"},
      {R"({"type": "presentation.show", "content": {"scene_id": "s9"}})", "Action参照がありません: scenes"},
      {R"({"type": "presentation.show", "content": {"scene_id": "s2"}})", "許可対象外の資源です: scenes"},
      {R"({"type": "timeline.start", "steps": [{"at_ms": 0, "action": {"type": "state.set", "scope": "session"}},
          {"at_ms": 5, "action": {"type": "audio.play", "asset_id": "a1"}},
          {"at_ms": 9, "action": {"type": "effect.play"}}]})", "宣言されていないAction: effect.play"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto result = check_automation_action(parse(c.action), capabilities, document);
    EXPECT_EQ(result ? "" : result.error(), c.error);
  }
}

TEST(ActionCapabilities, ScriptAllowedActions) {
  // 5 is not a string and "audio.play" is not in the capabilities, so both fall out; the repeated
  // "state.set" stays.
  EXPECT_EQ(filter_script_allowed_actions(parse(R"(["state.set", 5, "audio.play", "state.set"])"),
                                          parse(R"({"actions": ["state.set"]})")),
            (std::vector<std::string>{"state.set", "state.set"}));
  // `actions` as a plain string is not read as a list of one entry and permits nothing.
  EXPECT_TRUE(filter_script_allowed_actions(parse(R"(["state.set"])"), parse(R"({"actions": "state.set"})")).empty());
}

}  // namespace
}  // namespace vornakel::automation
