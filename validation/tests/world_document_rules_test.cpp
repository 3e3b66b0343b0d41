/*
 * Checks the order in which the world document rules answer, as well as their texts, by making
 * small edits to a passing base document and comparing the first refusal. Tables of cases feed
 * several tests: the same edits run on the small document, among many filler objects, with the
 * typed reading first, and on the document written out as text. The tree checks are pinned to
 * literal messages. The text checks are then compared with the tree checks, so they lean on those
 * messages being right. Long parent chains, rings and the object limit have their own generated
 * documents.
 */
#include "validation/world_document_rules.hpp"

#include "validation/capabilities.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::base_document;
using testing_support::edited;
using testing_support::expect_rule;
using testing_support::json;
using testing_support::kTransform;
using Edits = std::vector<testing_support::Edit>;

// Returns JSON text, not a tree, so it can serve as the value of an edit. The id and parent are
// pasted in unescaped and must not hold quotes or backslashes. The extra members go in just before
// the closing brace and must bring their own leading comma: object("a", "root", R"(,"name":5)")
// ends in "parent_id":"root","name":5}.
std::string object(const std::string& id, const std::string& parent, const std::string& extra = "") {
  std::string out = R"({"id":")" + id + R"(","kind":"mesh","transform":)" + kTransform;
  // Without a parent the key is left out altogether, which lets a case supply its own parent_id
  // through extra, such as the number 3, without the key appearing twice.
  if (!parent.empty()) out += R"(,"parent_id":")" + parent + "\"";
  return out + extra + "}";
}

// One edited document and the first refusal expected for it.
struct Case {
  const char* name;
  // Each edit pairs a path into the document with the JSON text to put there, so a text value
  // needs its own quotes inside the raw literal: R"("x")" is a text, while 5 is a number.
  Edits edits;
  std::string message;
  // Where it differs, the answer among many objects (with_fillers), which an object sorting
  // before the one the case touches can meet first.
  const char* among_many = nullptr;
};

