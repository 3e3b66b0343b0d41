/*
 * Checks the rules for characters, spawn points, soundproof spaces and model level sets, mostly by
 * table: a row's JSON is given to one rule and the message compared through `expect_rule`. Where
 * an input breaks two rules, the row also fixes which one is reported. Two functions yield data
 * instead of a message: `check_soundproof_object_parents` returns a set of ids, and
 * `retain_referenced_model_lod_sets` edits its target document in place.
 */
#include "validation/components/character_privacy_rules.hpp"
#include "validation/components/parent_chain_rules.hpp"
#include "validation/model_lod/model_lod_sets.hpp"
#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::expect_rule;
using testing_support::json;

struct Case {
  // A string that owns its text, because some rows are joined at run time to reach sizes such as
  // 65537 bytes.
  std::string value;
  const char* message;  // "" passes
};

TEST(CharacterPrivacy, PrivacyMembers) {
  // Presence alone refuses `color` and `editable_fields`, even as null or an empty list. The
  // profile limit counts UTF-8 bytes, not characters: 秘 repeated 30000 times is 30000 * 3 = 90000
  // bytes and fails. `private` is looked for when `statuses` is an array, not when it is an
  // object, and entries that are not objects are passed over.
  const Case cases[] = {
      {R"({"name":"a"})", ""},
      {R"({"color":null})", "表示色・担当者・編集可能項目の指定には対応していません"},
      {R"({"editable_fields":[]})", "表示色・担当者・編集可能項目の指定には対応していません"},
      {R"({"private_fields":["name"]})", ""},
      {R"({"private_fields":[]})", ""},
      {R"({"private_fields":["name","name"]})", "非公開項目が未対応か重複しています"},
      {R"({"private_fields":["age"]})", "非公開項目が未対応か重複しています"},
      {R"({"private_fields":[1]})", "非公開項目名が不正です"},
      {R"({"private_fields":"name"})", "非公開項目は項目名の配列にしてください"},
      {R"({"secret_profile":")" + std::string(65536, 's') + "\"}", ""},
      {R"({"secret_profile":")" + std::string(65537, 's') + "\"}", "非公開プロフィールは65536バイト以内の文字列にしてください"},
      {R"({"secret_profile":")" + [] { std::string s; for (int i = 0; i < 30000; ++i) s += "秘"; return s; }() + "\"}",
       "非公開プロフィールは65536バイト以内の文字列にしてください"},
      {R"({"secret_profile":null})", "非公開プロフィールは65536バイト以内の文字列にしてください"},
      {R"({"statuses":[{"private":"yes"}]})", "項目の非公開設定は真偽値にしてください"},
      {R"({"statuses":[3,{"id":"hp"},{"private":null}]})", "項目の非公開設定は真偽値にしてください"},
      {R"({"parameters":[{"private":false}],"statuses":{"private":1}})", ""},
      {R"({"parameters":[{"private":0}]})", "項目の非公開設定は真偽値にしてください"},
      {R"("character")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 100));
    expect_rule(validate_character_privacy_settings(json(c.value)), c.message);
  }
}

