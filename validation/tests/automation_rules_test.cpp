/*
 * Tests whole automations and the Lua script rules by editing a valid starting point. Each
 * automation case lists edits that are applied to a fresh pair of automation and document, after
 * which run validates the automation against that document and compares the message. Cases that
 * break two rules at once pin down which is reported first, so a changed order of checks in the
 * validator shows up here. The Lua test works on a document directly and needs no automation.
 */
#include "validation/automation_rules.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::base_document;
using testing_support::edited;
using testing_support::expect_rule;
using testing_support::json;
using Edits = std::vector<testing_support::Edit>;

// Adds the targets that the cases refer to. s0 and l0 are present but null, so the cases can tell
// a null entry from a missing one such as l9; both must be rejected.
Json document_with_parts() {
  return edited(base_document(), {{"/objects/o1", R"({"id":"o1","kind":"mesh","parent_id":"root"})"},
                                  {"/scene_presets/s1", "{}"},
                                  {"/scene_presets/s0", "null"},
                                  {"/cutins/c1", "{}"},
                                  {"/lua_scripts/l1", R"({"source":"x = 1"})"},
                                  {"/lua_scripts/l0", "null"}});
}

// Edits apply to {"automation": ..., "document": ...}.
Json scenario(const Edits& edits) {
  Json base = Json::object();
  // The allowed actions omit audio.play and audio.stop, and the allowed objects omit root, which
  // does exist; the refusal cases depend on those gaps.
  base["automation"] = json(R"({"trigger":{"type":"interaction.used"},
      "capabilities":{"actions":["event.emit","object.set_visible","scene.activate","item.reclaim",
      "object.set_transform","timeline.start","presentation.show"],"objects":["o1"]},"actions":[]})");
  base["document"] = document_with_parts();
  return edited(base, edits);
}

// Edit paths begin with /automation or /document, since both halves live in one JSON value.
struct Case {
  const char* name;
  Edits edits;
  const char* message;
};

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  const Json s = scenario(c.edits);
  const Json& document = s["document"];
  // Indexing a const nlohmann value requires the key to exist, so a case may empty
  // /document/objects but must not remove it.
  expect_rule(validate_automation(s["automation"], document, document["objects"]), c.message);
}

TEST(Automation, ConditionObjectsAndTrigger) {
  // The condition is checked first, then the allowed objects, then the trigger: rows that damage
  // the trigger as well still report the earlier part. A custom trigger needs the seven-character
  // prefix "custom." in lower case; nothing has to follow it, but "custom" without the dot is
  // unknown. An allowed objects value of another kind, such as 3, passes, while an unknown id
  // inside an array fails.
  const Case cases[] = {
      {"passes", {}, ""},
      {"condition first", {{"/automation/condition", "[]"}, {"/automation/trigger", ""}}, "条件は辞書です"},
      {"unknown allowed object before trigger",
       {{"/automation/capabilities/objects", R"(["o9"])"}, {"/automation/trigger", ""}}, "許可対象Objectがありません"},
      {"allowed object not a string", {{"/automation/capabilities/objects", "[1]"}}, "許可対象Objectがありません"},
      {"allowed objects in a document without objects",
       {{"/document/objects", "{}"}, {"/automation/capabilities/objects", R"(["root"])"}}, "許可対象Objectがありません"},
      {"allowed objects not an array", {{"/automation/capabilities/objects", "3"}}, ""},
      {"no trigger", {{"/automation/trigger", ""}}, "Automation triggerが必要です"},
      {"trigger type number", {{"/automation/trigger/type", "5"}}, "Automation triggerが必要です"},
      {"custom. alone", {{"/automation/trigger/type", R"("custom.")"}}, ""},
      {"custom event", {{"/automation/trigger/type", R"("custom.door")"}}, ""},
      {"six characters", {{"/automation/trigger/type", R"("custom")"}}, "未知のtriggerです"},
      {"upper case", {{"/automation/trigger/type", R"("Custom.door")"}}, "未知のtriggerです"},
      {"unknown trigger", {{"/automation/trigger/type", R"("timer.started")"}}, "未知のtriggerです"},
      {"trigger object", {{"/automation/trigger/object_id", R"("o1")"}}, ""},
      {"unknown trigger object", {{"/automation/trigger/object_id", R"("o9")"}}, "trigger対象がありません"},
      {"script", {{"/automation/script_id", R"("l1")"}}, ""},
      {"null script", {{"/automation/script_id", R"("l0")"}}, "Lua script参照がありません"},
      {"missing script", {{"/automation/script_id", R"("l9")"}}, "Lua script参照がありません"},
  };
  for (const Case& c : cases) run(c);
}