// These cases are run on the bare base document, among fillers and as text, so a new one must hold
// in all of those settings or set among_many. Cases with two faults fix the order of the checks:
// dropping asset_refs and also giving root the kind "x" answers with root's kind, because objects
// are checked before catalogs. Key order decides between objects, not the order of the edits: "b"
// is added before "a" with the same mismatch, yet "a" is named.
std::vector<Case> rule_cases() {
  return {
      {"passes", {}, ""},
      {"schema number", {{"/schema_version", "1"}}, "未対応のWorld schemaです"},
      {"schema with a blank", {{"/schema_version", R"("1.0.0 ")"}}, "未対応のWorld schemaです"},
      {"schema absent before objects", {{"/schema_version", ""}, {"/objects", "[]"}}, "未対応のWorld schemaです"},
      {"objects array", {{"/objects", "[]"}}, "ID辞書が必要です"},
      {"empty objects", {{"/objects", "{}"}}, "rootが存在しません"},
      {"root id number", {{"/root_object_id", "1"}}, "root_object_idが必要です"},
      {"key and id differ", {{"/objects/root/id", R"("other")"}}, "辞書キーとIDの不一致: root"},
      {"first key names the mismatch",
       {{"/objects/b", object("x", "root")}, {"/objects/a", object("y", "root")}}, "辞書キーとIDの不一致: a"},
      {"object not an object", {{"/objects/a", "5"}}, "辞書キーとIDの不一致: a"},
      {"kind", {{"/objects/root/kind", R"("Mesh")"}}, "未知のObject種別: root"},
      {"kind absent", {{"/objects/root/kind", ""}}, "未知のObject種別: root"},
      {"transform", {{"/objects/root/transform/rotation", "[0,0,0,1.002]"}},
       "rotationは正規化したクォータニオンにしてください"},
      {"transform absent", {{"/objects/root/transform", ""}}, "transform.positionが必要です"},
      {"visibility audience", {{"/objects/root/components", R"({"visibility":{"audience":{"scope":"x"}}})"}},
       "不正な公開範囲"},
      {"components not an object", {{"/objects/root/components", "3"}}, "componentsは辞書です"},
      {"root parent null", {{"/objects/root/parent_id", "null"}}, ""},
      // Among many objects, the first walks from under the root into its empty parent.
      {"root parent empty text", {{"/objects/root/parent_id", R"("")"}}, "rootに親を指定できません", "親が存在しません: root"},
      {"parent absent", {{"/objects/a", object("a", "")}}, "親が存在しません: a"},
      {"parent unknown", {{"/objects/a", object("a", "zz")}}, "親が存在しません: zz"},
      {"parent empty text", {{"/objects/a", object("a", "", R"(,"parent_id":"")")}}, "親が存在しません: a"},
      {"parent number", {{"/objects/a", object("a", "", R"(,"parent_id":3)")}}, "親が存在しません: a"},
      {"self parent", {{"/objects/a", object("a", "a")}}, "階層が循環しています"},
      {"two-object cycle", {{"/objects/a", object("a", "b")}, {"/objects/b", object("b", "a")}}, "階層が循環しています"},
      // a is checked first: its parent b exists, and the walk meets the missing c. Either way the
      // missing id is named.
      {"missing parent met on the walk", {{"/objects/a", object("a", "b")}, {"/objects/b", object("b", "c")}},
       "親が存在しません: c"},
      {"missing parent of the checked object", {{"/objects/b", object("b", "a")}, {"/objects/a", object("a", "c")}},
       "親が存在しません: c"},
      {"scene", {{"/objects/root/scene_id", R"("s1")"}}, "場面参照が存在しません: s1"},
      {"scene null", {{"/objects/root/scene_id", R"("s1")"}, {"/scene_presets/s1", "null"}},
       "場面参照が存在しません: s1"},
      {"scene number not looked up",
       {{"/objects/root/scene_id", "7"}}, "Worldの型が不正です: invalid type: integer `7`, expected a string"},
      {"catalogs after objects", {{"/asset_refs", ""}, {"/objects/root/kind", R"("x")"}}, "未知のObject種別: root"},
      {"catalogs", {{"/asset_refs", ""}}, "asset_refsはID辞書です"},
      {"lua scripts after catalogs", {{"/lua_scripts/l", R"({"allowed_actions":["chat.send"]})"}, {"/cutins", "[]"}},
       "cutinsはID辞書です"},
      {"lua scripts", {{"/lua_scripts/l", R"({"allowed_actions":["chat.send"]})"}}, "Luaの未対応Action宣言です"},
      {"scene presets before automations",
       {{"/scene_presets/s", R"({"enter_actions":3})"}, {"/automations/a", "{}"}}, "場面開始Actionは128件以内の配列です"},
      {"automations", {{"/automations/a", "{}"}}, "Automation triggerが必要です"},
      {"automations in key order",
       {{"/automations/b", "{}"}, {"/automations/a", R"({"trigger":{"type":"nope"}})"}}, "未知のtriggerです"},
      {"feature declarations", {{"/feature_declarations", "[]"}}, "機能宣言が不足しています: object.transform"},
      {"soundproof parent seen by everyone",
       {{"/objects/root/components", R"({"visibility":{"audience":{"scope":"gm"}}})"},
        {"/objects/v", std::string(R"({"id":"v","kind":"volume","parent_id":"root","transform":)") + kTransform +
                           R"(,"components":{"soundproof":{"enabled":false,"size":[2,2,2]}}})"}},
       "遮音空間と親の公開範囲は全員にしてください: root"},
      {"component capability declared", {{"/objects/a", object("a", "root", R"(,"components":{"animation":{}})")}},
       "機能宣言が不足しています: animation.playback"},
      {"typed reading last", {{"/objects/root/name", "5"}},
       "Worldの型が不正です: invalid type: integer `5`, expected a string"},
      {"typed reading of objects in key order",
       {{"/objects/b", object("b", "root", R"(,"name":true)")}, {"/objects/a", object("a", "root", R"(,"order":"1")")}},
       "Worldの型が不正です: invalid type: string \"1\", expected f64"},
      {"typed reading of a key before objects first",
       {{"/handouts/h", "5"}, {"/objects/root/name", "true"}},
       "Worldの型が不正です: invalid type: integer `5`, expected struct AuthoringResource"},
      {"typed reading of objects before a later key",
       {{"/objects/root/name", "true"}, {"/scene_presets", R"({"s":[]})"}},
       "Worldの型が不正です: invalid type: boolean `true`, expected a string"},
  };
}

TEST(WorldDocument, RulesInOrder) {
  for (const Case& c : rule_cases()) {
    // The loop reaches the same expectation for every case, so the line of a failure alone would
    // not tell which one broke.
    SCOPED_TRACE(c.name);
    expect_rule(validate_world_document(edited(base_document(), c.edits)), c.message);
  }
}

