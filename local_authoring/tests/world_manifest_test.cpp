/*
 * Checks how a project state turns into the values of world.json and manifest.json and how both
 * are read back, all in memory. States and documents are built from the starter world with small
 * edits, and many tests run a table of cases against json_equal or an exact message. Where a
 * document can be held as its text, the tree's answer is the yardstick and the text forms must
 * give the same one. Where a clock is needed it is a ManualClock, so the times are plain numbers
 * that can be compared.
 */
#include <gtest/gtest.h>

#include "domain/world/starter_world.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "support/clock.hpp"
#include "support/json_kept_text.hpp"

namespace vornakel::local_authoring {
namespace {

// Differs from the starter world in the root object's name alone, so comparing documents tells
// which source was taken.
Json document_named(std::string_view name) {
  Json document = domain::build_starter_world_document();
  document["objects"]["object.root"]["name"] = name;
  return document;
}

// Has neither a draft nor a version, so on its own it leads to the starter document.
ProjectState state_with_world() {
  ProjectState state;
  state.world = {{"id", "world_1"}, {"name", "W"}, {"settings", {{"dice_system", "DiceBot"}}}};
  return state;
}

TEST(WorldFile, DocumentComesFromActiveDraftElseNewestMirroredVersionElseStarter) {
  const Json starter = domain::build_starter_world_document();
  struct Case {
    std::string name;
    std::function<void(ProjectState&)> setup;
    Json document;
    Json source_version_name;  // null: member absent
  };
  const auto version = [](std::string_view id, Json created, std::string_view name) {
    return Json{{"id", id}, {"created_at", std::move(created)}, {"name", name}, {"document", document_named(name)}};
  };
  const Case cases[] = {
      {"active draft wins over versions",
       [&](ProjectState& s) {
         s.active_draft_id = "d";
         s.drafts["d"] = {{"id", "d"}, {"document", document_named("draft")}};
         s.mirror_versions = true;
         s.versions["v"] = version("v", 9, "ver");
       },
       document_named("draft"), nullptr},
      {"equal created_at: greater id",
       [&](ProjectState& s) {
         // Keys and ids run in opposite order: v1 holds b and v2 holds a. The document named
         // second wins, so the tie is settled by the record's id and not by its key.
         s.mirror_versions = true;
         s.versions["v1"] = version("b", 5, "second");
         s.versions["v2"] = version("a", 5, "first");
       },
       document_named("second"), "second"},
      {"created_at above the signed range counts as 0",
       [&](ProjectState& s) {
         // 2^63 is one more than a signed 64-bit number can hold, so it counts as 0 and loses to
         // the 1 of the other version.
         s.mirror_versions = true;
         s.versions["v1"] = version("a", std::uint64_t{1} << 63, "big");
         s.versions["v2"] = version("a", 1, "one");
       },
       document_named("one"), "one"},
      {"active id naming no draft: starter",
       [&](ProjectState& s) {
         // The draft d exists, but the active id doesn't name it, and no other draft steps in.
         s.active_draft_id = "gone";
         s.drafts["d"] = {{"id", "d"}, {"document", document_named("draft")}};
       },
       starter, nullptr},
      {"versions without mirroring: starter",
       [&](ProjectState& s) { s.versions["v"] = version("v", 1, "ver"); }, starter, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectState state = state_with_world();
    c.setup(state);
    const Json value = world_file_value(state);
    EXPECT_TRUE(support::json_equal(value["document"], c.document));
    EXPECT_TRUE(support::json_equal(value["kind"], Json("world")));
    EXPECT_TRUE(support::json_equal(value["name"], Json("W")));
    EXPECT_EQ(value.contains("source_version_name"), !c.source_version_name.is_null());
    if (!c.source_version_name.is_null()) {
      EXPECT_TRUE(support::json_equal(value["source_version_name"], c.source_version_name));
    }
  }
}

TEST(WorldFile, DiceSystemRule) {
  // 128 characters is the longest accepted value; the case with one more makes 129 and is refused.
  const std::string ok128(128, 'a');
  // The settings must be an object with dice_system and nothing beside it: an extra x and an empty
  // object get the message about the dice system, an array or null the one about the form of the
  // settings.
  const std::pair<Json, std::string> cases[] = {
      {{{"dice_system", "DiceBot"}}, ""},
      {{{"dice_system", "Ab9._:-"}}, ""},
      {{{"dice_system", ok128}}, ""},
      {{{"dice_system", ok128 + "a"}}, "判定システムの指定が不正です。"},
      {{{"dice_system", "a b"}}, "判定システムの指定が不正です。"},
      {{{"dice_system", "DiceBot"}, {"x", 1}}, "判定システムの指定が不正です。"},
      {Json::object(), "判定システムの指定が不正です。"},
      {Json::array(), "ワールド設定の形式が不正です。"},
      {nullptr, "ワールド設定の形式が不正です。"},
  };
  for (const auto& [settings, message] : cases) {
    auto checked = read_world_dice_system(settings);
    EXPECT_EQ(checked ? std::string() : checked.error().message, message) << settings.dump();
  }
}

TEST(WorldFile, StateFromWorldFiles) {
  // No settings member here: the state then gets DiceBot, while settings given as null are refused
  // further down. The spaces around the name are trimmed.
  const Json world = {{"kind", "world"}, {"schema_version", "1.0.0"}, {"name", "  名前 "},
                      {"document", domain::build_starter_world_document()}};
  support::ManualClock clock(42);
  auto state = project_state_from_world_files(world, Json::array(), clock);
  ASSERT_TRUE(state) << state.error().to_string();
  EXPECT_EQ(state->generation, 0u);
  EXPECT_EQ(state->drafts.size(), 1u);
  const Json& draft = state->drafts[state->active_draft_id];
  EXPECT_TRUE(support::json_equal(draft["document"], world["document"]));
  EXPECT_TRUE(support::json_equal(state->world["name"], Json("名前")));
  EXPECT_TRUE(support::json_equal(state->world["settings"], Json{{"dice_system", "DiceBot"}}));
  EXPECT_TRUE(support::json_equal(state->world["updated_at"], Json(std::uint64_t{42})));
  // The rest of the id isn't fixed, so just the six characters of the prefix are compared.
  EXPECT_EQ(state->world["id"].get<std::string>().substr(0, 6), "world_");

  // Each case edits a fresh copy of the sound world, so the message belongs to that single edit.
  // An empty string means that the state was built.
  const auto refused = [&](std::function<void(Json&)> edit, Json assets = Json::array()) {
    Json w = world;
    edit(w);
    auto s = project_state_from_world_files(w, assets, clock);
    return s ? std::string() : s.error().message;
  };
  EXPECT_EQ(refused([](Json& w) { w["assets"] = Json::array(); }), "world.jsonの形式が不正です。");
  EXPECT_EQ(refused([](Json& w) { w["kind"] = "World"; }), "world.jsonの形式が不正です。");
  EXPECT_EQ(refused([](Json& w) { w["settings"] = nullptr; }), "ワールド設定の形式が不正です。");
  EXPECT_EQ(refused([](Json& w) { w.erase("document"); }),
            "world.jsonの文書を取り込めません（invalid type: null, expected struct WorldDocument）。"
            "world.jsonを直してからやり直してください。");
  // One character past the limit of 120.
  EXPECT_EQ(refused([](Json& w) { w["name"] = std::string(121, 'a'); }), "nameは1〜120文字で指定してください。");
  EXPECT_EQ(refused([](Json&) {}, nullptr), "manifestのassetsは配列です。");
  auto bad_script = project_state_from_world_files(
      [&] {
        Json w = world;
        // The source stops where an expression should follow, hence the end of input named in the
        // message.
        w["document"]["lua_scripts"]["s"] = {{"id", "s"}, {"source", "local x = "}};
        // Declares the capability for scripts, so the refusal is about the script and not about a
        // missing declaration.
        w["document"]["feature_declarations"].push_back("lua.execute");
        return w;
      }(),
      Json::array(), clock);
  ASSERT_FALSE(bad_script);
  EXPECT_EQ(bad_script.error().code, "invalid_lua");
  EXPECT_EQ(bad_script.error().message, R"(world.jsonの文書を取り込めません（syntax error: [string "world-script"]:1: unexpected symbol near <eof>）。)"
                                        "world.jsonを直してからやり直してください。");
}

// A document held as its text, in the file's layout or compact, gets from the checks every
// incoming document passes what its tree gets: the code and the message, scripts compiled too.
TEST(WorldFile, ADocumentHeldAsItsTextIsCheckedAsItsTree) {
  const Json sound = domain::build_starter_world_document();
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json document = sound;
    edit(document);
    return document;
  };
  // One sound document, then failures of several kinds: a wrong type high up and deep down, a
  // parent cycle, an empty automation, a script that doesn't compile, and a document that isn't an
  // object.
  const Json documents[] = {
      sound,
      edited([](Json& d) { d["objects"] = 5; }),
      edited([](Json& d) { d["objects"]["object.floor"]["transform"] = "x"; }),
      edited([](Json& d) {
        // The floor and the spawn become each other's parent, a cycle in which each value is well
        // formed by itself.
        d["objects"]["object.floor"]["parent_id"] = "object.spawn";
        d["objects"]["object.spawn"]["parent_id"] = "object.floor";
      }),
      edited([](Json& d) { d["automations"] = {{"a", Json::object()}}; }),
      edited([](Json& d) {
        d["lua_scripts"]["s"] = {{"id", "s"}, {"source", "local x = "}};
        d["feature_declarations"].push_back("lua.execute");
      }),
      Json::array({1}),
  };
  const auto answer = [](const Result<void, CodeMessageError>& checked) {
    return checked ? std::string("pass") : checked.error().code + ": " + checked.error().message;
  };
  for (const Json& document : documents) {
    SCOPED_TRACE(support::to_compact_json(document).substr(0, 80));
    const std::string tree = answer(parse_world_document(document));
    EXPECT_EQ(answer(parse_world_document(support::json_kept_text_of(document, 3))), tree);
    EXPECT_EQ(answer(parse_world_document(support::json_compact_kept_text_of(document))), tree);
    EXPECT_EQ(answer(parse_world_document_text(support::to_pretty_json(document))), tree);
  }
  // Text cut off in the middle. The code and its separator are 15 + 2 = 17 characters, so the
  // parser's own wording is left open.
  EXPECT_EQ(answer(parse_world_document_text("{\"objects\":")).substr(0, 17), "invalid_request: ");
}

TEST(DraftRecord, NewDraftHoldsItsOwnDocument) {
  Json document = domain::build_starter_world_document();
  support::ManualClock clock(7);
  const Json draft = new_draft_record("world_1", "draft_1", "下書き", document, clock);
  // Changes the caller's document after the record is made; a draft sharing it would lose its
  // objects.
  document["objects"] = Json::object();
  const Json expected = {{"id", "draft_1"}, {"world_id", "world_1"}, {"owner", "local-author"},
                         {"editors", Json::array()}, {"name", "下書き"},
                         {"document", domain::build_starter_world_document()}, {"draft_revision", 0},
                         {"entity_revisions", Json::object()}, {"operations", Json::object()},
                         {"history", Json::array()}, {"redo", Json::object()}, {"leases", Json::object()},
                         {"created_at", 7}};
  EXPECT_TRUE(support::json_equal(draft, expected)) << draft.dump();
}

TEST(ManifestFile, ListsWhatTheDocumentNeedsWithDependencies) {
  ProjectState state = state_with_world();
  Json document = domain::build_starter_world_document();
  // Starts the chain model, tex, tex2: the document names the first and the dependency lists lead
  // to the others.
  document["objects"]["object.floor"]["components"]["model"] = {{"asset_id", "model"}};
  // The asset link is percent-encoded and names img one; the https link names no asset.
  document["handouts"]["h"] = {{"body", "![map](asset://img%20one) ![x](https://e/x.png)"}};
  state.active_draft_id = "d";
  state.drafts["d"] = {{"id", "d"}, {"document", document}};
  // Besides what the manifest lists, the record gets members that stay with the project, such as
  // owner and created_at, so their removal can be checked.
  const auto asset = [](std::string_view id, std::string_view status, Json extra = Json::object()) {
    Json record = {{"id", id}, {"status", status}, {"owner", "local-author"}, {"path", "assets/" + std::string(id)},
                   {"size", 10}, {"created_at", 1}, {"hidden", false}, {"shared", false}, {"upload_size", 10}};
    record.update(extra);
    return record;
  };
  state.assets["model"] = asset("model", "ready", {{"dependency_asset_ids", {"tex"}}});
  state.assets["tex"] = asset("tex", "ready", {{"dependency_asset_ids", {"tex2"}}, {"metadata", {{"source", "s"}}}});
  state.assets["tex2"] = asset("tex2", "missing");
  state.assets["img one"] = asset("img one", "uploading");
  state.assets["unused"] = asset("unused", "ready");

  const Json manifest = manifest_file_value(state);
  std::vector<std::string> ids;
  for (const Json& entry : manifest["assets"]) ids.push_back(entry["id"]);
  // img one is named but still uploading, and unused is ready but not named, so neither is listed.
  // tex2 is missing, yet listed, because the document needs it.
  EXPECT_EQ(ids, (std::vector<std::string>{"model", "tex", "tex2"}));
  // model and tex at 10 each; the missing tex2 adds nothing though its record also says 10.
  EXPECT_TRUE(support::json_equal(manifest["asset_bytes"], Json(std::uint64_t{20})));
  const Json& missing = manifest["assets"][2];
  EXPECT_TRUE(support::json_equal(missing["included"], Json(false)));
  EXPECT_FALSE(missing.contains("path"));
  for (const char* gone : {"owner", "status", "hidden", "shared", "created_at", "upload_size"})
    EXPECT_FALSE(manifest["assets"][0].contains(gone)) << gone;
  EXPECT_TRUE(support::json_equal(manifest["assets"][1]["source"], Json("s")));
  EXPECT_TRUE(check_manifest_header(manifest));

  // Without draft or version the starter document counts, and it names no asset, so the same asset
  // table gives an empty list.
  ProjectState bare = state_with_world();
  bare.assets = state.assets;
  EXPECT_TRUE(support::json_equal(manifest_file_value(bare)["assets"], Json::array()));
  EXPECT_TRUE(support::json_equal(manifest_file_value(bare)["asset_bytes"], Json(std::uint64_t{0})));
}

// A document held as its text names, read entry by entry, the asset ids its tree names: in its
// collections, in the tables keyed by asset id, in members that are no collection, and none in
// the members that name no asset.
TEST(ManifestFile, DocumentHeldAsItsTextNamesWhatItsTreeNames) {
  // In the first text ids come from asset id members, a markdown link, the keys of asset_refs and
  // model_lod_sets, and entries of lists; empty strings are no ids. The three members whose names
  // end in _sources give none, which is why no, no2 and no3 are not expected below.
  const char* const documents[] = {
      R"json({"objects": {"o": {"components": {"model": {"asset_id": "model"}}, "cover_asset_id": "cover"}},
          "handouts": {"h": {"body": "![map](asset://img%20one)"}}, "asset_refs": {"ref\"1": {}, "ref2": 3},
          "model_lod_sets": {"lod": {"assets": ["a1", ""]}}, "_asset_use_sources": {"skip": {"asset_id": "no"}},
          "avatar_motion_sources": {"m": {"asset_id": "no2"}}, "_avatar_set_sources": {"s": {"asset_id": "no3"}},
          "skybox_asset_id": "sky", "assets": ["top", ""], "empty": {}, "list": [{"asset": "in list"}]})json",
      R"({})",
      R"([{"asset_id": "array document"}])",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    const Json tree = support::parse_json_text(text).value();
    const std::set<std::string> named = document_asset_ids(tree);
    EXPECT_EQ(document_asset_ids(support::json_kept_text_of(tree, 3)), named);
  }
  // Two readings that agree could both be wrong, so the tree's result is also pinned to a written
  // set.
  EXPECT_EQ(document_asset_ids(support::parse_json_text(documents[0]).value()),
            (std::set<std::string>{"a1", "cover", "img one", "lod", "model", "ref\"1", "ref2", "sky", "top", "in list"}));
}

