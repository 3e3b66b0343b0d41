// The gate documents pass before they are stored: project references, asset kinds and the
// effect synchronisation marks of timelines; and the keys of the entries written per draft.
#include <gtest/gtest.h>

#include <string>

#include "domain/editing/saved_document.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/documents/asset_kind_rules.hpp"
#include "local_authoring/documents/effect_sync_rule.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/editing/operation_keys.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"
#include "validation/references/avatar_set_references.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::folder_snapshot;
using testing_support::TempFolder;

// The result is unwrapped without a check, so this is meant for text that is known to be well
// formed: the literals below, or project files the program or a test has just written.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Every entry gets the same path, directly under assets, so cases differ only by kind and status
// unless a fixture overrides a member. The default status makes an asset usable. Any other status,
// such as "uploading", makes the reference gate answer as if the asset were absent.
Json asset(std::string_view kind, std::string_view status = "ready") {
  return Json{{"kind", kind}, {"status", status}, {"path", "assets/file.bin"}};
}

// The asset table shared by the reference, rewritten entry, kind and effect tests. The first
// entries are usable, one or more for each kind. Those from "rev" on each break one condition of
// use. Ids such as "nope", "gone", "ghost", "unknown" and "glb_unknown" must stay out of this
// table, because cases rely on them being missing.
Json project_assets() {
  Json assets = Json::object();
  assets["img"] = asset("image");
  assets["tex"] = asset("texture");
  assets["aud"] = asset("audio");
  assets["glb"] = asset("model");
  assets["vrm"] = asset("avatar_model");
  assets["fx"] = asset("effect");
  // The target decides whether a timeline step may synchronise with the effect: "fx" plays on the
  // screen and qualifies, while "fx_world" has the same kind but is refused.
  assets["fx"]["metadata"] = parse(R"({"effect":{"target":"screen"}})");
  assets["fx_world"] = asset("effect");
  assets["fx_world"]["metadata"] = parse(R"({"effect":{"target":"world"}})");
  assets["rev"] = asset("image");
  assets["rev"]["revoked"] = true;
  assets["wait"] = asset("image", "uploading");
  assets["needs"] = asset("model");
  // The asset is ready itself and its first dependency resolves, so the only thing wrong is
  // "gone". The expected message therefore names the dependency and not "needs", which shows that
  // dependencies are followed.
  assets["needs"]["dependency_asset_ids"] = Json::array({"img", "gone"});
  assets["outside"] = asset("image");
  // A path that climbs out of assets gets its own code, unsafe_path, where a revoked or unfinished
  // asset gets asset_unavailable.
  assets["outside"]["path"] = "../x.png";
  return assets;
}

// "ok" or "code: message".
std::string answer(const Result<void, CodeMessageError>& result) { return result ? "ok" : result.error().to_string(); }