// Manual automations carry extra duties: a scene whose preset is not null, no object in the
// trigger, and real booleans where the two flags are present.
TEST(Automation, ManualTrigger) {
  const std::string manual = R"({"type":"manual.triggered"})";
  // The object o9 does not exist, yet the message is the manual trigger's own, so that rule runs
  // ahead of the object lookup. The confirm row also has a non-boolean enabled, which shows that
  // confirm_before_run is tested first; a null there is not taken as absent.
  const Case cases[] = {
      {"passes", {{"/automation/trigger", manual}, {"/automation/scene_id", R"("s1")"}}, ""},
      {"no scene", {{"/automation/trigger", manual}}, "手動実行の対象シーンが必要です"},
      {"null preset", {{"/automation/trigger", manual}, {"/automation/scene_id", R"("s0")"}},
       "手動実行の対象シーンがありません"},
      {"object id fails before lookup",
       {{"/automation/trigger", R"({"type":"manual.triggered","object_id":"o9"})"}, {"/automation/scene_id", R"("s1")"}},
       "手動実行の起動方法には対象物体やイベント条件を指定できません"},
      {"confirm null",
       {{"/automation/trigger", manual}, {"/automation/scene_id", R"("s1")"}, {"/automation/confirm_before_run", "null"},
        {"/automation/enabled", "1"}},
       "手動実行のconfirm_before_runは真偽値です"},
      {"enabled", {{"/automation/trigger", manual}, {"/automation/scene_id", R"("s1")"}, {"/automation/enabled", "1"}},
       "手動実行のenabledは真偽値です"},
  };
  for (const Case& c : cases) run(c);
}

TEST(Automation, CapabilityLists) {
  // Unlike objects, a scenes value that is present must be an array, and null is refused. One row
  // combines a malformed cutins with an unknown scene; the scene is reported, so the scenes list
  // is finished before cutins is looked at.
  const Case cases[] = {
      {"no allowed actions", {{"/automation/capabilities/actions", ""}}, "Automationの許可Actionを指定してください"},
      {"no capabilities", {{"/automation/capabilities", ""}}, "Automationの許可Actionを指定してください"},
      {"scenes null", {{"/automation/capabilities/scenes", "null"}}, "許可対象はID配列です"},
      {"scenes listed", {{"/automation/capabilities/scenes", R"(["s1"])"}}, ""},
      {"scene element number", {{"/automation/capabilities/scenes", R"([1])"}}, "許可対象IDが不正です"},
      {"unknown scene", {{"/automation/capabilities/scenes", R"(["s9"])"}}, "Action参照がありません: scenes"},
      {"unknown cut-in", {{"/automation/capabilities/cutins", R"(["c9"])"}}, "Action参照がありません: cutins"},
      {"scenes before cut-ins",
       {{"/automation/capabilities/cutins", "3"}, {"/automation/capabilities/scenes", R"(["s9"])"}},
       "Action参照がありません: scenes"},
      {"empty asset id", {{"/automation/capabilities/assets", R"([""])"}}, "素材IDが不正です"},
  };
  for (const Case& c : cases) run(c);
}