// The manifest lists records by the id they hold, in the table's order: a record filed under
// another key (a state file edited by hand) is listed where its key puts it, and a record without
// an id is not listed even when its key is named.
TEST(ManifestFile, ListsRecordsByTheirOwnIds) {
  ProjectState state = state_with_world();
  Json document = domain::build_starter_world_document();
  document["objects"]["object.floor"]["components"]["model"] = {{"asset_id", "b"}};
  document["objects"]["object.spawn"]["components"]["model"] = {{"asset_id", "c"}};
  document["objects"]["object.light"]["components"]["model"] = {{"asset_id", "d"}};
  state.active_draft_id = "d";
  state.drafts["d"] = {{"id", "d"}, {"document", document}};
  const auto asset = [](std::string_view id, std::uint64_t size) {
    return Json{{"id", id}, {"status", "ready"}, {"path", "assets/" + std::string(id)}, {"size", size}};
  };
  struct Case {
    const char* name;
    Json assets;
    std::vector<std::string> listed;
    std::uint64_t bytes;
  };
  Json unnamed = asset("d", 4);
  unnamed.erase("id");
  // In the second case key a holds id c, so c comes before b and the sizes give 3 + 2 = 5. Where
  // keys c and x both hold c, both are listed, 3 + 4 = 7. The record under d without an id is left
  // out with its 4 bytes.
  const std::vector<Case> cases = {
      {"filed under their ids", {{"b", asset("b", 2)}, {"c", asset("c", 3)}, {"z", asset("z", 9)}}, {"b", "c"}, 5},
      {"one filed under a key before the others", {{"a", asset("c", 3)}, {"b", asset("b", 2)}}, {"c", "b"}, 5},
      {"the named key holding another id", {{"b", asset("z", 9)}, {"c", asset("c", 3)}}, {"c"}, 3},
      {"two holding one named id", {{"c", asset("c", 3)}, {"x", asset("c", 4)}}, {"c", "c"}, 7},
      {"a named key holding no id", {{"c", asset("c", 3)}, {"d", unnamed}}, {"c"}, 3},
  };
  for (const Case& c : cases) {
    state.assets = c.assets;
    const Json manifest = manifest_file_value(state);
    std::vector<std::string> ids;
    for (const Json& entry : manifest["assets"]) ids.push_back(entry["id"]);
    EXPECT_EQ(ids, c.listed) << c.name;
    EXPECT_TRUE(support::json_equal(manifest["asset_bytes"], Json(c.bytes))) << c.name;
  }
}