// The base document with `count` more group objects under the root, "f00000" on: enough for the
// objects to be walked in several runs, with "a" and "b" in the first and "root" and "v" in the last.
Json with_fillers(Json document, std::size_t count = 1500) {
  // A case may have dropped the objects or turned them into an array on purpose. Such a document
  // goes back untouched, which keeps its fault and avoids indexing something other than a map by
  // key.
  if (!document.contains("objects") || !document["objects"].is_object()) return document;
  // Parsed once and copied into each filler, rather than parsed again for every one.
  const Json transform = json(kTransform);
  for (std::size_t i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    // Padding to five digits makes text order equal number order: 42 becomes "f00042", whereas
    // unpadded "f10" would sort before "f2". The subtraction is unsigned and would wrap for a
    // six-digit number, so count must not go above 100000.
    const std::string id = "f" + std::string(5 - digits.size(), '0') + digits;
    // A filler has to keep the rules by itself, with an id equal to its key, a known kind, a
    // transform and a parent that exists. Otherwise it would give the answer in place of the
    // object under test.
    document["objects"][id] = Json{{"id", id}, {"kind", "group"}, {"transform", transform}, {"parent_id", "root"}};
  }
  return document;
}

// Every case above gives the same answer among many objects, where the objects it touches lie in
// different runs of the walk.
TEST(WorldDocument, RulesInOrderAmongManyObjects) {
  for (const Case& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    // The edits go in before the fillers here. A case that replaces the whole of /objects would
    // wipe them out in the other order. With "{}" for the objects, the fillers then fill the map,
    // and the missing root is still the answer.
    expect_rule(validate_world_document(with_fillers(edited(base_document(), c.edits))),
                c.among_many != nullptr ? c.among_many : c.message);
  }
}