TEST(Automation, Actions) {
  // Replaces the whole action list, so a case holds just the actions it names.
  auto actions = [](const std::string& list) { return testing_support::Edit{"/automation/actions", list}; };
  // An unknown type is refused as unknown before permission is considered: chat.send is not on the
  // allowed list either. A timeline needs permission for itself and for its steps' types:
  // audio.stop is missing from the default list, and the row that allows only object.set_visible
  // fails on timeline.start. An empty objects list permits no object.
  const Case cases[] = {
      {"event.emit allowed", {actions(R"([{"type":"event.emit"}])")}, ""},
      {"event.emit not allowed",
       {actions(R"([{"type":"event.emit"}])"), {"/automation/capabilities/actions", R"(["state.set"])"}},
       "Action能力が不足しています: event.emit"},
      {"actions not an array", {actions(R"({"type":"nope"})")}, ""},
      {"no type", {actions(R"([{}])")}, "Action typeが必要です"},
      {"unknown action", {actions(R"([{"type":"chat.send"}])")}, "未知のAction: chat.send"},
      {"not allowed", {actions(R"([{"type":"audio.play"}])")}, "Action能力が不足しています: audio.play"},
      {"presentation values first", {actions(R"([{"type":"presentation.show","opacity":3}])")},
       "濃さは0から1にしてください"},
      {"reclaim without target", {actions(R"([{"type":"item.reclaim"}])")}, "回収するObjectを指定してください"},
      {"activate without scene", {actions(R"([{"type":"scene.activate"}])")}, "移動先のシーンを指定してください"},
      {"activate null spawn", {actions(R"([{"type":"scene.activate","scene_id":"s1","spawn_object_id":null}])")}, ""},
      {"activate spawn number", {actions(R"([{"type":"scene.activate","scene_id":"s1","spawn_object_id":3}])")},
       "開始地点には出現地点のIDを指定してください"},
      {"activate unknown scene", {actions(R"([{"type":"scene.activate","scene_id":"s9"}])")},
       "Action参照がありません: scenes"},
      {"target", {actions(R"([{"type":"object.set_visible","target_object_id":"o1"}])")}, ""},
      {"unknown target", {actions(R"([{"type":"object.set_visible","target_object_id":"o9"}])")},
       "Action参照がありません"},
      {"target not allowed", {actions(R"([{"type":"object.set_visible","target_object_id":"root"}])")},
       "Action対象Objectの許可がありません"},
      {"parent not allowed with empty list",
       {actions(R"([{"type":"object.set_visible","parent_id":"o1"}])"), {"/automation/capabilities/objects", "[]"}},
       "Action対象Objectの許可がありません"},
      {"transform", {actions(R"([{"type":"object.set_transform","target_object_id":"o1","transform":{}}])")},
       "transform.positionが必要です"},
      {"cut-in reference", {actions(R"([{"type":"presentation.show","cutin_id":"c9"}])")},
       "Action参照がありません: cutins"},
      {"timeline needs its steps' types",
       {actions(R"([{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"audio.stop"}}]}])")},
       "Action能力が不足しています: audio.stop"},
      {"timeline and step allowed",
       {actions(R"([{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"object.set_visible"}}]}])")}, ""},
      {"timeline itself not allowed",
       {actions(R"([{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"object.set_visible"}}]}])"),
        {"/automation/capabilities/actions", R"(["object.set_visible"])"}},
       "Action能力が不足しています: timeline.start"},
      {"timeline rule message",
       {actions(R"([{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"timeline.start"}}]}])")},
       "timelineを入れ子にはできません"},
  };
  for (const Case& c : cases) run(c);
}

TEST(LuaScripts, SourceSizeAndDeclaredActions) {
  struct LuaCase {
    const char* name;
    Json scripts;
    const char* message;
  };
  Json exact = Json::object();
  // The last character takes three bytes in UTF-8, so 65,533 + 3 reaches the limit exactly.
  exact["l"]["source"] = std::string(65536 - 3, 'a') + "あ";  // 65,536 bytes
  Json over = exact;
  // This text has just 65,535 characters, so a limit counted in characters would let it through.
  over["l"]["source"] = std::string(65536 - 2, 'a') + "あ";  // 65,537 bytes
  // A source that is not text, an allowed_actions that is not an array and a script that is not an
  // object all pass these rules. Entries of a real list must name supported actions; 1 and
  // chat.send get the same message.
  const LuaCase cases[] = {
      {"exactly the limit", exact, ""},
      {"one byte more", over, "Lua source上限超過"},
      {"source not text", json(R"({"l":{"source":5,"allowed_actions":"x"}})"), ""},
      {"not an object", json(R"({"l":3})"), ""},
      {"event.emit", json(R"({"l":{"allowed_actions":["event.emit","state.set"]}})"), ""},
      {"chat.send", json(R"({"l":{"allowed_actions":["chat.send"]}})"), "Luaの未対応Action宣言です"},
      {"number", json(R"({"l":{"allowed_actions":[1]}})"), "Luaの未対応Action宣言です"},
  };
  for (const LuaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh document whose scripts are replaced as a whole.
    Json document = base_document();
    document["lua_scripts"] = c.scripts;
    expect_rule(validate_lua_scripts(document), c.message);
  }
}

}  // namespace
}  // namespace vornakel::validation
