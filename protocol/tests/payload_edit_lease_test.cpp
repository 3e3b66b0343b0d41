// Object target and transform payloads, edit operation payloads with the collection entry they
// carry, and the lease and edit batch payloads.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/lease_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// The components are whole numbers here and come back as 1.0 and 2.0 in the written text, so rows
// that use both strings also check that integers are taken as floating point. The text is spliced
// into larger JSON with plain +, so it has to stay one complete object.
const std::string transform = R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":[2,2,2]})";
// Same values as the string above, with keys in alphabetical order like the other written texts.
// It has no leading = because it is nested inside larger expected texts, and the mark goes on
// where the whole text is put together. A number changed in one string must change in the other.
const std::string transform_written =
    R"({"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[2.0,2.0,2.0]})";

// A row gives a reader one JSON text and the outcome. Text starting with = is the record as
// written back, so a passing row checks reading and writing together; other text is the error
// message. Strings after the outcome cover ways of reading that answer differently. The repeated
// force_release shows this: a parsed tree holds just the last value, true, while reading the text
// directly reports a duplicate field.
TEST(PayloadObject, TargetAndTransformInBothFormsAndTheirRefusals) {
  // force_release may be absent or null and is then left out when written. A short array is
  // accepted as long as just optional members are cut off: one element passes, none fails. A third
  // element is refused even when it is null.
  const auto target = reader<ObjectTarget>();
  // Two required members come first, then five optional ones. The seven-element row shows that
  // false, 0 and an empty easing survive writing, since just null and absent members are dropped.
  // A bad duration_ms or scope is reported although the required members are absent too, because
  // values are judged as they are met and missing fields afterwards.
  const auto move = reader<ObjectTransform>();
  // None of the three members is optional, so a null scale is a type error and not an absence. The
  // unknown parent_id is skipped and doesn't come back when written.
  const auto transform_record = reader<Transform>();
  // Shared by the object row and the two-element array row, which ties both forms to one identical
  // written text.
  const std::string move_min = R"(={"target_object_id":"o","transform":)" + transform_written + "}";
  // The numbers given to too_long are the length sent and the record's element count, 3 against 2
  // for ObjectTarget. A member added to a record changes these numbers, the arrays beside them and
  // the counts inside the invalid length messages.
  payload_cases::run({
      {target, R"({"target_object_id":"o"})", R"(={"target_object_id":"o"})"},
      {target, R"(["o"])", R"(={"target_object_id":"o"})"},
      {target, R"(["o",true])", R"(={"force_release":true,"target_object_id":"o"})"},
      {target, R"({"target_object_id":"o","force_release":null,"x":{}})", R"(={"target_object_id":"o"})"},
      {target, R"([])", "invalid length 0, expected struct ObjectTarget with 2 elements"},
      too_long(target, R"(["o",null,null])", 3, 2),
      {target, R"({"force_release":null,"force_release":true,"target_object_id":"o"})",
       R"(={"force_release":true,"target_object_id":"o"})", "", "duplicate field `force_release`"},

      {move, R"({"target_object_id":"o","transform":)" + transform + "}", move_min},
      {move, R"(["o",)" + transform + "]", move_min},
      {move, R"(["o",)" + transform + R"(,false,0,"",null,"s"])",
       R"(={"duration_ms":0,"easing":"","force_release":false,"scene_id":"s","target_object_id":"o","transform":)" +
           transform_written + "}"},
      {move, R"({"target_object_id":"o","transform":)" + transform + R"(,"scope":"scene"})",
       R"(={"scope":"scene","target_object_id":"o","transform":)" + transform_written + "}"},
      {move, R"(["o"])", "invalid length 1, expected struct ObjectTransform with 7 elements"},
      {move, R"({"target_object_id":"o"})", "missing field `transform`"},
      {move, R"({})", "missing field `target_object_id`"},
      {move, R"({"duration_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {move, R"({"scope":"global"})", "unknown variant `global`, expected `session` or `scene`"},

      {transform_record, R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":[2,2,2],"parent_id":"p"})",
       "=" + transform_written},
      {transform_record, R"([[1,2,3],[0,0,0,1],[2,2,2]])", "=" + transform_written},
      {transform_record, R"([[1,2,3],[0,0,0,1]])", "invalid length 2, expected struct Transform with 3 elements"},
      {transform_record, R"({"position":[1,2,3],"rotation":[0,0,0,1]})", "missing field `scale`"},
      {transform_record, R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":null})",
       "invalid type: null, expected an array of length 3"},
  });
}

// Missing data is reported by form. An object names the absent member, while a short array gives
// its own length and the record's full element count. ObjectComponent shows it: two elements give
// "invalid length 2" against 4, although three would be enough because force_release is optional.
TEST(PayloadEdit, EveryRecordInBothFormsAndItsRefusals) {
  const auto initial = reader<DocumentInitialScene>();
  // levels is required and may be empty but not null. Its entries may mix object and array form in
  // one list, and a failure inside an entry becomes the failure of the whole record. A switch
  // height of 1 is written as 1.0, while the string "0.2" is not converted.
  const auto lod = reader<DocumentModelLod>();
  // In [["light"]] the outer array is the ObjectCreate and the inner one its object, read by
  // position with kind first. A kind may also be a map with one key and a null value, so
  // {"note":null} is written as "note". Errors of the inner object come through unchanged.
  const auto create = reader<ObjectCreate>();
  // kind is the one required member of eight. By position, order is the fifth, so three nulls
  // stand between the kind and the 1 that is written as 1.0.
  const auto input = reader<InputObject>();
  // value is required, yet null counts as a value: it is kept and written as null, and just
  // leaving the key out is refused. Its content is free JSON, so 1 and -2 stay integers here
  // instead of turning into floating point.
  const auto component = reader<ObjectComponent>();
  // An empty name passes at this level, so the reader checks the type of the name and not its
  // content.
  const auto rename = reader<ObjectRename>();
  // parent_id must be a string, and null is refused instead of meaning no parent. Compare scene_id
  // in ObjectScene, where null is allowed.
  const auto parent = reader<ObjectParent>();
  // A null scene_id and an absent one give the same written record, so the difference is gone once
  // the payload is written.
  const auto scene = reader<ObjectScene>();
  // The record itself may be an array but its entity may not, because an entity can hold keys of
  // its own choosing and these have no position. An empty entity is accepted. The collection must
  // be one of six names, and scenes is not among them.
  const auto upsert = reader<CollectionUpsert>();
  const auto remove = reader<CollectionDelete>();
  // No member is required, so {} and [] both pass. The array order is value, scene, handout,
  // automation, script, cutin, character, which differs from the alphabetical order of the written
  // text. A null value counts as absent here, unlike in ObjectComponent.
  const auto legacy = reader<LegacyEdit>();
  // Known keys are typed and unknown ones pass through. An order of 2 becomes 2.0, an action given
  // as an array is written as an object, and a known key with null is dropped, while a null inside
  // an unknown key stays. A repeated unknown key keeps its last value even in text, where a
  // repeated title is refused.
  const auto resource = reader<AuthoringResource>();
  payload_cases::run({
      {initial, R"(["s"])", R"(={"scene_id":"s"})"},
      {initial, R"({})", "missing field `scene_id`"},
      {initial, R"([])", "invalid length 0, expected struct DocumentInitialScene with 1 element"},

      {lod, R"({"base_asset_id":"m","levels":[]})", R"(={"base_asset_id":"m","levels":[]})"},
      {lod, R"(["m",[{"asset_id":"m2","switch_below_screen_height":0.2},["m3",1]]])",
       R"(={"base_asset_id":"m","levels":[{"asset_id":"m2","switch_below_screen_height":0.2},{"asset_id":"m3","switch_below_screen_height":1.0}]})"},
      {lod, R"({"base_asset_id":"m","levels":null})", "invalid type: null, expected a sequence"},
      {lod, R"({"base_asset_id":"m","levels":[{"asset_id":"m2","switch_below_screen_height":"0.2"}]})",
       R"(invalid type: string "0.2", expected f64)"},
      {lod, R"({"base_asset_id":"m","levels":[{"switch_below_screen_height":1}]})",
       "missing field `asset_id`"},
      {lod, R"({"base_asset_id":"m","levels":[["m2"]]})",
       "invalid length 1, expected struct ModelLodLevel with 2 elements"},
      {lod, R"(["m"])", "invalid length 1, expected struct DocumentModelLod with 2 elements"},

      {create, R"({"object":{"kind":"mesh"}})", R"(={"object":{"kind":"mesh"}})"},
      {create, R"([["light"]])", R"(={"object":{"kind":"light"}})"},
      {create, R"({"object":{"kind":{"note":null},"id":"n","name":"メモ","parent_id":"root","order":-2.5,"scene_id":"s","transform":)" +
                   transform + R"(,"components":{"note":{"text":"x"}}}})",
       R"(={"object":{"components":{"note":{"text":"x"}},"id":"n","kind":"note","name":"メモ","order":-2.5,"parent_id":"root","scene_id":"s","transform":)" +
           transform_written + "}}"},
      {create, R"({"object":{"name":"x"}})", "missing field `kind`"},
      {create, R"({"object":[]})", "invalid length 0, expected struct InputObject with 8 elements"},
      {create, R"({})", "missing field `object`"},
      {create, R"([])", "invalid length 0, expected struct ObjectCreate with 1 element"},
      {input, R"(["character_entity",null,null,null,1])", R"(={"kind":"character_entity","order":1.0})"},
      {input, R"({"kind":"box"})",
       "unknown variant `box`, expected one of `group`, `mesh`, `light`, `audio`, `effect`, `collider`, `volume`, `spawn`, `socket`, `trigger`, `panel`, `character_entity`, `note`"},
      too_long(input, R"(["mesh",null,null,null,null,null,null,null,null])", 9, 8),

      {component, R"({"target_object_id":"o","component":"light","value":null})",
       R"(={"component":"light","target_object_id":"o","value":null})"},
      {component, R"(["o","c",{"a":[1,-2,3.5]},true])",
       R"(={"component":"c","force_release":true,"target_object_id":"o","value":{"a":[1,-2,3.5]}})"},
      {component, R"({"target_object_id":"o","component":"c"})", "missing field `value`"},
      {component, R"({"value":1})", "missing field `target_object_id`"},
      {component, R"(["o","c"])", "invalid length 2, expected struct ObjectComponent with 4 elements"},

      {rename, R"(["o",""])", R"(={"name":"","target_object_id":"o"})"},
      {rename, R"({"target_object_id":"o","name":"n","force_release":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {rename, R"({"target_object_id":"o"})", "missing field `name`"},

      {parent, R"(["o","p"])", R"(={"parent_id":"p","target_object_id":"o"})"},
      {parent, R"(["o","p",1.5,false])", R"(={"force_release":false,"order":1.5,"parent_id":"p","target_object_id":"o"})"},
      {parent, R"({"target_object_id":"o"})", "missing field `parent_id`"},
      {parent, R"({"target_object_id":"o","parent_id":null})", "invalid type: null, expected a string"},
      {parent, R"(["o"])", "invalid length 1, expected struct ObjectParent with 4 elements"},

      {scene, R"({"target_object_id":"o","scene_id":null})", R"(={"target_object_id":"o"})"},
      {scene, R"(["o"])", R"(={"target_object_id":"o"})"},
      {scene, R"(["o","s",true])", R"(={"force_release":true,"scene_id":"s","target_object_id":"o"})"},
      {scene, R"([])", "invalid length 0, expected struct ObjectScene with 3 elements"},

      {upsert, R"({"collection":"cutins","entity":{}})", R"(={"collection":"cutins","entity":{}})"},
      {upsert, R"(["automations",{"id":"a","actions":[{"type":"effect.stop","id":"e"}],"trigger":{"kind":"manual"}}])",
       R"(={"collection":"automations","entity":{"actions":[{"id":"e","type":"effect.stop"}],"id":"a","trigger":{"kind":"manual"}}})"},
      {upsert, R"({"collection":"cutins","entity":[]})", "invalid type: sequence, expected struct AuthoringResource"},
      {upsert, R"({"collection":"scenes","entity":{}})",
       "unknown variant `scenes`, expected one of `scene_presets`, `handouts`, `automations`, `lua_scripts`, `cutins`, `character_templates`"},
      {upsert, R"({"entity":{}})", "missing field `collection`"},
      {upsert, R"(["cutins"])", "invalid length 1, expected struct CollectionUpsert with 2 elements"},

      {remove, R"(["handouts","h"])", R"(={"collection":"handouts","id":"h"})"},
      {remove, R"({"collection":"handouts"})", "missing field `id`"},
      // JSON text read straight names no kind for a null name.
      {remove, R"({"collection":null,"id":"h"})", "invalid type: null, expected string or map", "",
       "expected value"},

      {legacy, R"({})", "={}"},
      {legacy, R"([])", "={}"},
      {legacy, R"({"value":null,"handout_id":"h"})", R"(={"handout_id":"h"})"},
      {legacy, R"([{"id":"s","title":"t"},"s","h","a","l","c","ch"])",
       R"(={"automation_id":"a","character_id":"ch","cutin_id":"c","handout_id":"h","scene_id":"s","script_id":"l","value":{"id":"s","title":"t"}})"},
      too_long(legacy, R"([null,null,null,null,null,null,null,null])", 8, 7),

      // Unknown keys are kept as they are; a repeated one keeps its last value.
      {resource, R"({"id":"r","name":"n","zeta":[1,{"b":null}],"alpha":-1})",
       R"(={"alpha":-1,"id":"r","name":"n","zeta":[1,{"b":null}]})"},
      {resource, R"({"k":1,"k":2})", R"(={"k":2})"},
      {resource,
       R"({"id":"s","title":"t","name":"n","audience":{"scope":"gm"},"actions":[["timeline.stop","tl"]],"enter_actions":[{"type":"presentation.show","title":"Hi"}],"source":"return 1","body":"b","order":2})",
       R"(={"actions":[{"id":"tl","type":"timeline.stop"}],"audience":{"scope":"gm"},"body":"b","enter_actions":[{"title":"Hi","type":"presentation.show"}],"id":"s","name":"n","order":2.0,"source":"return 1","title":"t"})"},
      {resource, R"({"audience":null,"order":null})", "={}"},
      {resource, R"({"order":"2"})", R"(invalid type: string "2", expected f64)"},
      {resource, R"({"actions":{}})", "invalid type: map, expected a sequence"},
      {resource, R"({"title":"a","title":"b"})", R"(={"title":"b"})", "", "duplicate field `title`"},
      {resource, R"({"enter_actions":[{"type":"presentation.hide"}]})",
       "unknown variant `presentation.hide`, expected `presentation.show`"},
      {resource, R"([])", "invalid type: sequence, expected struct AuthoringResource"},
  });
}

// A value kept as sent with its record: on every road the record reader holds the record it
// read alone, and writes no value of its own (the rules that judge the record keep the value as
// sent). Written, the member is the type's form, from that record or, without one, from the value;
// compared, a record stands for the value it was read from.
TEST(PayloadEdit, AValueKeptWithItsRecordIsHeldAsTheTypeWritesIt) {
  // This differs from the typed form in two ways: order is an integer, and note is not a member of
  // the object. Output that merely copied this value would therefore not match the expected text.
  const Json sent = Json::parse(R"({"object":{"kind":"group","order":2,"note":{"x":[1,2]},"parent_id":"p"}})");
  // What the type keeps of the value above: note is gone, order is 2.0, and kind and parent_id are
  // unchanged.
  const std::string held = R"({"kind":"group","order":2.0,"parent_id":"p"})";
  const std::string written = R"({"object":)" + held + "}";
  // This one is given a value and no record, the opposite of what the readers produce. It serves
  // as the other side of the comparisons in the loop and is written by itself at the end.
  ObjectCreate kept;
  kept.object.value = sent["object"];
  std::vector<codec::ReadResult<ObjectCreate>> reads;
  // The same tree is read in both modes and then once more from its text, which makes three
  // results that must behave alike.
  for (const auto mode : {codec::TreeMode::direct, codec::TreeMode::buffered})
    reads.push_back(codec::read_value<ObjectCreate>(sent, mode));
  reads.push_back(codec::read_text<ObjectCreate>(sent.dump()));
  // The reference must not be const, since the body sets the value and later resets the record of
  // each result.
  for (auto& read : reads) {
    // ASSERT leaves the test at once, which matters because the lines below dereference the
    // result. The checks after the loop are then not reached either.
    ASSERT_TRUE(read) << read.error().to_string();
    // The reader leaves the value null, so up to the assignment further down the record is the
    // sole source for writing and comparing.
    EXPECT_TRUE(read->object.value.is_null()) << read->object.value.dump();
    ASSERT_TRUE(read->object.record.has_value());
    EXPECT_EQ(read->object.record->order, 2.0);
    EXPECT_EQ(read->object.record->parent_id, "p");
    // With a null value this text can come just from the record.
    EXPECT_EQ(codec::write_value(*read).dump(), written);
    // The two sides hold different members: a record here, and in kept the sent value with its
    // note and integer order. They must still be equal, so the comparison can't be made member by
    // member.
    EXPECT_TRUE(read->object == kept.object);
    // An object with neither record nor value must not equal one with a record. This would catch a
    // comparison that lets any missing record match.
    EXPECT_FALSE(read->object == ObjectCreate{}.object);
    // Changing a copy leaves the result itself at parent_id "p", which the writes further down
    // still expect.
    ObjectCreate other = *read;
    other.object.record->parent_id = "q";
    // Both sides now have a record, and one differing member, "q" against "p", is enough to make
    // them unequal.
    EXPECT_FALSE(read->object == other.object);
    // The rules keep the value as sent beside the record.
    read->object.value = sent["object"];
    // With record and value both present, the output still has no note and has order 2.0, so the
    // raw value does not show through.
    EXPECT_EQ(codec::write_value(*read).dump(), written);
    // From here just the sent value is left, and the same text has to be derived from it by
    // dropping note and turning 2 into 2.0. This step must stay last in the loop, as the earlier
    // checks dereference the record.
    read->object.record.reset();
    EXPECT_EQ(codec::write_value(*read).dump(), written);
  }
  // A value held without a record (as the rules keep one) is written as the type reads it.
  EXPECT_FALSE(kept.object.record.has_value());
  EXPECT_EQ(codec::write_value(kept).dump(), written);
  // With neither record nor value the key is left out rather than written as null. Reading {} back
  // is refused for its missing object, so a default ObjectCreate does not survive a round trip.
  EXPECT_EQ(codec::write_value(ObjectCreate{}).dump(), "{}");
  // The kind is judged while reading, so a value the type can't read makes the read fail and is
  // not stored for later.
  EXPECT_FALSE(codec::read_value<ObjectCreate>(Json::parse(R"({"object":{"kind":"box!"}})")));
}

// A batch nests whole operations and an acquire nests resource references, so several rows check
// that an inner failure comes out as the error of the outer payload, with no added path or index.
TEST(PayloadLease, EveryRecordInBothFormsAndItsRefusals) {
  // [[]] is a batch with an empty operation list, while [] is a batch with its list missing. In an
  // operation given as an array the type comes first and its members follow. Positions count from
  // 0 through the 24 names listed in the error: 8 is object.delete, 23 the last, and 24 out of
  // range. A name inserted before object.delete would shift the 8.
  const auto batch = reader<EditBatch>();
  // All four members are optional. An empty object_ids is written as [], while a null one is
  // dropped, so the two stay distinct for whoever receives the record. resource_ids may mix object
  // and array entries.
  const auto acquire = reader<LeaseAcquire>();
  // Both members are required and generation is an unsigned 64-bit integer. 0 is a valid
  // generation, while "2" and 2.5 are refused without conversion or rounding.
  const auto token = reader<LeaseToken>();
  // Both members are required, and the collection is looked up by name, so a null collection fails
  // on its type and an absent one as a missing field.
  const auto resource = reader<LeaseResource>();
  payload_cases::run({
      {batch, R"({"operations":[]})", R"(={"operations":[]})"},
      {batch, R"([[]])", R"(={"operations":[]})"},
      {batch,
       R"([[{"type":"object.rename","target_object_id":"o","name":"n"},["object.delete","o2",true],{"type":"scene.delete","handout_id":"h"}],"lease",4])",
       R"(={"lease_generation":4,"lease_token":"lease","operations":[{"name":"n","target_object_id":"o","type":"object.rename"},{"force_release":true,"target_object_id":"o2","type":"object.delete"},{"handout_id":"h","type":"scene.delete"}]})"},
      {batch, R"({"lease_token":"t","lease_generation":1})", "missing field `operations`"},
      {batch, R"({"operations":null})", "invalid type: null, expected a sequence"},
      {batch, R"([])", "invalid length 0, expected struct EditBatch with 3 elements"},
      // The second operation's failure is the batch's.
      {batch, R"({"operations":[{"type":"object.delete","target_object_id":"o"},{"type":"object.remove"}]})",
       "unknown variant `object.remove`, expected one of `document.set_initial_scene`, "
       "`document.set_model_lod`, `object.create`, `object.set_transform`, `object.set_component`, "
       "`object.rename`, `object.reparent`, `object.set_scene`, `object.delete`, `object.duplicate`, "
       "`collection.upsert`, `collection.delete`, `scene.upsert`, `scene.delete`, `handout.upsert`, "
       "`handout.delete`, `automation.upsert`, `automation.delete`, `lua.upsert`, `lua.delete`, "
       "`cutin.upsert`, `cutin.delete`, `character_template.upsert`, `character_template.delete`"},
      // Buffered content names an operation by its position too; whether a tree read directly
      // does is the edit operation reader's rule.
      {batch, R"({"operations":[[24]]})", "invalid value: integer `24`, expected variant index 0 <= i < 24",
       "*", "*"},
      {batch, R"({"operations":[[8,"o"]]})", R"(={"operations":[{"target_object_id":"o","type":"object.delete"}]})",
       "*", "*"},
      {batch, R"({"operations":[5]})", "invalid type: integer `5`, expected internally tagged enum EditOperation"},
      {batch, R"({"lease_generation":-1,"operations":[]})", "invalid value: integer `-1`, expected u64"},

      {acquire, R"({})", "={}"},
      {acquire, R"([])", "={}"},
      {acquire, R"([null,["o"]])", R"(={"object_ids":["o"]})"},
      {acquire, R"({"mode":"grab","object_ids":[],"resource_ids":[{"collection":"handouts","id":"h"},["lua_scripts","l"]],"connection_id":"c"})",
       R"(={"connection_id":"c","mode":"grab","object_ids":[],"resource_ids":[{"collection":"handouts","id":"h"},{"collection":"lua_scripts","id":"l"}]})"},
      {acquire, R"({"mode":null,"object_ids":null})", "={}"},
      {acquire, R"({"mode":"read"})", "unknown variant `read`, expected `edit` or `grab`"},
      {acquire, R"({"resource_ids":[{"collection":"cutins"}]})", "missing field `id`"},
      too_long(acquire, R"([null,null,null,null,null])", 5, 4),

      {token, R"({"token":"t","generation":0})", R"(={"generation":0,"token":"t"})"},
      {token, R"(["t",2])", R"(={"generation":2,"token":"t"})"},
      {token, R"(["t"])", "invalid length 1, expected struct LeaseToken with 2 elements"},
      {token, R"({"token":"t"})", "missing field `generation`"},
      {token, R"({"token":"t","generation":"2"})", R"(invalid type: string "2", expected u64)"},
      {token, R"({"token":"t","generation":2.5})", "invalid type: floating point `2.5`, expected u64"},

      {resource, R"({"collection":null,"id":"x"})", "invalid type: null, expected string or map", "",
       "expected value"},
      {resource, R"({"id":"x"})", "missing field `collection`"},
      {resource, R"(["cutins"])", "invalid length 1, expected struct LeaseResource with 2 elements"},
  });
}

}  // namespace
}  // namespace vornakel::protocol