// Each row goes through the gate twice, once with the value alone and once with its placed objects
// already shown to a DocumentObjectRefs. Both routes must give the same answer and report the same
// names, so a rule added to one of them has to be added to the other.
TEST(DocumentProjectRefs, Table) {
  TempFolder temp;
  ProjectState state;
  state.assets = project_assets();
  state.avatar_sets["set_ok"] = parse(R"({"id":"set_ok","avatar_asset_id":"vrm","motions":[{"asset_id":"img"}]})");
  // The set itself exists, but its avatar is still uploading. It passes or fails depending on
  // whether the gate resolves the set or merely finds that it exists.
  state.avatar_sets["set_bad"] = parse(R"({"id":"set_bad","avatar_asset_id":"wait"})");
  // A bare member without outer braces, so rows can splice it in beside other members. The marked
  // step is the first one, at 0 ms, so it has no wait before it and breaks the synchronisation
  // rule. Paired with a second defect, it shows which check answers first.
  const std::string sync_break =
      R"("automations":{"a":{"actions":[{"type":"timeline.start","steps":[{"at_ms":0,"sync_with_previous_effect":true,"action":{"type":"x"}}]}]}})";
  struct Case {
    std::string value;
    std::string answer;
  };
  // The rows fix the order of the checks: unusable assets and missing sets come before effect
  // marks, and effect marks before asset kinds. They also fix which members each search skips.
  // Under "history" a missing asset id is refused while a missing set id passes; under
  // "_asset_use_sources" it is the other way round. A value that is not an object, such as null or
  // 3, passes.
  const Case cases[] = {
      {"null", "ok"},
      {"3", "ok"},
      {"{}", "ok"},
      {R"({"asset_id":"img","dependency_asset_ids":["glb"]})", "ok"},
      {R"({"asset_id":""})", "ok"},
      {R"({"asset_id":"nope"})", "asset_unavailable: 素材「nope」がプロジェクトにありません。"},
      {R"({"x":{"cover_asset_id":"rev"}})", "asset_unavailable: 素材「rev」がプロジェクトにありません。"},
      {R"({"asset_ids":["img","wait"]})", "asset_unavailable: 素材「wait」がプロジェクトにありません。"},
      {R"({"model_asset_id":"needs"})", "asset_unavailable: 素材「gone」がプロジェクトにありません。"},
      {R"({"asset_id":"outside"})", "unsafe_path: 素材はassets直下の通常ファイルにしてください。"},
      {R"({"_asset_use_sources":{"asset_id":"nope"},"avatar_motion_sources":["nope"]})", "ok"},
      {R"({"a":{"set_id":"set_ok"},"b":{"avatar_set_id":"set_ok"}})", "ok"},
      {R"({"avatar_set_id":"ghost"})", "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。"},
      {R"({"avatar":{"set_id":"ghost"}})", "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。"},
      {R"({"history":[{"set_id":"ghost"}],"operations":{"o":{"set_id":"ghost"}},"checkpoints":[{"set_id":"ghost"}]})", "ok"},
      // The asset ids, the sets chosen and the resolution each enter members of their own.
      {R"({"history":[{"asset_id":"nope"}]})", "asset_unavailable: 素材「nope」がプロジェクトにありません。"},
      {R"({"avatar_config":{"asset_id":"nope"}})", "asset_unavailable: 素材「nope」がプロジェクトにありません。"},
      {R"({"avatar_config":{"set_id":"ghost"}})", "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。"},
      {R"({"_asset_use_sources":{"set_id":"ghost"}})", "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。"},
      {R"({"avatar_motion_sources":{"avatar_set_id":"ghost"}})",
       "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。"},
      // A session tree is checked with every set's sources listed (the sets' usable assets).
      {R"({"participants":{}})", "ok"},
      // Assets that only a chosen set refers to must be usable too.
      {R"({"set_id":"set_bad"})", "asset_unavailable: 素材「wait」がプロジェクトにありません。"},
      {R"({"asset_id":"rev",)" + sync_break + "}", "asset_unavailable: 素材「rev」がプロジェクトにありません。"},
      {R"({"objects":{"o":{"components":{"model":{"asset_id":"img"}}}},)" + sync_break + "}",
       "invalid_request: 表示を合わせる設定は、前の操作から待ち時間がある操作に指定してください。"},
      {R"({"objects":{"o":{"components":{"model":{"asset_id":"img"}}}}})",
       "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。"},
      // The placed objects' kinds are asked on the walk of the value: the first object in key
      // order that breaks them answers, after the scene backgrounds and before the scenes'
      // overrides and the automations' materials; an object whose key the other walks skip counts.
      {R"({"objects":{"a":{"components":{"material":{"parameters":{"base_color_asset_id":"glb"}}}},)"
       R"("b":{"components":{"model":{"asset_id":"img"}}}}})",
       "invalid_request: PBRテクスチャには画像素材を選択してください。"},
      {R"({"objects":{"a":{"components":{"model":{"asset_id":"img"}}},)"
       R"("b":{"components":{"material":{"parameters":{"base_color_asset_id":"glb"}}}}}})",
       "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。"},
      {R"({"objects":{"a":{"components":{"model":{"asset_id":"img"}}}},)"
       R"("scene_presets":{"s":{"environment":{"panorama_asset_id":"aud"}}}})",
       "invalid_request: パノラマ背景には画像素材を選択してください"},
      {R"({"objects":{"a":{"components":{"material":{"parameters":{"base_color_asset_id":"glb"}}}}},)"
       R"("scene_presets":{"s":{"object_overrides":{"a":{"components":{"model":{"asset_id":"img"}}}}}}})",
       "invalid_request: PBRテクスチャには画像素材を選択してください。"},
      {R"({"objects":{"a":{"components":{"model":{"asset_id":"glb"}}}},)"
       R"("scene_presets":{"s":{"object_overrides":{"a":{"components":{"model":{"asset_id":"img"}}}}}}})",
       "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。"},
      {R"({"objects":[{"components":{"model":{"asset_id":"img"}}}],)"
       R"("scene_presets":{"s":{"object_overrides":{"a":{"components":{"model":{"asset_id":"img"}}}}}}})",
       "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。"},
      {R"({"objects":{"a":{"components":{"model":{"asset_id":"img"}}}},)"
       R"("automations":{"x":{"actions":[{"type":"object.set_material","material":{"parameters":{"base_color_asset_id":"glb"}}}]}}})",
       "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。"},
      {R"({"objects":{"_avatar_set_sources":{"components":{"model":{"asset_id":"img"}}}}})",
       "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。"},
      {R"({"objects":{"a":{"components":{"model":{"asset_id":"nope"}}}}})",
       "asset_unavailable: 素材「nope」がプロジェクトにありません。"},
      // What an object names counts wherever it stands in it, its key included; an avatar set
      // chosen by one is resolved.
      {R"({"objects":{"asset_id":"nope"}})", "asset_unavailable: 素材「nope」がプロジェクトにありません。"},
      {R"({"objects":{"a":{"x":[{"avatar":{"set_id":"ghost"}}]}}})",
       "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。"},
      {R"({"objects":{"a":{"avatar_set_id":"set_bad"}}})", "asset_unavailable: 素材「wait」がプロジェクトにありません。"},
      {R"({"objects":{"a":{"avatar_set_id":"set_ok","components":{"model":{"asset_id":"glb"}}}}})", "ok"},
      {R"({"objects":{"a":{"history":[{"set_id":"ghost"}],"components":{"model":{"asset_id":"glb"}}}}})", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Json value = parse(c.value);
    std::optional<std::set<std::string>> named;
    EXPECT_EQ(answer(check_document_project_refs(temp.path(), state, value, named)), c.answer);
    // The check may resolve avatar sets while it works, but none of that may show in the value it
    // was given. The text is parsed afresh for the comparison.
    EXPECT_TRUE(support::json_equal(value, parse(c.value)));
    // The same answer, and the same names, where the document check's walk was shown the objects
    // as it shows them.
    DocumentObjectRefs objects(state);
    // Where "objects" is missing or is a list, nothing is shown to the collector, and the gate
    // must still reach the same answer with it empty.
    if (const Json* placed = support::json_member(value, "objects"); placed != nullptr && placed->is_object()) {
      for (const auto& [id, object] : placed->items()) objects.visit_object(id, object);
      // Closes the walk, and so must follow the last visit. After it the collector has to confirm
      // that it read all of this very object, which the gate is then asked about.
      objects.objects_walked();
      EXPECT_TRUE(objects.read_all_of(placed));
    }
    // A fresh optional, so that names left by the first call can't make the comparison pass. The
    // comparison also holds both calls to the same choice between reporting a set and leaving it
    // unset.
    std::optional<std::set<std::string>> named_on_the_walk;
    EXPECT_EQ(answer(check_document_project_refs(temp.path(), state, value, named_on_the_walk, objects)), c.answer);
    EXPECT_EQ(named_on_the_walk, named);
  }
}

// A document saved over one that passed the gate read as it is answers, asked only of its
// rewritten entries, what the whole gate answers; where the entries alone can't tell (a
// resolution acts on the document, or a rewritten entry chose an avatar set), it says so.
TEST(DocumentProjectRefs, RewrittenEntriesAnswerAsTheWholeGate) {
  TempFolder temp;
  ProjectState state;
  state.assets = project_assets();
  state.avatar_sets["set_ok"] = parse(R"({"id":"set_ok","avatar_asset_id":"vrm"})");
  state.avatar_sets["set_bad"] = parse(R"({"id":"set_bad","avatar_asset_id":"wait"})");
  // Object "c" already chooses "set_ok", but under "x", a place where a set only has to exist and
  // is not resolved. "b" chooses none. Edits to "b" can therefore be judged from the entry alone,
  // while edits to "c" cannot.
  const Json before = parse(R"({
      "objects":{"a":{"components":{"model":{"asset_id":"glb"}}},"b":{"name":"b"},"c":{"x":{"set_id":"set_ok"}}},
      "scene_presets":{"s":{"environment":{"panorama_asset_id":"img"}}},
      "model_lod_sets":{"glb":[{"asset_id":"glb"}]},
      "automations":{},
      "handouts":{"h":{"cover_asset_id":"img"}}})");
  // The partial check builds on the old document having passed the whole gate. If this starting
  // point failed, the rows below would compare answers about entries nobody had rewritten.
  ASSERT_EQ(answer(check_document_project_refs(temp.path(), state, before)), "ok");
  // The sets the old document chose are collected once and handed to each partial check, which
  // uses them to tell whether a rewritten entry had chosen one before.
  std::set<std::string> before_set_ids;
  validation::collect_referenced_avatar_set_ids(before, before_set_ids);
  const std::string sync_break =
      R"({"actions":[{"type":"timeline.start","steps":[{"at_ms":0,"sync_with_previous_effect":true,"action":{"type":"x"}}]}]})";
  struct Case {
    const char* name;
    // An empty value can stand for removal because empty text is not valid JSON, so no row could
    // need it as a new value.
    std::string path;  // the entry set (a JSON pointer), or removed where `value` is empty
    std::string value;
    // False where the partial check must decline to answer and leave the document to the whole
    // gate. A refusal is still an answer, so rows with broken entries are true here.
    bool answered;
  };
  // The declined rows are of two sorts. In the first, "b" gains "avatar_set_id" or "avatar", which
  // resolve the set into the document. In the second, "c" is changed or removed, and as it had
  // chosen "set_ok", only a look at the rest of the document tells whether that set is still
  // chosen. The row for "/model_lod_sets/img" holds an empty list, so the key itself is what has
  // the wrong kind.
  const Case cases[] = {
      {"renamed", "/objects/b/name", R"("b2")", true},
      {"removed", "/objects/b", "", true},
      {"model of the wrong kind", "/objects/b/components", R"({"model":{"asset_id":"img"}})", true},
      {"two objects break, the first answers", "/objects/b/components",
       R"({"material":{"parameters":{"base_color_asset_id":"glb"}},"model":{"asset_id":"glb"}})", true},
      {"texture of the wrong kind", "/objects/a/components/material", R"({"parameters":{"base_color_asset_id":"glb"}})", true},
      {"panorama of the wrong kind", "/scene_presets/s/environment/panorama_asset_id", R"("aud")", true},
      {"override of the wrong kind", "/scene_presets/s/object_overrides",
       R"({"a":{"components":{"model":{"asset_id":"img"}}}})", true},
      {"distance models of the wrong kind", "/model_lod_sets/img", "[]", true},
      {"broken effect sync", "/automations/x", sync_break, true},
      {"asset gone", "/handouts/h/cover_asset_id", R"("nope")", true},
      {"revoked asset", "/objects/b/cover_asset_id", R"("rev")", true},
      {"set chosen", "/objects/b/x", R"({"set_id":"set_ok"})", true},
      {"set whose asset waits", "/objects/b/x", R"({"set_id":"set_bad"})", true},
      {"set missing", "/objects/b/x", R"({"set_id":"ghost"})", true},
      {"set chosen in history", "/objects/b/history", R"([{"set_id":"ghost"}])", true},
      {"set resolved", "/objects/b/avatar_set_id", R"("set_ok")", false},
      {"avatar resolved", "/objects/b/avatar", R"({"set_id":"set_ok"})", false},
      {"entry that chose a set changed", "/objects/c/name", R"("c")", false},
      {"entry that chose a set removed", "/objects/c", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json after = before;
    const Json::json_pointer pointer(c.path);
    // Removal goes through the parent, since an entry can only be erased from the object that
    // holds it. Assignment through a pointer creates the members still missing on the way, such as
    // "components" under "b".
    if (c.value.empty())
      after[pointer.parent_pointer()].erase(pointer.back());
    else
      after[pointer] = parse(c.value);
    const domain::SavedDocumentChanges changes = domain::compare_saved_document(before, after);
    // Every row must change something inside an entry. A difference elsewhere would not be among
    // the rewritten entries, so the partial check would never see it.
    ASSERT_FALSE(changes.other_members_differ);
    // Two layers come back: an empty optional means the entries alone can't tell, and otherwise
    // there is a result holding either the chosen set ids or the error. Both must be looked at, as
    // a filled optional can still carry a refusal.
    const auto partial = check_rewritten_entries_project_refs(temp.path(), state, before, after, changes.rewritten_entries,
                                                              before_set_ids, document_asset_ids(after));
    ASSERT_EQ(partial.has_value(), c.answered);
    if (!partial) continue;
    // The rows give no expected message. The whole gate, run on the same edited document, is the
    // reference, so a rule added to the gate alone shows up here as a difference.
    const auto whole = check_document_project_refs(temp.path(), state, after);
    EXPECT_EQ(*partial ? "ok" : partial->error().to_string(), answer(whole));
    if (*partial) {
      std::set<std::string> chosen;
      validation::collect_referenced_avatar_set_ids(after, chosen);
      // On success the partial check returns the sets chosen by the whole new document, not just
      // by the rewritten entries. A save that adds "set_ok" to "b" must list it once, as a fresh
      // collection does.
      EXPECT_EQ(**partial, chosen);
    }
  }
}

// Here the kind rules are asked directly, without the gate's search for missing assets. That
// exposes how they treat an unknown id: a panorama or a texture with one passes, leaving the gate
// to report it, while a placed model with one is refused as the wrong kind.
TEST(DocumentAssetKinds, Table) {
  const Json assets = project_assets();
  const std::string bad_id = "パノラマ背景には有効な画像素材IDを指定してください";
  const std::string not_image = "パノラマ背景には画像素材を選択してください";
  const std::string rotation = "パノラマ背景の向きは-360〜360度で指定してください";
  const std::string intensity = "パノラマ背景の明るさは0以上10以下で指定してください";
  const std::string needs_image = "パノラマ背景の向きや明るさを指定するには画像が必要です";
  const std::string lod = "距離別モデルには検証済みのGLB/glTFモデル素材を選択してください。";
  const std::string placed = "配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。";
  const std::string interior = "奥行き背景には画像素材を選択してください。";
  const std::string pbr = "PBRテクスチャには画像素材を選択してください。";
  // Takes bare members and supplies the braces around them, so a row shows just the background
  // settings it is about.
  auto environment = [](std::string members) { return R"({"scene_presets":{"s":{"environment":{)" + members + "}}}}"; };
  auto material = [](std::string value) { return R"({"objects":{"o":{"components":{"material":)" + value + "}}}}"; };
  // Puts the material inside a timeline step and not directly in the automation's actions, so a
  // refusal proves that the steps of a valid timeline are searched too.
  auto action_material = [](std::string value) {
    return R"({"automations":{"a":{"actions":[{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"object.set_material","material":)" +
           value + "}}]}]}}}";
  };
  struct Case {
    std::string value;
    std::string message;  // empty: passes
  };
  // One past the longest id allowed; the row with 200 letters passes.
  const std::string long_id(201, 'a');
  std::string kana_201;
  // Each of these letters takes three bytes in UTF-8, so 67 of them make 201 bytes. The id is
  // refused although it has far fewer than 200 characters, which fixes the limit as one on bytes.
  for (int i = 0; i < 67; ++i) kana_201 += "あ";
  // Both ends of each range are allowed: -360 degrees and intensity 10 pass, while 360.5 and 10.01
  // do not. A bad id answers before a bad rotation, as the row with an empty id and 999 shows.
  // Without an image, the mere presence of a rotation is refused, even when it is null.
  // Backgrounds answer before placed objects, as the last row shows.
  const Case cases[] = {
      {environment(R"("panorama_asset_id":null)"), bad_id},
      {environment(R"("panorama_asset_id":"")"), bad_id},
      {environment(R"("panorama_asset_id":")" + std::string(200, 'a') + "\""), ""},
      {environment(R"("panorama_asset_id":")" + long_id + "\""), bad_id},
      {environment(R"("panorama_asset_id":")" + kana_201 + "\""), bad_id},
      {environment(R"("panorama_asset_id":"unknown")"), ""},
      {environment(R"("panorama_asset_id":"aud")"), not_image},
      {environment(R"("panorama_asset_id":"tex","panorama_rotation_deg":-360,"panorama_intensity":10)"), ""},
      {environment(R"("panorama_asset_id":"img","panorama_rotation_deg":360.5)"), rotation},
      {environment(R"("panorama_asset_id":"img","panorama_rotation_deg":"90")"), rotation},
      {environment(R"("panorama_asset_id":"img","panorama_rotation_deg":null)"), rotation},
      {environment(R"("panorama_asset_id":"img","panorama_intensity":-0.1)"), intensity},
      {environment(R"("panorama_asset_id":"img","panorama_intensity":10.01)"), intensity},
      {environment(R"("panorama_intensity":1)"), needs_image},
      {environment(R"("panorama_rotation_deg":null)"), needs_image},
      {environment(R"("panorama_asset_id":"","panorama_rotation_deg":999)"), bad_id},
      {R"({"model_lod_sets":{"glb":[{"asset_id":"glb"},{"switch_below_screen_height":1},5]}})", ""},
      {R"({"model_lod_sets":{"vrm":[]}})", lod},
      {R"({"model_lod_sets":{"glb":[{"asset_id":"vrm"}]}})", lod},
      {R"({"model_lod_sets":{"glb":"not a list"}})", ""},
      {R"({"objects":{"o":{"components":{"model":{"asset_id":"vrm"}}}}})", ""},
      {R"({"objects":{"o":{"components":{"model":{"asset_id":"unknown"}}}}})", placed},
      {R"({"objects":{"o":{}},"scene_presets":{"s":{"object_overrides":{"o":{"components":{"model":{"asset_id":"img"}}}}}}})", placed},
      {material(R"({"preset":"interior_mapping"})"), ""},
      {material(R"({"preset":"interior_mapping","parameters":{"texture_asset_id":"glb"}})"), interior},
      {material(R"({"preset":"interior_mapping","parameters":{"texture_asset_id":"img","alpha_asset_id":"glb"}})"), pbr},
      {material(R"({"preset":"pbr","parameters":{"normal_asset_id":"img","ao_asset_id":"unknown","height_asset_id":5}})"), ""},
      {material(R"({"parameters":{"environment_asset_id":"aud"}})"), pbr},
      {action_material(R"({"parameters":{"base_color_asset_id":"glb"}})"), pbr},
      // A timeline that breaks its own rules is not expanded.
      {R"({"automations":{"a":{"actions":[{"type":"timeline.start","steps":[{"at_ms":-1,"action":{"type":"object.set_material","material":{"parameters":{"base_color_asset_id":"glb"}}}}]}]}}})",
       ""},
      {R"({"scene_presets":[],"objects":[],"automations":[],"model_lod_sets":[]})", ""},
      {R"({"scene_presets":{"s":{"environment":{"panorama_asset_id":"aud"}}},"objects":{"o":{"components":{"model":{"asset_id":"img"}}}}})", not_image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A pass comes back as an empty optional, which is turned into the empty message the rows use
    // for it.
    EXPECT_EQ(check_document_asset_refs(parse(c.value), assets).value_or(""), c.message);
  }
  // The same model passes nowhere near an empty asset table: a placed model needs an entry that
  // proves its kind, so having no entry counts as the wrong kind.
  EXPECT_EQ(check_document_asset_refs(parse(R"({"objects":{"o":{"components":{"model":{"asset_id":"glb"}}}}})"), Json::object()).value_or(""),
            placed);
}