// Faults spread over the objects of a large document: the first in key order is the answer, and
// the typed reading's first refusal comes only where every rule passes.
TEST(WorldDocument, FirstFaultAmongManyObjects) {
  // Takes the place of the filler with the same key, so the id has to be f01400 too, or the key
  // mismatch would answer first. Its animation component needs a capability that the base document
  // does not declare.
  const std::string late_mesh = object("f01400", "root", R"(,"components":{"animation":{}})");
  // These edits aim at chosen fillers, low numbers for early runs and high ones for late runs.
  // With faults at f00020, f00800 and f01450, the missing transform of f00020 answers, wherever
  // the others are found. In the passing chain, f00010 hangs under f01490, which hangs under
  // f00700 and so under the root: a parent may sort before or after its child, and in another run.
  const Case cases[] = {
      {"fault in the first run", {{"/objects/f00003/kind", R"("x")"}}, "未知のObject種別: f00003"},
      {"fault in the last run", {{"/objects/f01498/id", R"("y")"}}, "辞書キーとIDの不一致: f01498"},
      {"fault in a middle run", {{"/objects/f00700/parent_id", R"("nowhere")"}}, "親が存在しません: nowhere"},
      {"earliest of faults in three runs",
       {{"/objects/f01450/kind", R"("x")"}, {"/objects/f00800/parent_id", R"("nowhere")"},
        {"/objects/f00020/transform", ""}},
       "transform.positionが必要です"},
      {"earlier run's fault before a later run's",
       {{"/objects/f01450/id", R"("x")"}, {"/objects/f00800/scene_id", R"("s9")"}}, "場面参照が存在しません: s9"},
      {"cycle across runs", {{"/objects/f00010/parent_id", R"("f01490")"}, {"/objects/f01490/parent_id", R"("f00010")"}},
       "階層が循環しています"},
      {"walk across runs to a missing parent",
       {{"/objects/f00010/parent_id", R"("f01490")"}, {"/objects/f01490/parent_id", R"("gone")"}}, "親が存在しません: gone"},
      {"chain across runs", {{"/objects/f00010/parent_id", R"("f01490")"}, {"/objects/f01490/parent_id", R"("f00700")"}},
       ""},
      {"rule in a late run before the typed reading of an early one",
       {{"/objects/f00005/name", "5"}, {"/objects/f01300/kind", R"("x")"}}, "未知のObject種別: f01300"},
      {"typed reading of the earliest object",
       {{"/objects/f01300/name", "true"}, {"/objects/f00005/order", R"("1")"}},
       "Worldの型が不正です: invalid type: string \"1\", expected f64"},
      {"capability of a late run", {{"/objects/f01400", late_mesh}}, "機能宣言が不足しています: animation.playback"},
      {"soundproof object in a late run under a hidden parent",
       {{"/objects/f00002/components", R"({"visibility":{"audience":{"scope":"gm"}}})"},
        {"/objects/f01410", std::string(R"({"id":"f01410","kind":"volume","parent_id":"f00002","transform":)") +
                                kTransform + R"(,"components":{"soundproof":{"enabled":false,"size":[2,2,2]}}})"}},
       "遮音空間と親の公開範囲は全員にしてください: f00002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fillers must be there before the edits, since paths such as /objects/f00700/parent_id
    // reach into them. This is the reverse of the order used for the shared cases.
    expect_rule(validate_world_document(edited(with_fillers(base_document()), c.edits)), c.message);
  }
}

// A visitor shown the objects in runs sees every object of a passing document once, each run's
// objects consecutive in key order, and hears of the end after every run.
TEST(WorldDocument, VisitorRunsCoverTheObjectsInOrder) {
  // Records ids whichever way they are delivered. Ids visited one at a time go straight to
  // in_order; ids visited in runs wait in a list per run and are joined at the end. No two runs
  // write to the same list, so the runs may be visited in any order, or interleaved, without
  // changing what is recorded.
  class Recorder final : public DocumentObjectVisitor {
   public:
    void visit_object(std::string_view id, const Json&) override { in_order.emplace_back(id); }
    bool take_runs(std::size_t runs) override {
      // Makes every list before the first visit, because visit_object_in_run indexes by run
      // without a check and needs run to be below runs. Lists from an earlier call are dropped.
      by_run.assign(runs, {});
      return true;
    }
    void visit_object_in_run(std::size_t run, std::string_view id, const Json&) override {
      by_run[run].emplace_back(id);
    }
    void objects_walked() override {
      // Joins the lists by run number, so in_order matches the document's keys only if each run
      // holds a consecutive stretch in key order and the runs follow one another. Where no runs
      // were taken, this adds nothing and the ids from visit_object stand.
      for (const auto& run : by_run) in_order.insert(in_order.end(), run.begin(), run.end());
      ++walked;
    }
    std::vector<std::vector<std::string>> by_run;
    std::vector<std::string> in_order;
    // Counts the calls of objects_walked, so that a missing or repeated end shows.
    int walked = 0;
  };
  // Three fillers make a document small enough that it need not be split, so for that size the
  // number of runs is left open below. The larger two must be split.
  for (const std::size_t fillers : {std::size_t{3}, std::size_t{1500}, std::size_t{5000}}) {
    SCOPED_TRACE(fillers);
    Json document = with_fillers(base_document(), fillers);
    // A new recorder for each size, since in_order and walked only grow.
    Recorder recorder;
    // The document must pass first: the comparison of ids below is meant for a walk that no
    // refusal cut short.
    expect_rule(validate_world_document_declaring_features(document, &recorder), "");
    std::vector<std::string> keys;
    for (const auto& [key, value] : document["objects"].items()) keys.push_back(key);
    // Comparing whole lists catches a skipped id, a repeated one and a wrong order at once.
    EXPECT_EQ(recorder.in_order, keys);
    EXPECT_EQ(recorder.walked, 1);
    if (fillers > 1000) {
      EXPECT_GT(recorder.by_run.size(), 1u);
    }
  }
}

// With the typed reading first, a document it refuses gets the reader's text wherever in the
// document that refusal lies, however early a rule breaks; only a document it takes gets the
// rules' answer.
struct TypedCase {
  const char* name;
  Edits edits;
  std::string reader_text;  // "" where the typed reading passes
  std::string rule;         // then the rules' answer, "" for a pass
};

// The reader's texts stand here without the "Worldの型が不正です: " that validate_world_document puts
// before them. Where a case breaks a rule and the typed reading together, rule stays "" because it
// is not looked at. For example, root's id "other" with the handout 5 answers with the refusal of
// the integer, though validate_world_document checks the id before the typed reading.
std::vector<TypedCase> typed_reading_first_cases() {
  return {
      {"passes", {}, "", ""},
      {"rule alone", {{"/objects/root/id", R"("other")"}}, "", "辞書キーとIDの不一致: root"},
      {"rule after the objects alone", {{"/automations/a", "{}"}}, "", "Automation triggerが必要です"},
      {"typed reading alone", {{"/objects/root/name", "5"}}, "invalid type: integer `5`, expected a string", ""},
      {"rule on an earlier object, typed refusal on a later one",
       {{"/objects/a", object("a", "zz")}, {"/objects/b", object("b", "root", R"(,"name":5)")}},
       "invalid type: integer `5`, expected a string", ""},
      {"frame rule, typed refusal on an object",
       {{"/schema_version", R"("2.0.0")"}, {"/objects/root/name", "true"}},
       "invalid type: boolean `true`, expected a string", ""},
      {"rule after the objects, typed refusal on an object",
       {{"/automations/a", "{}"}, {"/objects/root/order", R"("1")"}}, "invalid type: string \"1\", expected f64", ""},
      {"rule on an object, typed refusal of a key before the objects",
       {{"/handouts/h", "5"}, {"/objects/root/id", R"("other")"}},
       "invalid type: integer `5`, expected struct AuthoringResource", ""},
      {"rule on an object, typed refusal of a key after the objects",
       {{"/objects/root/id", R"("other")"}, {"/scene_presets", R"({"s":[]})"}},
       "invalid type: sequence, expected struct AuthoringResource", ""},
      {"objects no map", {{"/objects", "[]"}}, "invalid type: sequence, expected a map", ""},
  };
}

// The answer has two layers: the outer one fails when the typed reading refuses, and otherwise it
// holds the rules' own result. A failed ASSERT leaves only this helper, so the caller's loop still
// goes on to the remaining cases.
void expect_typed_reading_first(const TypedCase& c, const Json& document) {
  SCOPED_TRACE(c.name);
  const auto answer = validate_world_document_types_first(document);
  if (!c.reader_text.empty()) {
    // Has to stop on a value, because the next line reads the error, which exists only on refusal.
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.reader_text);
    return;
  }
  // Guards the dereference below and prints the reader's text if the document was refused
  // unexpectedly.
  ASSERT_TRUE(answer.has_value()) << answer.error();
  expect_rule(*answer, c.rule);
}

