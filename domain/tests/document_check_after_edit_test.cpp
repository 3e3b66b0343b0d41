// The document check after an edit of a document known to pass: for every way an edit can break
// a rule, the same answer (code and text) and the same feature declarations as the whole check;
// and the known-valid mark of a draft as the draft command sets and clears it.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "domain/editing/saved_document.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/session/edited_document_check.hpp"
#include "domain/session/session_state.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::parse;

Json soundproof_volume(std::string_view id, std::string_view parent) {
  Json volume = parse(testing::object_json(id, parent));
  volume["kind"] = "volume";
  volume["components"] = parse(R"({"soundproof":{"enabled":true,"size":[2,2,2]}})");
  return volume;
}

// The starter world with a soundproof space in a group, an object seen by the game master only,
// an automation on the light and a Lua script: every document rule has something to hold.
Json rich_document() {
  Json document = build_starter_world_document();
  Json& objects = document["objects"];
  objects["object.box"] = parse(testing::object_json("object.box"));
  objects["object.inner"] = soundproof_volume("object.inner", "object.box");
  Json secret = parse(testing::object_json("object.secret"));
  secret["components"] = parse(R"({"visibility":{"audience":{"scope":"gm"}}})");
  objects["object.secret"] = secret;
  document["automations"]["auto.a"] = parse(R"({"id":"auto.a","scene_id":"scene.start",
      "trigger":{"type":"manual.triggered"},
      "capabilities":{"actions":["object.set_visible"],"objects":["object.light"]},
      "actions":[{"type":"object.set_visible","target_object_id":"object.light","visible":false}]})");
  document["lua_scripts"]["lua.a"] =
      parse(R"({"id":"lua.a","source":"return 1","allowed_actions":["audio.play"]})");
  refresh_feature_declarations(document);
  return document;
}

// One write of an edit, noted first as the edit batch notes it; a null value removes the entity.
void write(Json& document, DocumentUndo& undo, const std::string& collection, const std::string& id, Json value) {
  undo.remember(document, collection, id);
  Json& holder = collection == "document" ? document : document[collection];
  if (value.is_null() && collection != "document")
    holder.erase(id);
  else
    holder[id] = std::move(value);
}

Json with(Json object, std::string_view key, Json value) {
  object[std::string(key)] = std::move(value);
  return object;
}

std::string shown(const DomainResult<void>& r) { return r ? std::string() : r.error().code + ": " + r.error().message; }