// A step marked true must come later than the step before it, and the nearest earlier time must
// hold exactly one playing screen effect. The three messages stand for a mark that is no boolean,
// a missing wait and a missing or ambiguous effect.
TEST(TimelineEffectSync, Table) {
  const Json assets = project_assets();
  const std::string not_boolean = "表示を合わせる設定にはtrueかfalseを指定してください。";
  const std::string needs_wait = "表示を合わせる設定は、前の操作から待ち時間がある操作に指定してください。";
  const std::string needs_effect = "表示を合わせるには、直前の時刻に画面エフェクトの再生を1つ指定してください。";
  auto play = [](std::uint64_t at, std::string id) {
    return R"({"at_ms":)" + std::to_string(at) + R"(,"action":{"type":"effect.play","asset_id":")" + id + R"("}})";
  };
  // The mark is pasted in as raw JSON, so rows can try text, numbers and null as well as booleans.
  // Left empty, it omits the member altogether.
  auto other = [](std::uint64_t at, std::string mark = "") {
    return R"({"at_ms":)" + std::to_string(at) + (mark.empty() ? "" : R"(,"sync_with_previous_effect":)" + mark) +
           R"(,"action":{"type":"state.set"}})";
  };
  auto document = [](std::string steps) {
    return R"({"automations":{"a":{"actions":[{"type":"timeline.start","steps":[)" + steps + "]}]}}}";
  };
  struct Case {
    std::string value;
    std::string message;
  };
  // With an effect at 0 and a marked step at 1000, the wait is 1000 ms and the effect is found. A
  // second marked step at 1000 has no wait of its own and fails. An ordinary step at 500 becomes
  // the preceding time, and as it plays nothing, the effect at 0 no longer counts. An id absent
  // from the assets is not judged here. In operations, only those that write an automation are
  // examined, so the same timeline sent to "handouts" passes.
  const Case cases[] = {
      {document(play(0, "fx") + "," + other(1000, "true")), ""},
      {document(play(0, "fx") + "," + other(0, "true")), needs_wait},
      {document(play(0, "fx") + "," + other(1000, "true") + "," + other(1000, "true")), needs_wait},
      {document(play(0, "fx") + "," + play(0, "fx") + "," + other(1000, "true")), needs_effect},
      {document(play(0, "aud") + "," + other(1000, "true")), needs_effect},
      {document(play(0, "fx_world") + "," + other(1000, "true")), needs_effect},
      {document(play(0, "img") + "," + other(1000, "true")), needs_effect},
      {document(play(0, "glb_unknown") + "," + other(1000, "true")), ""},
      {document(play(0, "vrm") + "," + other(500) + "," + other(1000, "true")), needs_effect},
      {document(play(0, "fx") + "," + other(500) + "," + other(1000, "true")), needs_effect},
      {document(other(0, "\"true\"")), not_boolean},
      {document(play(0, "fx") + "," + other(1000, "1")), not_boolean},
      {document(other(0, "false") + "," + other(0, "null") + "," + other(10, "false")), ""},
      {document("5," + other(1000, "true")), needs_effect},
      // A timeline standing as a step's action is not examined.
      {document(R"({"at_ms":0,"action":{"type":"timeline.start","steps":[)" + other(0, "true") + "]}}"), ""},
      {R"({"operations":[{"type":"collection.upsert","collection":"automations","entity":{"actions":[{"type":"timeline.start","steps":[)" +
           other(0, "true") + "]}]}}]}",
       needs_wait},
      {R"({"operations":[{"type":"automation.upsert","value":{"actions":[{"type":"timeline.start","steps":[)" + other(0, "true") + "]}]}}]}",
       needs_wait},
      {R"({"operations":[{"type":"collection.upsert","collection":"handouts","entity":{"actions":[{"type":"timeline.start","steps":[)" +
           other(0, "true") + "]}]}}]}",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(check_automation_effect_sync(parse(c.value), assets).value_or(""), c.message);
  }
  Json without_metadata = assets;
  // An effect whose target is not recorded gets the benefit of the doubt, unlike one recorded as
  // "world", which is refused in the table above.
  without_metadata["fx"].erase("metadata");
  EXPECT_EQ(check_automation_effect_sync(parse(document(play(0, "fx") + "," + other(1000, "true"))), without_metadata), std::nullopt);
}

// Saves and arrangements are recorded under text keys, so two different requests must never
// produce the same text, even when the ids themselves contain a colon or the word "arrange".
TEST(DraftOperationKeys, SavesAndArrangementsNeverShareAKey) {
  struct Pair {
    std::string a_draft, a_operation, b_draft, b_operation;
  };
  // Each pair would collide under some plain way of joining. For example, "a:b" with "c" and "a"
  // with "b:c" both read "a:b:c" once joined by colons, so the keys have to keep the border
  // between draft and operation visible.
  const Pair pairs[] = {{"d", "arrange:x", "d", "x"}, {"arrange", "d:x", "d", "x"}, {"a:b", "c", "a", "b:c"}};
  for (const Pair& p : pairs) {
    EXPECT_NE(draft_save_operation_key(p.a_draft, p.a_operation), draft_arrangement_operation_key(p.b_draft, p.b_operation));
    EXPECT_NE(draft_save_operation_key(p.a_draft, p.a_operation), draft_save_operation_key(p.b_draft, p.b_operation));
    EXPECT_NE(draft_arrangement_operation_key(p.a_draft, p.a_operation), draft_arrangement_operation_key(p.b_draft, p.b_operation));
  }
  // The exact text is fixed for ordinary ids, and a space passes through unchanged. Changing the
  // format would stop new keys from matching entries already stored under the old ones.
  EXPECT_EQ(draft_save_operation_key("draft_0f", "op 1"), "save:draft_0f:op 1");
  EXPECT_EQ(draft_arrangement_operation_key("draft_0f", "op"), "arrange:draft_0f:op");
}

// An outside edit of world.json that names an asset the project lacks is refused on reload,
// like any document the API would store.
TEST(ExternalWorldEdit, DocumentNamingAMissingAssetIsRefused) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "外部").value();
  Json world = parse(testing_support::file_text(session.root / "world.json"));
  world["document"]["scene_presets"]["scene.start"]["environment"] = Json{{"panorama_asset_id", "asset_missing"}};
  // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
  // stream still open at the request could leave the file incomplete when it is read.
  std::ofstream(session.root / "world.json", std::ios::binary) << support::to_pretty_json(world);
  // Taken after the hand edit, so the comparison at the end shows that the refused reload neither
  // undid the edit nor wrote anything else.
  const auto before = folder_snapshot(session.root);
  // A plain read is enough to make the session notice the changed file, and the refusal comes back
  // as the reply to that read.
  auto reply = local_api_request(session, "GET", "/api/worlds", nullptr, std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().to_string(), "asset_unavailable: 素材「asset_missing」がプロジェクトにありません。");
  EXPECT_EQ(folder_snapshot(session.root), before);
}