TEST(CharacterPrivacy, SortStatus) {
  constexpr const char* one = "並び順にはキャラクターの数値ステータスを1つ指定してください";
  // The id must be text that is not blank, and then exactly one status may carry it, with a number
  // as its value. Ids are compared untrimmed, so " hp " misses `hp`, and two statuses named `hp`
  // fail although both are numeric.
  const Case cases[] = {
      {R"({})", ""},
      {R"({"sort_status_id":null})", ""},
      {R"({"sort_status_id":"   "})", "並び順にはステータスのIDを指定してください"},
      {R"({"sort_status_id":5})", "並び順にはステータスのIDを指定してください"},
      {R"({"sort_status_id":"hp","statuses":[{"id":"hp","value":3.5}]})", ""},
      {R"({"sort_status_id":"hp","statuses":[{"id":"hp","value":"3"}]})", one},
      {R"({"sort_status_id":"hp","statuses":[{"id":"mp","value":3}]})", one},
      {R"({"sort_status_id":"hp","statuses":[{"id":"hp","value":3},{"id":"hp","value":4}]})", one},
      {R"({"sort_status_id":"hp"})", one},
      {R"({"sort_status_id":" hp ","statuses":[{"id":"hp","value":3}]})", one},
      {R"({"sort_status_id":" hp ","statuses":[{"id":" hp ","value":3}]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expect_rule(validate_sort_status_id(json(c.value)), c.message);
  }
}

TEST(SpawnPoint, KindSceneAndParentChain) {
  // The chain `s1`, `g`, `h` has the scenes `a`, null and `b`. A null or absent `scene_id` means
  // the shared space, which fits whatever scene is asked for.
  const Json document = json(R"({"objects":{
    "p":{"kind":"spawn"},
    "s1":{"kind":"spawn","scene_id":"a","parent_id":"g"},
    "g":{"kind":"group","scene_id":null,"parent_id":"h"},
    "h":{"kind":"group","scene_id":"b"},
    "light":{"kind":"light"},
    "self":{"kind":"spawn","parent_id":"self"},
    "orphan":{"kind":"spawn","parent_id":"gone"},
    "n":{"kind":"spawn","scene_id":null,"parent_id":"notobject"},
    "notobject":5}})");
  struct SpawnCase {
    const char* scene;
    const char* id;
    const char* message;
  };
  constexpr const char* placement = "開始地点は移動先のシーンまたは共通空間に配置してください";
  // Asked for scene `b`, `s1` itself is misplaced; asked for `a`, it and `g` fit but `h` does not.
  // `n` passes although its parent entry is the number 5, while a parent id with no entry is an
  // error. `self` shows that the climb must notice a repeat or it would not end.
  const SpawnCase cases[] = {
      {"a", "", "開始地点のIDを指定してください"},
      {"a", "missing", "開始地点が存在しません"},
      {"a", "light", "開始地点には出現地点を指定してください"},
      {"any", "p", ""},
      {"any", "n", ""},
      {"b", "s1", placement},
      // The parent `h` lies in another scene.
      {"a", "s1", placement},
      {"a", "self", "開始地点の親階層が循環しています"},
      {"a", "orphan", "開始地点の親が存在しません"},
  };
  for (const SpawnCase& c : cases) {
    SCOPED_TRACE(c.id);
    expect_rule(check_spawn_object(document, c.scene, c.id), c.message);
  }
  // Without an `objects` dictionary that fault is reported, not a missing spawn point.
  expect_rule(check_spawn_object(json("{}"), "a", "p"), "ID辞書が必要です");
}

