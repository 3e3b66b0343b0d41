/*
 * Runs JSON documents through parse_world_document_json and compares the outcome with an expected
 * error text, or with acceptance where a row gives none. String builders wrap a fragment in a
 * larger document, so that the error that comes back belongs to the fragment. One parameterised
 * test serves three tables of rows. The tests at the end call codec::read_value directly, to check
 * the values that come out and the places where buffered reading differs from direct reading.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/world/world_document.hpp"
#include "protocol/world/world_document_tables.hpp"
#include "support/json.hpp"

namespace vornakel::protocol {
namespace {

// Valid in its own right, so a row that uses it fails for another reason. It goes in as the
// `transform` member of an object and also as the third element of an object in array form.
constexpr const char* kTransform = R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})";
// The tail of the message for an unknown kind. Names and order are part of the comparison, so a
// kind added to that message has to be added here in the same place.
constexpr const char* kKinds =
    "expected one of `group`, `mesh`, `light`, `audio`, `effect`, `collider`, `volume`, `spawn`, `socket`, "
    "`trigger`, `panel`, `character_entity`, `note`";

// A document whose `objects` holds one entry `o`, given as JSON text.
std::string with_object(const std::string& object) {
  // The closing braces end `objects` and the document, so `object` has to be one complete JSON
  // value. It need not be a map: rows pass `null`, a bare string and arrays.
  return R"({"schema_version": "1.0.0", "root_object_id": "o", "objects": {"o": )" + object + "}}";
}

// Leaves `kind` to the row, or out altogether as MissingKind does. `members` must not be empty:
// the comma before it is written regardless, and the text would then end in `, }`, which is not
// JSON.
std::string object_with(const std::string& members) {
  return R"({"id": "o", "transform": )" + std::string(kTransform) + ", " + members + "}";
}

// A minimal document with `members` added at the top level.
std::string document_with(const std::string& members) {
  // An empty `members` must bring no comma, so the document then ends in `"objects": {}}`. The
  // root id names no entry of that empty map, and the gate accepts this.
  return R"({"schema_version": "1.0.0", "root_object_id": "root", "objects": {})" +
         (members.empty() ? std::string() : ", " + members) + "}";
}

struct GateCase {
  // Becomes the last part of the test's name, so it has to be unique within its table and made of
  // letters and digits; GoogleTest refuses a duplicate name or one with spaces or dashes.
  const char* name;
  // Parsed before the gate sees it, so the text must be well-formed JSON even in rows that expect
  // an error.
  std::string document;
  std::optional<std::string> error;  // none: accepted
};

// Has no state of its own; it ties the one test body to the tables instantiated below as Document,
// Object and Transform.
class WorldDocumentGate : public testing::TestWithParam<GateCase> {};

// A document with several faults yields one message, for the faulty key that comes first in byte
// order; a missing field is reported after the keys present have been read. Messages are compared
// word for word.
TEST_P(WorldDocumentGate, ReportsFirstErrorInKeyOrder) {
  const GateCase& c = GetParam();
  const auto result = parse_world_document_json(Json::parse(c.document));
  if (c.error) {
    // Has to stop the test here, because the next line asks for the error, which a successful
    // result does not hold.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *c.error);
  } else {
    EXPECT_TRUE(result.has_value()) << result.error();
  }
}

const std::string kMeshObject = object_with(R"("kind": "mesh")");

// Covers the top level. `initial_scene_id` and `model_lod_sets` take null, while the other
// collections refuse it. Type errors come before missing fields: `{"objects": 5}` complains of the
// 5 although two fields are absent. Among missing fields the declared order counts, not byte
// order: with `schema_version` and `objects` both absent, `schema_version` is named. NullObjects
// swaps the first `{}` in the text, which is the value of `objects`, for `null`. An LOD level in
// array form has exactly two elements, and too few and too many give different messages.
INSTANTIATE_TEST_SUITE_P(
    Document, WorldDocumentGate,
    testing::Values(
        GateCase{"Minimal", document_with(""), std::nullopt},
        GateCase{"NullOptionals", document_with(R"("initial_scene_id": null, "model_lod_sets": null)"), std::nullopt},
        GateCase{"EveryCollection",
                 document_with(R"("scene_presets": {"s": {"title": "x", "environment": {"a": 1}}}, "automations": {},
                                  "lua_scripts": {}, "character_templates": {}, "handouts": {}, "cutins": {},
                                  "asset_refs": {"k": [1, null]}, "feature_declarations": ["scene.activate"],
                                  "model_lod_sets": {"m": []}, "unknown_top": {"deep": [1]})"),
                 std::nullopt},
        GateCase{"Array", "[]", "invalid type: sequence, expected struct WorldDocument"},
        GateCase{"Null", "null", "invalid type: null, expected struct WorldDocument"},
        GateCase{"Text", R"("doc")", "invalid type: string \"doc\", expected struct WorldDocument"},
        GateCase{"MissingObjects", R"({"schema_version": "1.0.0", "root_object_id": "r"})", "missing field `objects`"},
        GateCase{"MissingFirstDeclared", R"({"root_object_id": "r"})", "missing field `schema_version`"},
        GateCase{"TypeErrorBeforeMissing", R"({"objects": 5})", "invalid type: integer `5`, expected a map"},
        GateCase{"SchemaVersionNumber", R"({"schema_version": 1, "root_object_id": "r", "objects": {}})",
                 "invalid type: integer `1`, expected a string"},
        GateCase{"RootIdFloat", R"({"schema_version": "1.0.0", "root_object_id": -2.5, "objects": {}})",
                 "invalid type: floating point `-2.5`, expected a string"},
        GateCase{"ValuesNotCompared", R"({"schema_version": "9", "root_object_id": "nowhere", "objects": {}})",
                 std::nullopt},
        GateCase{"NullObjects", document_with("").replace(document_with("").find("{}"), 2, "null"),
                 "invalid type: null, expected a map"},
        GateCase{"NullScenePresets", document_with(R"("scene_presets": null)"), "invalid type: null, expected a map"},
        GateCase{"NullAutomations", document_with(R"("automations": null)"), "invalid type: null, expected a map"},
        GateCase{"NullLuaScripts", document_with(R"("lua_scripts": null)"), "invalid type: null, expected a map"},
        GateCase{"NullCharacterTemplates", document_with(R"("character_templates": null)"),
                 "invalid type: null, expected a map"},
        GateCase{"NullHandouts", document_with(R"("handouts": null)"), "invalid type: null, expected a map"},
        GateCase{"NullCutins", document_with(R"("cutins": null)"), "invalid type: null, expected a map"},
        GateCase{"NullAssetRefs", document_with(R"("asset_refs": null)"), "invalid type: null, expected a map"},
        GateCase{"NullFeatures", document_with(R"("feature_declarations": null)"),
                 "invalid type: null, expected a sequence"},
        GateCase{"FeatureNotText", document_with(R"("feature_declarations": ["a", true])"),
                 "invalid type: boolean `true`, expected a string"},
        GateCase{"CollectionEntryArray", document_with(R"("handouts": {"h": []})"),
                 "invalid type: sequence, expected struct AuthoringResource"},
        GateCase{"CharacterTemplateNumber", document_with(R"("character_templates": {"c": 1})"),
                 "invalid type: integer `1`, expected struct CharacterInput"},
        GateCase{"LodSetsNotMap", document_with(R"("model_lod_sets": 5)"), "invalid type: integer `5`, expected a map"},
        GateCase{"LodSetNotList", document_with(R"("model_lod_sets": {"m": {}})"), "invalid type: map, expected a sequence"},
        GateCase{"LodLevelNumber", document_with(R"("model_lod_sets": {"m": [5]})"),
                 "invalid type: integer `5`, expected struct ModelLodLevel"},
        GateCase{"LodLevelShort", document_with(R"("model_lod_sets": {"m": [["a"]]})"),
                 "invalid length 1, expected struct ModelLodLevel with 2 elements"},
        GateCase{"LodLevelLong", document_with(R"("model_lod_sets": {"m": [["a", 0.2, 1]]})"),
                 "invalid length 3, expected fewer elements in array"},
        GateCase{"LodLevelMissing", document_with(R"("model_lod_sets": {"m": [{"asset_id": "a", "x": 1}]})"),
                 "missing field `switch_below_screen_height`"},
        GateCase{"LodLevelBothForms",
                 document_with(R"("model_lod_sets": {"m": [{"asset_id": "a", "switch_below_screen_height": 0.2}, ["b", 1]]})"),
                 std::nullopt},
        GateCase{"LodHeightText", document_with(R"("model_lod_sets": {"m": [["a", "0.2"]]})"),
                 "invalid type: string \"0.2\", expected f64"},
        // automations < objects < scene_presets: the first key in byte order decides.
        GateCase{"FirstErrorByKey",
                 R"({"schema_version": "1.0.0", "root_object_id": "r", "scene_presets": null,
                     "objects": {"o": 5}, "automations": {"a": [1]}})",
                 "invalid type: sequence, expected struct AuthoringResource"},
        GateCase{"SecondErrorByKey",
                 R"({"schema_version": "1.0.0", "root_object_id": "r", "scene_presets": null, "objects": {"o": 5}})",
                 "invalid type: integer `5`, expected struct DocumentObject"}),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Covers one entry of `objects`. Its array form lists `id`, `kind`, `transform`, `name`,
// `parent_id`, `order`, `scene_id`, `components`. Three elements suffice because the last five are
// optional; two lack the transform and nine are too many. In ArrayOrderText the sixth element,
// "3", lands on `order` and so must be a number. A kind is a string or a map with one key and a
// null value. ObjectFirstErrorByKey has three faults, and `components` wins over `kind` and
// `order`.
INSTANTIATE_TEST_SUITE_P(
    Object, WorldDocumentGate,
    testing::Values(
        GateCase{"OnlyRequired", with_object(kMeshObject), std::nullopt},
        GateCase{"AllOptionalsNull",
                 with_object(object_with(R"("kind": "note", "name": null, "parent_id": null, "order": null,
                                            "scene_id": null, "components": null, "dropped": [1])")),
                 std::nullopt},
        GateCase{"GivenAsText", with_object(R"("mesh")"), "invalid type: string \"mesh\", expected struct DocumentObject"},
        GateCase{"GivenAsNull", with_object("null"), "invalid type: null, expected struct DocumentObject"},
        GateCase{"ArrayOfThree", with_object(std::string(R"(["o", "mesh", )") + kTransform + "]"), std::nullopt},
        GateCase{"ArrayOfEight",
                 with_object(std::string(R"(["o", "mesh", )") + kTransform + R"(, "n", null, 2, "s", {}])"),
                 std::nullopt},
        GateCase{"ArrayOfTwo", with_object(R"(["o", "mesh"])"),
                 "invalid length 2, expected struct DocumentObject with 8 elements"},
        GateCase{"ArrayOfNine",
                 with_object(std::string(R"(["o", "mesh", )") + kTransform + R"(, null, null, null, null, null, 1])"),
                 "invalid length 9, expected fewer elements in array"},
        GateCase{"ArrayOrderText", with_object(std::string(R"(["o", "mesh", )") + kTransform + R"(, null, null, "3"])"),
                 "invalid type: string \"3\", expected f64"},
        GateCase{"MissingId", with_object(R"({"kind": "mesh", "transform": [[0, 0, 0], [0, 0, 0, 1], [1, 1, 1]]})"),
                 "missing field `id`"},
        GateCase{"MissingKind", with_object(object_with(R"("name": "n")")), "missing field `kind`"},
        GateCase{"MissingTransform", with_object(R"({"id": "o", "kind": "mesh"})"), "missing field `transform`"},
        GateCase{"KindCapitalised", with_object(object_with(R"("kind": "Mesh")")),
                 std::string("unknown variant `Mesh`, ") + kKinds},
        GateCase{"KindMapNull", with_object(object_with(R"("kind": {"mesh": null})")), std::nullopt},
        GateCase{"KindMapValue", with_object(object_with(R"("kind": {"mesh": 1})")),
                 "invalid type: integer `1`, expected unit"},
        GateCase{"KindMapEmptyObject", with_object(object_with(R"("kind": {"mesh": {}})")),
                 "invalid type: map, expected unit"},
        GateCase{"KindMapUnknownName", with_object(object_with(R"("kind": {"Spawn": null})")),
                 std::string("unknown variant `Spawn`, ") + kKinds},
        GateCase{"KindMapNoKey", with_object(object_with(R"("kind": {})")),
                 "invalid value: map, expected map with a single key"},
        GateCase{"KindMapTwoKeys", with_object(object_with(R"("kind": {"mesh": null, "note": null})")),
                 "invalid value: map, expected map with a single key"},
        GateCase{"KindNumber", with_object(object_with(R"("kind": 1)")),
                 "invalid type: integer `1`, expected string or map"},
        GateCase{"OrderText", with_object(object_with(R"("kind": "mesh", "order": "3")")),
                 "invalid type: string \"3\", expected f64"},
        GateCase{"NameNumber", with_object(object_with(R"("kind": "mesh", "name": 7)")),
                 "invalid type: integer `7`, expected a string"},
        GateCase{"ComponentsArray", with_object(object_with(R"("kind": "mesh", "components": [])")),
                 "invalid type: sequence, expected a map"},
        GateCase{"IdNumber", with_object(R"({"id": 5, "kind": "mesh", "transform": [[0, 0, 0], [0, 0, 0, 1], [1, 1, 1]]})"),
                 "invalid type: integer `5`, expected a string"},
        GateCase{"ParentIdNumber", with_object(object_with(R"("kind": "mesh", "parent_id": 3)")),
                 "invalid type: integer `3`, expected a string"},
        GateCase{"SceneIdBoolean", with_object(object_with(R"("kind": "mesh", "scene_id": true)")),
                 "invalid type: boolean `true`, expected a string"},
        // Keys are read in byte order: `components` before `kind`.
        GateCase{"ObjectFirstErrorByKey", with_object(object_with(R"("kind": 1, "components": 2, "order": "x")")),
                 "invalid type: integer `2`, expected a map"}),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Fixes a valid `id` and `kind`, so that the transform is the one part of the entry that can fail.
// It takes any JSON value, as NotRecord passes a bare `5`.
std::string with_transform(const std::string& transform) {
  return with_object(R"({"id": "o", "kind": "mesh", "transform": )" + transform + "}");
}

// Covers shape, not meaning: a rotation of four zeros and a scale of 0 or -1 pass, since the gate
// neither normalises nor clamps. A short list is told the length it needs, so `[0, 0, 1]` as
// rotation gives `invalid length 3, expected an array of length 4`; a long one gets `expected
// fewer elements in array`. A null among the numbers is refused, so a transform written with null
// for a non-finite number does not pass the gate again.
INSTANTIATE_TEST_SUITE_P(
    Transform, WorldDocumentGate,
    testing::Values(
        GateCase{"ArrayForm", with_transform("[[1, 2, 3], [0, 0, 0, 1], [1, 1, 1]]"), std::nullopt},
        GateCase{"ZeroScaleAccepted", with_transform(R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 0], "scale": [0, -1, 0]})"),
                 std::nullopt},
        GateCase{"NotRecord", with_transform("5"), "invalid type: integer `5`, expected struct Transform"},
        GateCase{"MissingScale", with_transform(R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 1]})"),
                 "missing field `scale`"},
        GateCase{"ArrayOfTwo", with_transform("[[0, 0, 0], [0, 0, 0, 1]]"),
                 "invalid length 2, expected struct Transform with 3 elements"},
        GateCase{"ArrayOfFour", with_transform("[[0, 0, 0], [0, 0, 0, 1], [1, 1, 1], 1]"),
                 "invalid length 4, expected fewer elements in array"},
        GateCase{"RotationOfThree", with_transform(R"({"position": [0, 0, 0], "rotation": [0, 0, 1], "scale": [1, 1, 1]})"),
                 "invalid length 3, expected an array of length 4"},
        GateCase{"PositionOfFour", with_transform(R"({"position": [0, 0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})"),
                 "invalid length 4, expected fewer elements in array"},
        GateCase{"ScaleNotList", with_transform(R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": 1})"),
                 "invalid type: integer `1`, expected an array of length 3"},
        GateCase{"FloatsAndUnknownKey",
                 with_transform(R"({"position": [0.5, -1, 2e3], "rotation": [0, 0, 0.6, 0.8], "scale": [1, 1, 1], "skew": "x"})"),
                 std::nullopt},
        GateCase{"ScaleOfFour", with_transform(R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1, 1]})"),
                 "invalid length 4, expected fewer elements in array"},
        GateCase{"RotationTextElement", with_transform(R"({"position": [0, 0, 0], "rotation": [0, 0, 0, "1"], "scale": [1, 1, 1]})"),
                 "invalid type: string \"1\", expected f64"},
        GateCase{"PositionNullElement", with_transform(R"({"position": [0, null, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})"),
                 "invalid type: null, expected f64"}),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Object and array forms of objects, a kind with a null payload, unknown keys of an object and
// of the document itself: the gate takes them all.
TEST(WorldDocumentReader, TakesOtherFormsAndKeys) {
  // `a` is a map whose transform is a list, while `b` is a list throughout and stops after the
  // three required fields. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit
  // integer; under an unknown key it must not make the reading fail.
  const Json document = Json::parse(R"({"schema_version": "1.0.0", "root_object_id": "root",
      "objects": {"a": {"id": "a", "kind": {"spawn": null}, "transform": [[1, 2, 3], [0, 0, 0, 1], [1, 1, 1]],
                        "order": 3, "components": {}, "dropped": true},
                  "b": ["b", "light", [[0, 0, 0], [0, 0, 0, 1], [2, 2, 2]]]},
      "zz_top": {"n": 18446744073709551615, "m": -3, "f": 2.0}})");
  const auto read = parse_world_document_json(document);
  EXPECT_TRUE(read.has_value()) << read.error();
}

TEST(WorldDocumentReader, ReadsLodSetsAndObjectKinds) {
  const auto lod = codec::read_value<ModelLodLevel>(Json::parse(R"({"switch_below_screen_height": 1, "asset_id": "m"})"),
                                                   codec::TreeMode::direct);
  ASSERT_TRUE(lod.has_value()) << lod.error().message;
  EXPECT_EQ(lod->asset_id, "m");
  EXPECT_EQ(lod->switch_below_screen_height, 1.0);
  // Counts on the kinds being numbered from 0 without gaps and on `note` being the last. A kind
  // added after `note` would not be reached, and the loop would still pass.
  for (int i = 0; i <= static_cast<int>(ObjectKind::note); ++i) {
    const auto kind = static_cast<ObjectKind>(i);
    // Goes from enumerator to name and back, so a name the reader does not know, or one shared by
    // two kinds, shows up as a failed read or a different kind.
    const auto read = codec::read_value<ObjectKind>(Json(std::string(codec::name_of(kind))), codec::TreeMode::direct);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, kind);
  }
}

// Edit payloads read kinds and LOD levels as buffered content, where a few rules differ.
TEST(WorldDocumentReader, BufferedKindsAndLevels) {
  struct Case {
    const char* input;
    std::optional<std::string> error;
  };
  // The first row is the difference from direct reading, where `{"mesh": {}}` fails with `invalid
  // type: map, expected unit`. An empty list is still refused, so the leniency covers an empty map
  // and not every empty value.
  for (const Case& c : {Case{R"({"mesh": {}})", std::nullopt}, Case{R"({"mesh": null})", std::nullopt},
                        Case{R"({"mesh": []})", "invalid type: sequence, expected unit"},
                        Case{"1", "invalid type: integer `1`, expected string or map"},
                        Case{R"("Mesh")", std::string("unknown variant `Mesh`, ") + kKinds}}) {
    SCOPED_TRACE(c.input);
    const auto read = codec::read_value<ObjectKind>(Json::parse(c.input), codec::TreeMode::buffered);
    if (c.error) {
      // Leaves the whole test, not just this turn of the loop, so later rows and the LOD check are
      // then not run.
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, *c.error);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      // The expected kind is fixed, so a row that is to be accepted has to spell `mesh`.
      EXPECT_EQ(*read, ObjectKind::mesh);
    }
  }
  // The same level as in the LodLevelLong row, whose message ends in `expected fewer elements in
  // array`. Buffered reading names the wanted length of 2 instead.
  const auto long_level = codec::read_value<ModelLodLevel>(Json::parse(R"(["a", 0.2, 1])"), codec::TreeMode::buffered);
  ASSERT_FALSE(long_level.has_value());
  EXPECT_EQ(long_level.error().message, "invalid length 3, expected 2 elements in sequence");
}

}  // namespace
}  // namespace vornakel::protocol