// An edit outside the program: an asset file with its manifest.json entry, and the document
// naming it in world.json.
void add_asset_by_hand(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "assets");
  std::ofstream(root / "assets/n.bin", std::ios::binary) << "abc";
  Json manifest = parse(testing_support::file_text(root / "manifest.json"));
  // The entry carries no status, as a hand edit would leave it; the reload has to supply one.
  manifest["assets"].push_back(Json{{"id", "asset_new"}, {"kind", "gltf_dependency"}, {"included", true}, {"path", "assets/n.bin"}});
  std::ofstream(root / "manifest.json", std::ios::binary) << support::to_pretty_json(manifest);
  Json world = parse(testing_support::file_text(root / "world.json"));
  // The id stands as a key with a null value. Keys of this member count as references, which is
  // why the later tests see the document depend on the asset.
  world["document"]["asset_refs"] = Json{{"asset_new", nullptr}};
  std::ofstream(root / "world.json", std::ios::binary) << support::to_pretty_json(world);
}

// The same edit may bring the asset along in manifest.json: the document is judged with it.
TEST(ExternalWorldEdit, DocumentMayUseAnAssetAddedToTheManifestAlongWithIt) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "外部").value();
  add_asset_by_hand(session.root);

  // Copied before the request, because the reload it triggers may replace the session's state.
  const std::string draft = session.state.active_draft_id;
  auto reply = local_api_request(session, "GET", "/api/worlds", nullptr, std::nullopt);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_TRUE(session.state.drafts[draft]["document"]["asset_refs"].contains("asset_new"));
  // The manifest entry gave no status, so "ready" here was worked out when the asset was taken in.
  EXPECT_EQ(session.state.assets["asset_new"]["status"], "ready");
}