TEST(DocumentCheckAfterEdit, SameAnswerAsTheWholeCheck) {
  const Json base = rich_document();
  const auto base_checked = validate_document_with_lua(base);
  ASSERT_TRUE(base_checked.has_value()) << base_checked.error().message;
  const Json& objects = base["objects"];
  const Json floor = objects["object.floor"];
  const Json box = objects["object.box"];
  using Edit = std::function<void(Json&, DocumentUndo&)>;
  auto object_write = [](const char* id, Json value) -> Edit {
    return [id, value](Json& d, DocumentUndo& u) { write(d, u, "objects", id, value); };
  };
  struct Case {
    const char* name;
    Edit edit;
    const char* error;  // "code: message", empty when the document passes
  };
  const Case cases[] = {
      {"rename", object_write("object.floor", with(floor, "name", "x")), ""},
      {"new object under the box", object_write("object.new", parse(testing::object_json("object.new", "object.box"))), ""},
      {"key and id differ", object_write("object.floor", with(floor, "id", "object.other")),
       "invalid_document: 辞書キーとIDの不一致: object.floor"},
      {"unknown kind", object_write("object.floor", with(floor, "kind", "cloud")),
       "invalid_document: 未知のObject種別: object.floor"},
      {"bad transform", object_write("object.floor", with(floor, "transform", "x")), "invalid_document: "},
      {"bad audience", object_write("object.floor", with(floor, "components", parse(R"({"visibility":{"audience":{"scope":"x"}}})"))),
       "invalid_document: 不正な公開範囲"},
      {"missing parent", object_write("object.floor", with(floor, "parent_id", "object.none")),
       "invalid_document: 親が存在しません: object.none"},
      {"cycle", object_write("object.box", with(box, "parent_id", "object.inner")), "invalid_document: 階層が循環しています"},
      {"parent removed, child kept", object_write("object.box", nullptr), "invalid_document: 親が存在しません: object.box"},
      {"subtree removed",
       [](Json& d, DocumentUndo& u) {
         write(d, u, "objects", "object.inner", nullptr);
         write(d, u, "objects", "object.box", nullptr);
       },
       ""},
      {"scene of untouched objects removed",
       [](Json& d, DocumentUndo& u) { write(d, u, "scene_presets", "scene.start", nullptr); },
       "invalid_document: 場面参照が存在しません: scene.start"},
      {"scene of untouched objects nulled",
       [](Json& d, DocumentUndo& u) {
         write(d, u, "scene_presets", "scene.start", nullptr);
         d["scene_presets"]["scene.start"] = nullptr;
       },
       "invalid_document: 場面参照が存在しません: scene.start"},
      {"missing scene", object_write("object.floor", with(floor, "scene_id", "scene.none")),
       "invalid_document: 場面参照が存在しません: scene.none"},
      {"object an automation names removed", object_write("object.light", nullptr),
       "invalid_document: 許可対象Objectがありません"},
      {"ancestor of a soundproof space hidden",
       object_write("object.box", with(box, "components", parse(R"({"visibility":{"audience":{"scope":"gm"}}})"))),
       "invalid_document: 遮音空間と親の公開範囲は全員にしてください: object.box"},
      {"soundproof space under a hidden object",
       object_write("object.new", soundproof_volume("object.new", "object.secret")),
       "invalid_document: 遮音空間と親の公開範囲は全員にしてください: object.secret"},
      {"hidden object with no soundproof space below",
       object_write("object.floor", with(floor, "components", parse(R"({"visibility":{"audience":{"scope":"gm"}}})"))), ""},
      {"override hides a soundproof space's parent",
       [&](Json& d, DocumentUndo& u) {
         write(d, u, "objects", "object.box", with(box, "scene_id", "scene.start"));
         Json preset = d["scene_presets"]["scene.start"];
         preset["object_overrides"] = parse(R"({"object.box":{"components":{"visibility":{"audience":{"scope":"gm"}}}}})");
         write(d, u, "scene_presets", "scene.start", preset);
       },
       "invalid_document: 遮音空間と親の公開範囲は全員にしてください: object.box"},
      {"root moved",
       [](Json& d, DocumentUndo& u) { write(d, u, "document", "root_object_id", "object.floor"); },
       "invalid_document: rootに親を指定できません"},
      {"typed reading", object_write("object.floor", with(floor, "name", 5)), "invalid_document: Worldの型が不正です: "},
      {"the only object with collision removed, a visible one added",
       [&](Json& d, DocumentUndo& u) {
         write(d, u, "objects", "object.floor", nullptr);
         write(d, u, "objects", "object.new", with(parse(testing::object_json("object.new")), "components",
                                                   parse(R"({"visibility":{"audience":{"scope":"all"}}})")));
       },
       ""},
      {"script that does not compile",
       [](Json& d, DocumentUndo& u) {
         write(d, u, "lua_scripts", "lua.b", parse(R"({"id":"lua.b","source":"return (","allowed_actions":[]})"));
       },
       "invalid_lua: "},
      {"created collection",
       [](Json& d, DocumentUndo& u) { write(d, u, "model_lod_sets", "asset.m", parse(R"([{"asset_id":"asset.m"}])")); },
       "invalid_document: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json edited = base;
    DocumentUndo undo;
    c.edit(edited, undo);
    // The same document saved whole over the base (its declarations as they were): the check of
    // what the save changes answers as the whole check.
    EXPECT_EQ(shown(validate_document_after_edit(edited, compare_saved_document(base, edited).edit)),
              shown(validate_document_with_lua(edited)));
    undo.remember(edited, "document", "feature_declarations");
    Json whole = edited;
    const auto after_edit = refresh_and_check_document(edited, &undo, true);
    const auto checked_whole = refresh_and_check_document(whole, nullptr, false);
    EXPECT_EQ(shown(after_edit), shown(checked_whole));
    EXPECT_TRUE(shown(after_edit).starts_with(c.error)) << shown(after_edit);
    EXPECT_EQ(shown(after_edit).empty(), std::string(c.error).empty()) << shown(after_edit);
    EXPECT_EQ(edited["feature_declarations"].dump(), whole["feature_declarations"].dump());
  }
}

// What only a whole saved document can change (an edit batch keeps these as the rules want
// them): the save's check of what differs answers as the whole check.
TEST(DocumentCheckAfterEdit, SavedDocumentSameAnswerAsTheWholeCheck) {
  const Json base = rich_document();
  ASSERT_TRUE(validate_document_with_lua(base).has_value());
  using Change = std::function<void(Json&)>;
  struct Case {
    std::string name;
    Change change;
    std::string error;  // "code: message" it begins with, empty when the document passes
  };
  std::vector<Case> cases = {
      {"schema version", [](Json& d) { d["schema_version"] = "2.0.0"; }, "invalid_document: 未対応のWorld schemaです"},
      {"root moved to a child", [](Json& d) { d["root_object_id"] = "object.floor"; }, "invalid_document: rootに親を指定できません"},
      {"objects as a list", [](Json& d) { d["objects"] = Json::array(); }, "invalid_document: ID辞書が必要です"},
      {"declarations as a text", [](Json& d) { d["feature_declarations"] = "x"; }, "invalid_document: 機能宣言が必要です"},
      {"unknown declaration", [](Json& d) { d["feature_declarations"].push_back("x.y"); }, "invalid_document: 未対応の機能宣言です"},
      {"first scene as a number", [](Json& d) { d["initial_scene_id"] = 5; },
       "invalid_document: 最初のシーンには場面IDを指定してください"},
      {"script source broken", [](Json& d) { d["lua_scripts"]["lua.a"]["source"] = "return ("; }, "invalid_lua: "},
      {"scripts replaced, one broken",
       [](Json& d) { d["lua_scripts"] = parse(R"({"lua.b":{"id":"lua.b","source":"return (","allowed_actions":[]}})"); },
       "invalid_lua: "},
      {"scripts as a list", [](Json& d) { d["lua_scripts"] = Json::array(); }, "invalid_document: "},
      {"scripts dropped", [](Json& d) { d.erase("lua_scripts"); }, "invalid_document: lua_scriptsはID辞書です"},
      {"automation names a missing object",
       [](Json& d) { d["automations"]["auto.a"]["capabilities"]["objects"] = parse(R"(["object.none"])"); },
       "invalid_document: "},
      {"member unknown to the reading added", [](Json& d) { d["notes"] = "x"; }, ""},
      {"nothing changed", [](Json&) {}, ""},
  };
  // Each declaration the base makes, dropped: whatever an untouched object needed is missed.
  for (const Json& declared : base["feature_declarations"]) {
    const std::string name = declared.get<std::string>();
    cases.push_back({"without " + name,
                     [name](Json& d) {
                       Json kept = Json::array();
                       for (const Json& other : d["feature_declarations"])
                         if (other.get<std::string>() != name) kept.push_back(other);
                       d["feature_declarations"] = std::move(kept);
                     },
                     "invalid_document: 機能宣言が不足しています: "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json saved = base;
    c.change(saved);
    const std::string whole = shown(validate_document_with_lua(saved));
    EXPECT_EQ(shown(validate_document_after_edit(saved, compare_saved_document(base, saved).edit)), whole);
    EXPECT_TRUE(whole.starts_with(c.error)) << whole;
    EXPECT_EQ(whole.empty(), c.error.empty()) << whole;
  }
}

// The whole check of an edit sets the declarations on its own walk of the objects: the answer and
// the document are those of setting them first and checking after, wherever the check stops.
TEST(DocumentCheckAfterEdit, WholeCheckDeclaresAsBeforeTheCheck) {
  const Json base = rich_document();
  using Change = std::function<void(Json&)>;
  const std::pair<const char*, Change> cases[] = {
      {"passes as it is", [](Json&) {}},
      {"declarations emptied", [](Json& d) { d["feature_declarations"] = Json::array(); }},
      {"declarations as a text", [](Json& d) { d["feature_declarations"] = "x"; }},
      {"an object needs a new capability",
       [](Json& d) { d["objects"]["object.box"]["components"] = parse(R"({"physics":{"mode":"dynamic"}})"); }},
      {"schema version", [](Json& d) { d["schema_version"] = "2.0.0"; }},
      {"objects as a list", [](Json& d) { d["objects"] = Json::array(); }},
      {"document as a list", [](Json& d) { d = Json::array({1}); }},
      {"first object broken, a capability added after it",
       [](Json& d) {
         d["objects"]["object.box"]["transform"] = "x";
         d["objects"]["object.secret"]["components"]["animation"] = Json::object();
       }},
      {"automation names a missing object",
       [](Json& d) { d["automations"]["auto.a"]["capabilities"]["objects"] = parse(R"(["object.none"])"); }},
      {"script source broken", [](Json& d) { d["lua_scripts"]["lua.a"]["source"] = "return ("; }},
      {"typed reading", [](Json& d) { d["objects"]["object.floor"]["name"] = 5; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Json declared_first = base;
    change(declared_first);
    Json checked = declared_first;
    refresh_feature_declarations(declared_first);
    const std::string expected = shown(validate_document_with_lua(declared_first));
    EXPECT_EQ(shown(refresh_and_check_document(checked, nullptr, false)), expected);
    EXPECT_EQ(checked.dump(), declared_first.dump());
  }
}

TEST(DocumentCheckAfterEdit, DraftCommandsKeepTheMark) {
  const std::string rename = R"([{"type":"object.rename","target_object_id":"object.floor","name":"x"}])";
  const std::string missing_parent = R"([{"type":"object.reparent","target_object_id":"object.floor","parent_id":"object.none"}])";
  support::SeededRandomSource random(7);
  Json draft = testing::starter_draft();
  draft["document"] = rich_document();

  // A draft whose document breaks a rule on an object the edit does not touch: unmarked, the
  // whole check refuses the edit and the mark stays off; marked (wrongly), only what the edit
  // wrote is looked at.
  Json broken = draft;
  broken["document"]["objects"]["object.light"]["transform"] = "x";
  for (bool marked : {false, true}) {
    Json work = broken;
    DraftDocumentMemory known{.known_valid = marked, .texts = nullptr, .written = {}};
    auto ack = testing::apply_command(work, testing::batch("e1", rename), testing::t0, random, &known);
    EXPECT_EQ(ack.has_value(), marked);
    EXPECT_EQ(known.known_valid, marked);
    if (!marked) {
      EXPECT_EQ(ack.error().code, "invalid_document");
    }
  }

  // A passing edit marks the draft, and a marked undo gives what an unmarked one gives; a replay
  // and a lease command leave the mark as it was; a failed edit clears it.
  DraftDocumentMemory known;
  ASSERT_TRUE(testing::apply_command(draft, testing::batch("e1", rename), testing::t0, random, &known));
  EXPECT_TRUE(known.known_valid);
  Json unmarked_draft = draft;
  DraftDocumentMemory unmarked;
  const Json undo = testing::command("u1", "edit.undo", Json::object());
  ASSERT_TRUE(testing::apply_command(draft, undo, testing::t0, random, &known));
  ASSERT_TRUE(testing::apply_command(unmarked_draft, undo, testing::t0, random, &unmarked));
  EXPECT_TRUE(support::json_equal(unmarked_draft, draft));
  EXPECT_TRUE(known.known_valid);
  DraftDocumentMemory replayed;
  ASSERT_TRUE(testing::apply_command(draft, testing::batch("e1", rename), testing::t0, random, &replayed));
  EXPECT_FALSE(replayed.known_valid);
  const Json lease = testing::command("l1", "lease.acquire", parse(R"({"mode":"edit","object_ids":["object.light"]})"));
  ASSERT_TRUE(testing::apply_command(draft, lease, testing::t0, random, &known));
  EXPECT_TRUE(known.known_valid);
  EXPECT_FALSE(testing::apply_command(draft, testing::batch("e2", missing_parent), testing::t0, random, &known));
  EXPECT_FALSE(known.known_valid);
}

}  // namespace
}  // namespace vornakel::domain