TEST(SoundproofSpaces, AncestorsAndOverridesArePublic) {
  // `parent` goes in as JSON text, so null stays bare and an id brings its own quotes.
  auto object = [](const char* parent, const char* components) {
    return std::string(R"({"parent_id":)") + parent + R"(,"components":)" + components + "}";
  };
  constexpr const char* gm = R"({"visibility":{"audience":{"scope":"gm"}}})";
  constexpr const char* sound = R"({"soundproof":false})";
  // The outer brace is left open so that rows can append `scene_presets` before closing it. `a`
  // hangs under `b`, and `b` under `root`.
  const std::string base = R"({"objects":{"root":)" + object("null", "{}") + R"(,"b":)" + object(R"("root")", sound) +
                           R"(,"a":)" + object(R"("b")", "{}") + "}";
  const Json plain = json(base + "}");
  // The value false still counts, since the member's presence marks `b`. Its ancestor `root` joins
  // the set, its child `a` does not.
  EXPECT_EQ(check_soundproof_object_parents(plain), (std::set<std::string>{"b", "root"}));
  expect_rule(validate_soundproof_parent_audience(plain), "");
  // An object soundproof only in a preset's overrides brings its document ancestors along.
  const Json overridden = json(base + R"(,"scene_presets":{"s":{"object_overrides":{"a":{"components":{"soundproof":{}}}}},"t":3}})");
  EXPECT_EQ(check_soundproof_object_parents(overridden), (std::set<std::string>{"a", "b", "root"}));
  // The audience must be an object, so the plain text "all" is refused for `x`, and `x` is named
  // although `y` is broken too. A preset that narrows `root` fails; one that narrows `a` passes
  // because `a` is outside the soundproof chain. The loop of `c1` and `c2` passes, so the climb
  // ends on a cycle without reporting it.
  const Json cases[][2] = {
      {json(R"({"objects":{"root":)" + object("null", gm) + R"(,"b":)" + object(R"("root")", sound) + "}}"),
       Json("遮音空間と親の公開範囲は全員にしてください: root")},
      {json(R"({"objects":{"x":)" + object("null", R"({"soundproof":1,"visibility":{"audience":"all"}})") +
            R"(,"y":)" + object("null", R"({"soundproof":1,"visibility":{"audience":{"scope":"gm"}}})") + "}}"),
       Json("遮音空間と親の公開範囲は全員にしてください: x")},
      {json(base + R"(,"scene_presets":{"s":{"object_overrides":{"root":{"components":)" + gm + "}}}}}"),
       Json("遮音空間と親の公開範囲は全員にしてください: root")},
      {json(base + R"(,"scene_presets":{"s":{"object_overrides":{"a":{"components":)" + gm + "}}}}}"), Json("")},
      {json(R"({"objects":{"c1":{"parent_id":"c2","components":{"soundproof":1}},"c2":{"parent_id":"c1"}}})"), Json("")},
      {json(R"({"objects":{"x":)" + object("null", R"({"soundproof":1,"visibility":{"audience":{"scope":"all","include_gm":false}}})") + "}}"),
       Json("")},
  };
  for (const auto& [document, message] : cases) {
    SCOPED_TRACE(document.dump());
    expect_rule(validate_soundproof_parent_audience(document), *support::json_string(message));
  }
}

TEST(ModelLodSets, ShapeDistinctModelsAndFractions) {
  auto sets = [](const char* value) { return std::string(R"({"model_lod_sets":)") + value + "}"; };
  constexpr const char* distinct = "近景・中景・遠景には別々のモデル素材を指定してください";
  constexpr const char* order = "画面高の割合は0より大きく1以下で、近い段階から降順に指定してください";
  // A level needs exactly two members: an extra `x` is a shape error, while `id` in place of
  // `asset_id` gets past the count and fails as a missing id. The near key counts as a model too,
  // so `n` with a level `n` is not distinct. Fractions must fall strictly: 0.5 then 0.25 passes,
  // 0.5 twice fails.
  const Case cases[] = {
      {"{}", ""},
      {"[]", ""},
      {sets("{}"), ""},
      {sets("[]"), "距離別モデルは近景素材IDの辞書です"},
      {sets(R"({"n":[]})"), "中景・遠景は1〜2段階で指定してください"},
      {sets(R"({"n":{}})"), "中景・遠景は1〜2段階で指定してください"},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":0.5},{"asset_id":"f","switch_below_screen_height":0.2},
               {"asset_id":"g","switch_below_screen_height":0.1}]})"),
       "中景・遠景は1〜2段階で指定してください"},
      // A gap in the levels.
      {sets(R"({"n":[null,{"asset_id":"f","switch_below_screen_height":0.2}]})"),
       "距離別モデルの段階には素材IDと画面高の割合を指定してください"},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":0.5,"x":1}]})"),
       "距離別モデルの段階には素材IDと画面高の割合を指定してください"},
      {sets(R"({"n":[{"id":"m","switch_below_screen_height":0.5}]})"), "モデル素材IDが必要です"},
      {sets(R"({"n":[{"asset_id":5,"switch_below_screen_height":0.5}]})"), "モデル素材IDが必要です"},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":"0.5"}]})"), "画面高の割合が必要です"},
      {sets(R"({"n":[{"asset_id":"n","switch_below_screen_height":0.5}]})"), distinct},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":0.5},{"asset_id":"m","switch_below_screen_height":0.2}]})"),
       distinct},
      {sets(R"({"n":[{"asset_id":"  ","switch_below_screen_height":0.5}]})"), distinct},
      {sets(R"({" ":[{"asset_id":"m","switch_below_screen_height":0.5}]})"), distinct},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":0.5},{"asset_id":"f","switch_below_screen_height":0.25}]})"), ""},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":0.5},{"asset_id":"f","switch_below_screen_height":0.5}]})"),
       order},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":0}]})"), order},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":1.5}]})"), order},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":1}]})"), ""},
      {sets(R"({"n":[{"asset_id":"m","switch_below_screen_height":1.0}]})"), ""},
      // Of two broken sets the first in key order is reported.
      {sets(R"({"b":[],"a":[{"asset_id":"a","switch_below_screen_height":1}]})"), distinct},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expect_rule(validate_model_lod_sets(json(c.value)), c.message);
  }
}