// A stored draft is held against the project as it is now: an asset left out of manifest.json by
// hand after the draft was stored shows in the check, which itself commits nothing.
TEST(StoredDraftValidation, HeldAgainstTheProjectAsItIsNow) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "検証").value();
  add_asset_by_hand(session.root);
  const std::string path = "/api/worlds/" + session.state.world["id"].get<std::string>() + "/drafts/" + session.state.active_draft_id;
  // This request brings the hand edit into the session, and the commit after it writes that state
  // out. Only then is the draft naming "asset_new" a stored one, and the folder settled enough for
  // a snapshot to be compared.
  ASSERT_TRUE(local_api_request(session, "GET", "/api/worlds", nullptr, std::nullopt));
  ASSERT_TRUE(commit_project_transaction(session.root, session.state));

  const auto before = folder_snapshot(session.root);
  auto reply = local_api_request(session, "GET", path + "/validation", nullptr, std::nullopt);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, parse(R"({"local_assets_checked":true,"valid":true})"));
  EXPECT_EQ(folder_snapshot(session.root), before);

  // Read again from disk, since the commit may have written the manifest anew and an older copy
  // would undo that.
  Json manifest = parse(testing_support::file_text(session.root / "manifest.json"));
  for (Json& entry : manifest["assets"])
    if (entry["id"] == "asset_new") entry["included"] = false;
  std::ofstream(session.root / "manifest.json", std::ios::binary) << support::to_pretty_json(manifest);
  // No other request comes in between, so the validation itself has to notice the changed manifest
  // and not rely on the assets the session already holds.
  reply = local_api_request(session, "GET", path + "/validation", nullptr, std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().to_string(), "asset_unavailable: 素材「asset_new」がプロジェクトにありません。");

  // The project still has a draft that fails, yet a draft id that doesn't exist is answered with
  // not_found and not with that draft's missing asset.
  reply = local_api_request(session, "GET", "/api/worlds/" + session.state.world["id"].get<std::string>() + "/drafts/draft_none/validation",
                            nullptr, std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "not_found") << reply.error().to_string();

  // An empty draft is made without the whole check: its document passes it all the same in a
  // project whose other draft no longer does.
  const Json created = local_api_request(session, "POST", "/api/worlds/" + session.state.world["id"].get<std::string>() + "/drafts",
                                         Json{{"name", "空"}}, std::nullopt)
                           .value();
  // The older draft still names the excluded asset. A valid answer here shows that validation
  // judges only the draft in the path, so one broken draft doesn't block the others.
  reply = local_api_request(session, "GET", "/api/worlds/" + session.state.world["id"].get<std::string>() + "/drafts/" +
                                                created["id"].get<std::string>() + "/validation",
                            nullptr, std::nullopt);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, parse(R"({"local_assets_checked":true,"valid":true})"));
}

}  // namespace
}  // namespace vornakel::local_authoring