TEST(WorldDocument, TypedReadingFirst) {
  for (const TypedCase& c : typed_reading_first_cases()) expect_typed_reading_first(c, edited(base_document(), c.edits));
}

TEST(WorldDocument, NotAnObject) {
  // The bare text "1.0.0" looks like a version but is no document with a schema_version, so it
  // gets the same answer as an array or null.
  for (const char* value : {"[]", R"("1.0.0")", "null"}) {
    expect_rule(validate_world_document(json(value)), "未対応のWorld schemaです");
  }
}

// A chain root <- o00001 <- o00002 ... named so that key order walks it from the leaf up
// (the deepest object sorts first).
Json chain_document(std::size_t objects) {
  Json document = base_document();
  // The reference stays good through the loop because entries are added inside this map and the
  // map itself is not replaced.
  Json& dictionary = document["objects"];
  const Json transform = json(kTransform);
  // Numbers run against the depth. With 10,000 objects, depth 1 is "o009999" and the deepest,
  // 9,999, is "o000001". Six digits keep text order equal to number order, and depth must not be
  // greater than objects, since the subtraction is unsigned.
  auto name = [objects](std::size_t depth) {
    std::string digits = std::to_string(objects - depth);
    return "o" + std::string(6 - digits.size(), '0') + digits;
  };
  // Starts at 1 because the base document already holds the root as depth 0. The loop adds objects
  // - 1 entries, so the total comes to the number asked for.
  for (std::size_t depth = 1; depth < objects; ++depth) {
    Json entry = Json::object();
    entry["id"] = name(depth);
    entry["kind"] = "group";
    entry["transform"] = transform;
    // The first link hangs under the root, and each later one under the link made just before it.
    entry["parent_id"] = depth == 1 ? std::string("root") : name(depth - 1);
    dictionary[name(depth)] = std::move(entry);
  }
  return document;
}