TEST(ModelLodSets, RetainsTheSetsOfUsedNearModels) {
  const Json source = json(R"({"model_lod_sets":{"A":[1],"B":[2],"C":[3]}})");
  auto uses = [](const char* objects, const char* presets) {
    return json(std::string(R"({"model_lod_sets":{"old":[]},"objects":)") + objects + R"(,"scene_presets":)" + presets + "}");
  };
  struct RetainCase {
    Json target;
    const char* expected;  // the target's model_lod_sets afterwards, "" for none
  };
  // The target's own `old` set is dropped in these rows. In the first, A and D are used but the
  // source has no set for D, so A alone comes over. A use in a preset's overrides counts like one
  // on an object.
  const RetainCase cases[] = {
      {uses(R"({"o1":{"components":{"model":{"asset_id":"A"}}},"o2":{"components":{"model":{"asset_id":"D"}}}})", "{}"),
       R"({"A":[1]})"},
      {uses(R"({"o":{"components":{"model":{"asset_id":5}}}})", "{}"), ""},
      {uses("{}", R"({"s":{"object_overrides":{"o":{"components":{"model":{"asset_id":"C"}}}}}})"), R"({"C":[3]})"},
      {uses(R"({"o":{"components":{"model":{"asset_id":"B"}}}})",
            R"({"s":{"object_overrides":{"o":{"components":{"model":{"asset_id":"B"}}}}}})"),
       R"({"B":[2]})"},
  };
  // Copied for each row because the call edits the target and the table is const.
  for (RetainCase c : cases) {
    SCOPED_TRACE(c.target.dump());
    retain_referenced_model_lod_sets(source, c.target);
    const Json* sets = support::json_member(c.target, "model_lod_sets");
    // With no set in use the member is removed, not left as an empty dictionary.
    if (*c.expected == '\0') {
      EXPECT_EQ(sets, nullptr);
    } else {
      ASSERT_NE(sets, nullptr);
      EXPECT_TRUE(support::json_equal(*sets, json(c.expected))) << sets->dump();
    }
  }
  Json target = json(R"({"model_lod_sets":{"keep":[]},"objects":{"o":{"components":{"model":{"asset_id":"A"}}}}})");
  const Json before = target;
  // A source whose `model_lod_sets` is not a dictionary leaves the target alone, even its unused
  // `keep` set.
  retain_referenced_model_lod_sets(json(R"({"model_lod_sets":[]})"), target);
  EXPECT_TRUE(support::json_equal(target, before));
}

}  // namespace
}  // namespace vornakel::validation