TEST(ManifestFile, ReadingEntriesBack) {
  // Entry a has included as a string, not the boolean true, and so counts as missing. b has
  // license and source outside metadata, and they move into it. c has a license in both places,
  // and the one in metadata stays.
  auto records = parse_manifest_asset_records(Json::array({
      {{"id", "a"}, {"included", "true"}},
      {{"id", "b"}, {"included", true}, {"license", {{"name", "CC0"}}}, {"source", "web"}},
      {{"id", "c"}, {"included", true}, {"license", "CC0"}, {"metadata", {{"license", {{"name", "own"}}}}}},
  }));
  ASSERT_TRUE(records) << records.error().to_string();
  EXPECT_TRUE(support::json_equal((*records)["a"]["status"], Json("missing")));
  EXPECT_TRUE(support::json_equal((*records)["a"]["metadata"], Json::object()));
  EXPECT_TRUE(support::json_equal((*records)["b"]["status"], Json("ready")));
  EXPECT_TRUE(support::json_equal((*records)["b"]["owner"], Json("local-author")));
  EXPECT_TRUE(support::json_equal((*records)["b"]["metadata"], Json{{"license", {{"name", "CC0"}}}, {"source", "web"}}));
  EXPECT_TRUE(support::json_equal((*records)["c"]["metadata"], Json{{"license", {{"name", "own"}}}}));

  // A number as id counts as no id. In the last case source would have to go into metadata, which
  // is 5 and not an object, so the manifest is refused.
  const std::pair<Json, std::string> refusals[] = {
      {Json::object(), "manifestのassetsは配列です。"},
      {Json::array({{{"id", 1}}}), "素材IDがありません。"},
      {Json::array({{{"id", "a"}}, {{"id", "a"}}}), "素材IDが重複しています。"},
      {Json::array({{{"id", "a"}, {"source", "x"}, {"metadata", 5}}}), "manifest.jsonの形式が不正です。"},
  };
  for (const auto& [assets, message] : refusals) {
    auto read = parse_manifest_asset_records(assets);
    ASSERT_FALSE(read) << assets.dump();
    EXPECT_EQ(read.error().message, message);
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