TEST(WorldDocument, ObjectLimitAndLongChains) {
  Json full = chain_document(10'000);
  // Makes sure the document sits exactly on the limit; otherwise the pass here and the refusal
  // with one more object would not mark the boundary.
  ASSERT_EQ(full["objects"].size(), 10'000u);
  expect_rule(validate_world_document(full), "");

  Json over = full;
  over["objects"]["zzz"] = 1;  // would fail its own check, but the count comes first
  expect_rule(validate_world_document(over), "Object上限を超えています");

  // The root closes the chain into a ring: the walk from the first object goes all the way round.
  Json ring = full;
  // The root having a parent is a fault of its own, but "o000001" sorts before "root" and is
  // checked first. Its walk up the chain comes back to itself, so the cycle is the answer.
  ring["objects"]["root"]["parent_id"] = "o000001";
  expect_rule(validate_world_document(ring), "階層が循環しています");

  // After the whole chain is known to reach the root, a ring of two objects that sort after it
  // is still found.
  Json later = full;
  // Drops the two deepest links, under which nothing else hangs, so the rest of the chain still
  // reaches the root. It also makes room for p1 and p2: 10,000 - 2 + 2 stays within the limit, and
  // the count does not answer in place of the cycle.
  later["objects"].erase("o000001");
  later["objects"].erase("o000002");
  later["objects"]["p1"] = json(object("p1", "p2"));
  later["objects"]["p2"] = json(object("p2", "p1"));
  expect_rule(validate_world_document(later), "階層が循環しています");
  // "o000003" is now the deepest link of the chain. Hanging p2 under it opens the ring, and p1
  // reaches the root through p2 and the whole chain.
  later["objects"]["p2"]["parent_id"] = "o000003";
  expect_rule(validate_world_document(later), "");
}

TEST(WorldDocument, TypedReadingFirstAmongManyObjects) {
  for (const TypedCase& c : typed_reading_first_cases())
    expect_typed_reading_first(c, with_fillers(edited(base_document(), c.edits)));
  // These need the fillers in place before the edits, as they change f00004 and f01450. In the
  // first case, the missing parent comes earlier in key order but still gives way to the typed
  // refusal.
  const TypedCase late[] = {
      {"rule on an early object, typed refusal on a late one",
       {{"/objects/f00004/parent_id", R"("nowhere")"}, {"/objects/f01450/name", "5"}},
       "invalid type: integer `5`, expected a string", ""},
      {"rule on a late object, typed reading passes",
       {{"/objects/f01450/parent_id", R"("nowhere")"}}, "", "親が存在しません: nowhere"},
  };
  for (const TypedCase& c : late) expect_typed_reading_first(c, edited(with_fillers(base_document()), c.edits));
}

// ---------------------------------------------------------------------------------------------
// The check of a document's text, read entry by entry, against the check of its tree.

std::string verdict(const RuleResult& rules) { return rules ? std::string("pass") : "refused: " + rules.error(); }
// The prefixes keep the two kinds of refusal apart, so equal verdicts mean the same text from the
// same stage. A rule refusal inside a successful reading goes through the overload above.
std::string verdict(const Result<RuleResult, std::string>& answer) {
  return answer ? verdict(*answer) : "reader: " + answer.error();
}

// Both checks of the text give, byte for byte, what the same checks of `document` give.
void expect_text_answers_as_tree(const std::string& text, const Json& document) {
  const auto rules = validate_world_document_text(text);
  // The outer result fails only for a text that cannot be read. The texts passed here are expected
  // to be readable, and the reader's error is printed if one is not.
  ASSERT_TRUE(rules.has_value()) << rules.error().to_string();
  // No expected message is written down here. The tree check supplies it, and the tests above hold
  // that check to literal texts.
  EXPECT_EQ(verdict(*rules), verdict(validate_world_document(document)));
  Json catalogs;
  const auto typed = validate_world_document_text_types_first(text, &catalogs);
  ASSERT_TRUE(typed.has_value()) << typed.error().to_string();
  EXPECT_EQ(verdict(*typed), verdict(validate_world_document_types_first(document)));
  // Some documents here are arrays, texts or null, and looking up a member by key needs a map on
  // both sides. A member missing on either side reads as null, so an absent lua_scripts has to be
  // absent or null in both.
  if (document.is_object() && catalogs.is_object()) {
    EXPECT_EQ(catalogs.value("lua_scripts", Json()), document.value("lua_scripts", Json()));
  }
}

// In the file's layout and compact.
void expect_texts_answer_as_tree(const Json& document) {
  {
    // The inner block ends this trace before the next one starts; without it, a failure in the
    // compact text would be labelled "pretty" as well.
    SCOPED_TRACE("pretty");
    expect_text_answers_as_tree(support::to_pretty_json(document), document);
  }
  SCOPED_TRACE("compact");
  expect_text_answers_as_tree(support::to_compact_json(document), document);
}

TEST(WorldDocumentText, AnswersAsTheTreeInEveryCase) {
  for (const Case& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    expect_texts_answer_as_tree(edited(base_document(), c.edits));
    // among_many is not needed here, because the expected answer is taken from the tree check of
    // the same filled document.
    expect_texts_answer_as_tree(with_fillers(edited(base_document(), c.edits), 300));
  }
  for (const TypedCase& c : typed_reading_first_cases()) {
    SCOPED_TRACE(c.name);
    expect_texts_answer_as_tree(edited(base_document(), c.edits));
  }
  // A root's parent that is neither null nor a text is still a parent named.
  const Json root_parent_number = edited(base_document(), {{"/objects/root/parent_id", "5"}});
  // Pinned to its text before the comparison. The same kind of value on another object counts as a
  // missing parent, as in the case "parent number", while null on the root passes.
  expect_rule(validate_world_document(root_parent_number), "rootに親を指定できません");
  expect_texts_answer_as_tree(root_parent_number);
  // The first three are no maps at all, and the last is a map without any of the expected keys.
  for (const char* value : {"[]", R"("1.0.0")", "null", "{}"}) expect_texts_answer_as_tree(json(value));
}

// A scene whose preset names its spawn point and overrides an object, and a gimmick that looks at,
// triggers on and repaints that object and moves to the scene: the rules after the walk of the
// objects read these objects' parents, scenes, kinds and components.
Json document_looking_into_objects() {
  // As a std::string it can be joined to the raw literals with +, which two plain character arrays
  // cannot.
  const std::string t = kTransform;
  Json document = edited(
      base_document(),
      {{"/objects/o1", R"({"id":"o1","kind":"mesh","parent_id":"root","scene_id":"s1","transform":)" + t +
                           R"(,"components":{"geometry":{"primitive":"sphere"}}})"},
       {"/objects/o2", R"({"id":"o2","kind":"group","parent_id":"root","scene_id":"s2","transform":)" + t + "}"},
       {"/objects/sp", R"({"id":"sp","kind":"spawn","parent_id":"root","scene_id":"s1","transform":)" + t + "}"},
       {"/scene_presets/s1", R"({"id":"s1","spawn_object_id":"sp","object_overrides":{"o1":{"visible":false,
          "components":{"geometry":{"primitive":"sphere"}}}}})"},
       {"/scene_presets/s2", R"({"id":"s2"})"},
       {"/automations/a1", R"({"trigger":{"type":"interaction.used","object_id":"o1"},
          "condition":{"type":"object.state","object_id":"o1","path":"visible"},
          "capabilities":{"actions":["object.set_material","scene.activate"],"objects":["o1"]},
          "actions":[{"type":"object.set_material","target_object_id":"o1",
                      "material":{"parameters":{"base_color_asset_id":"b"}}},
                     {"type":"scene.activate","scene_id":"s1","spawn_object_id":"sp"}]})"}});
  // Declares just what the finished document needs, so it has to come after the edits. An edit
  // made later on the returned document does not refresh the list: one that calls for another
  // capability is refused for that, unless an earlier rule answers.
  document["feature_declarations"] = feature_declaration_list(collect_required_capabilities(document));
  return document;
}

TEST(WorldDocumentText, RulesThatLookIntoObjectsAnswerAsTheTree) {
  // Most cases turn one reference to a wrong object. Moving sp under o2 leaves its own scene at
  // s1, yet it is refused, because o2 belongs to s2 and the parents' scenes count too. In the last
  // case, v and o2 are fine as they stand; only the override in s2, which shows o2 to "gm" alone,
  // breaks the rule for soundproof spaces.
  const Case cases[] = {
      {"passes", {}, ""},
      {"override of an object of another scene", {{"/scene_presets/s2/object_overrides", R"({"o1":{}})"}},
       "ScenePresetはその場面が管理するObjectだけを初期化できます"},
      {"override of no object", {{"/scene_presets/s1/object_overrides/zz", "{}"}}, "場面のObject参照がありません"},
      {"override's components over the object's own",
       {{"/scene_presets/s1/object_overrides/o1/components", R"({"visibility":{"audience":{"scope":"x"}}})"}},
       "不正な公開範囲"},
      {"spawn point of no object", {{"/scene_presets/s1/spawn_object_id", R"("zz")"}}, "開始地点が存在しません"},
      {"spawn point that is no spawn", {{"/scene_presets/s1/spawn_object_id", R"("o1")"}},
       "開始地点には出現地点を指定してください"},
      {"spawn point under an object of another scene", {{"/objects/sp/parent_id", R"("o2")"}},
       "開始地点は移動先のシーンまたは共通空間に配置してください"},
      {"spawn point's scene null", {{"/objects/sp/scene_id", "null"}}, ""},
      {"condition on no object", {{"/automations/a1/condition/object_id", R"("zz")"}},
       "条件のObject参照が存在しないか許可されていません"},
      {"trigger on no object", {{"/automations/a1/trigger/object_id", R"("zz")"}}, "trigger対象がありません"},
      {"action on no object", {{"/automations/a1/actions/0/target_object_id", R"("zz")"}}, "Action参照がありません"},
      {"material on a model", {{"/objects/o1/components", R"({"model":{"asset_id":"m"}})"}},
       "PBRテクスチャはモデル素材を使用していない基本形状のmeshに設定してください"},
      {"material on a group", {{"/objects/o1/kind", R"("group")"}, {"/objects/o1/components", ""}},
       "PBRテクスチャはモデル素材を使用していない基本形状のmeshに設定してください"},
      {"moving to a spawn point that is no spawn", {{"/automations/a1/actions/1/spawn_object_id", R"("o2")"}},
       "開始地点には出現地点を指定してください"},
      {"override seen by some only, under a soundproof space",
       {{"/objects/v", R"({"id":"v","kind":"volume","parent_id":"o2","transform":)" + std::string(kTransform) +
                           R"(,"components":{"soundproof":{"enabled":false,"size":[2,2,2]}}})"},
        {"/scene_presets/s2/object_overrides", R"({"o2":{"components":{"visibility":{"audience":{"scope":"gm"}}}}})"}},
       "遮音空間と親の公開範囲は全員にしてください: o2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json document = edited(document_looking_into_objects(), c.edits);
    // The tree's answer is fixed first, so the text comparisons below cannot agree on a wrong one.
    expect_rule(validate_world_document(document), c.message);
    expect_texts_answer_as_tree(document);
    expect_texts_answer_as_tree(with_fillers(document, 300));
  }
}

// A text with keys out of order and repeated stands for the tree the reader makes of it (the last
// of repeated keys kept); a text the reader refuses gets its refusal, at the same place.
TEST(WorldDocumentText, ReadsTheTextAsTheReaderDoes) {
  const std::string t = kTransform;
  // This and the two below are bare key and value pairs, so that a text can place them in any
  // order or repeat them, which a tree could not hold.
  const std::string root = R"("root":{"id":"root","kind":"group","transform":)" + t + "}";
  const std::string a = R"("a":{"id":"a","kind":"group","parent_id":"root","transform":)" + t + "}";
  // Uses the same key as the entry before it but has an unknown kind and no parent, so the answer
  // shows which of the two was kept.
  const std::string bad_a = R"("a":{"id":"a","kind":"x","transform":)" + t + "}";
  const std::string catalogs = R"("scene_presets":{},"automations":{},"lua_scripts":{},"character_templates":{},
      "handouts":{},"cutins":{},"asset_refs":{},"feature_declarations":["object.transform"])";
  // With bad_a before a, the good entry remains; with the order turned round, the bad one does and
  // its fault counts. The same is tried one level up, with objects given as a map and then an
  // array and the other way round, and with a schema_version that is corrected only at the end of
  // the text, after the objects have been read.
  const std::string texts[] = {
      R"({"root_object_id":"root",)" + catalogs + R"(,"objects":{)" + a + "," + root + R"(},"schema_version":"1.0.0"})",
      R"({"schema_version":"1.0.0","root_object_id":"root","objects":{)" + bad_a + "," + root + "," + a + "}," + catalogs + "}",
      R"({"schema_version":"1.0.0","root_object_id":"root","objects":{)" + a + "," + root + "," + bad_a + "}," + catalogs + "}",
      R"({"schema_version":"1.0.0","root_object_id":"root","objects":{)" + root + R"(},"objects":[],)" + catalogs + "}",
      R"({"schema_version":"1.0.0","root_object_id":"root","objects":[],"objects":{)" + root + "}," + catalogs + "}",
      R"({"schema_version":"2","root_object_id":"root","objects":{)" + root + "}," + catalogs +
          R"(,"schema_version":"1.0.0"})",
      R"({"schema_version":"1.0.0","root_object_id":"root","objects":{)" + root + "," + a + R"(,"a":5},)" + catalogs + "}",
      std::string(" \n") + R"({"schema_version":"1.0.0","root_object_id":"root","objects":{)" + root + "}," + catalogs + "} \n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The tree for the comparison comes from the reader itself, so its handling of repeated keys
    // is the measure.
    const auto tree = support::parse_json_text(text);
    ASSERT_TRUE(tree.has_value());
    expect_text_answers_as_tree(text, *tree);
  }
  // In turn: a comma with nothing after it among the objects and inside one object, a missing last
  // brace, arrays nested 200 deep, text after the end, and half of a surrogate pair. The nested
  // arrays are all closed, so it is their depth that is refused.
  const std::string refused[] = {
      R"({"schema_version":"1.0.0","objects":{)" + root + ",}}",
      R"({"schema_version":"1.0.0","objects":{"root":{"id":"root",}}})",
      R"({"schema_version":"1.0.0","objects":{)" + root + "}",
      R"({"objects":{"a":)" + std::string(200, '[') + std::string(200, ']') + "}}",
      R"({"objects":{)" + root + "}} x",
      R"({"objects":{"a":"\ud800"}})",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    const auto tree = support::parse_json_text(text);
    ASSERT_FALSE(tree.has_value());
    const auto rules = validate_world_document_text(text);
    ASSERT_FALSE(rules.has_value());
    // The whole error text is compared, so a text read entry by entry must report its refusal just
    // as a reading of the full text does.
    EXPECT_EQ(rules.error().to_string(), tree.error().to_string());
    const auto typed = validate_world_document_text_types_first(text);
    ASSERT_FALSE(typed.has_value());
    EXPECT_EQ(typed.error().to_string(), tree.error().to_string());
  }
}

TEST(WorldDocumentText, ObjectLimitAndLongChainsAnswerAsTheTree) {
  Json full = chain_document(10'000);
  expect_text_answers_as_tree(support::to_compact_json(full), full);
  Json over = full;
  // "zzz" is written last, so a reading by entries meets 10,000 sound objects before the one too
  // many. The answer must still be the limit and not the fault of the value 1.
  over["objects"]["zzz"] = 1;
  expect_text_answers_as_tree(support::to_compact_json(over), over);
  Json ring = full;
  // Here too the cycle must win over the root's forbidden parent, although the root's own entry is
  // the last of the objects in the text.
  ring["objects"]["root"]["parent_id"] = "o000001";
  expect_text_answers_as_tree(support::to_compact_json(ring), ring);
}

}  // namespace
}  // namespace vornakel::validation
