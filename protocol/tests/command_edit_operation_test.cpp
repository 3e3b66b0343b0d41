// Edit operations: all 24 types read, written and read back; the object, array and index
// forms; the refusals of the tag and of the payload records.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/commands/session_command.hpp"
#include "protocol/commands/tagged_values.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/tests/command_cases.hpp"

namespace vornakel::protocol {
namespace {

using command_cases::Case;
using command_cases::parse;
using codec::write_value;

// Edit operations only ever travel below a payload: they are read as buffered content.
codec::ReadResult<EditOperation> read_edit_operation(const Json& value) {
  // The mode decides what a numeric tag may do. Buffered reading takes an index, so type 8 reads
  // as object.delete; direct reading refuses the same value with "invalid type: integer `8`".
  // Changing the mode here would leave the tests by name passing and hide which tags are taken.
  return codec::read_value<EditOperation>(value, TreeMode::buffered);
}
// Reads a whole list in the same mode as a single operation. The result is either the complete
// vector or one error, so a caller can't get the elements that were read before a bad one.
codec::ReadResult<std::vector<EditOperation>> read_edit_operations(const Json& value) {
  return codec::read_value<std::vector<EditOperation>>(value, TreeMode::buffered);
}

// Whole numbers on purpose: the reader takes 1 where the record holds a floating value, and the
// writer gives back 1.0. The pair T and T_WRITTEN shows that change. T is spliced into larger
// objects as raw JSON, so it must stay a complete object.
const std::string T = R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]})";
// Compared character by character inside longer strings, so it must keep the writer's exact form:
// no spaces, keys in sorted order, and a decimal part on each number.
const std::string T_WRITTEN =
    R"({"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]})";

// One row of the round-trip table. An empty written means the values come back as given and just
// the key order may change; the test then takes its expected text from the parsed input. Fill
// written when a value itself changes form.
struct TypeCase {
  std::string type;
  std::string fields;  // the payload's keys beside "type"
  std::string written = {};  // the written form when it differs
};

// In index order; each also read with its index as the tag.
std::vector<TypeCase> edit_types() {
  // The position of a row is its wire index: object.create is 2, object.delete 8 and
  // character_template.delete 23. A row put in the middle shifts the index of those after it. A
  // written form is given where reading changes a value: 120 becomes 120.0, a nested action type
  // 26 becomes "timeline.start", and the audience ["gm"] becomes {"scope":"gm"}. Free-form values
  // stay as they are, so the light's intensity remains 2 and needs none.
  return {
      {"document.set_initial_scene", R"("scene_id":"s")"},
      {"document.set_model_lod",
       R"("base_asset_id":"a","levels":[{"asset_id":"l1","switch_below_screen_height":120}])",
       R"({"base_asset_id":"a","levels":[{"asset_id":"l1","switch_below_screen_height":120.0}],"type":"document.set_model_lod"})"},
      {"object.create", R"("object":{"kind":"mesh","id":"o","order":2,"transform":)" + T + "}",
       R"({"object":{"id":"o","kind":"mesh","order":2.0,"transform":)" + T_WRITTEN +
           R"(},"type":"object.create"})"},
      {"object.set_transform",
       R"("target_object_id":"o","transform":)" + T +
           R"(,"force_release":false,"duration_ms":500,"easing":"linear","scope":"scene","scene_id":"s")",
       R"({"duration_ms":500,"easing":"linear","force_release":false,"scene_id":"s","scope":"scene","target_object_id":"o","transform":)" +
           T_WRITTEN + R"(,"type":"object.set_transform"})"},
      {"object.set_component",
       R"("target_object_id":"o","component":"light","value":{"intensity":2,"ratio":0.5})"},
      {"object.rename", R"("target_object_id":"o","name":"名前")"},
      {"object.reparent", R"("target_object_id":"o","parent_id":"p","order":1.5)"},
      {"object.set_scene", R"("target_object_id":"o")"},
      {"object.delete", R"("target_object_id":"o","force_release":true)"},
      {"object.duplicate", R"("target_object_id":"o")"},
      {"collection.upsert",
       R"("collection":"automations","entity":{"id":"a","enabled":true,"priority":-2,"actions":[{"type":26,"steps":[]}]})",
       R"({"collection":"automations","entity":{"actions":[{"steps":[],"type":"timeline.start"}],"enabled":true,"id":"a","priority":-2},"type":"collection.upsert"})"},
      {"collection.delete", R"("collection":"cutins","id":"c")"},
      {"scene.upsert", R"("scene_id":"s","value":{"id":"s","environment":{"sky":1}})"},
      {"scene.delete", R"("scene_id":"s")"},
      {"handout.upsert", R"("handout_id":"h","value":{"body":"b","audience":["gm"]})",
       R"({"handout_id":"h","type":"handout.upsert","value":{"audience":{"scope":"gm"},"body":"b"}})"},
      {"handout.delete", R"("handout_id":"h")"},
      {"automation.upsert", R"("automation_id":"a","value":{})"},
      {"automation.delete", ""},
      {"lua.upsert", R"("script_id":"l","value":{"source":"return 1"})"},
      {"lua.delete", R"("script_id":"l")"},
      {"cutin.upsert", R"("cutin_id":"c","value":{"title":"t","order":3})",
       R"({"cutin_id":"c","type":"cutin.upsert","value":{"order":3.0,"title":"t"}})"},
      {"cutin.delete", R"("cutin_id":"c")"},
      {"character_template.upsert", R"("character_id":"t","value":{"name":"n"})"},
      {"character_template.delete", R"("character_id":"t")"},
  };
}

// Puts the tag in as raw JSON, so a name must arrive already quoted while an index goes in bare.
// The comma is left out when there are no fields: automation.delete with tag 17 gives {"type":17},
// where a trailing comma would not parse.
std::string object_of(const TypeCase& c, const std::string& tag) {
  return "{\"type\":" + tag + (c.fields.empty() ? "" : ",") + c.fields + "}";
}

// Reads each row twice, once tagged by name and once by index, and holds both to the same written
// form. The name pass settles what that form is; the index pass then shows that the number is just
// another way to say the name.
TEST(CommandEditOperation, EveryTypeByNameAndByIndexRoundTrips) {
  const auto cases = edit_types();
  const auto& names = describe(codec::Tag<EditOperation>{}).names;
  // Stops the test on a mismatch, because the loop uses one index for both tables and would
  // otherwise run past the end of a shorter names table.
  ASSERT_EQ(cases.size(), names.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The checks below use i as the tag and as the enum value, so a row out of place would make
    // them compare different types. This line reports that cause by name.
    EXPECT_EQ(c.type, names[i]) << "table order";
    Json by_name = parse(object_of(c, "\"" + c.type + "\""));
    // Printing the parsed input sorts its keys, which is the writer's order too. For object.rename
    // the input starts with type, yet the expected text starts with name.
    std::string written = c.written.empty() ? support::to_compact_json(by_name) : c.written;
    auto read = read_edit_operation(by_name);
    ASSERT_TRUE(read.has_value()) << c.type << ": " << read.error().message;
    // Ties the enum's numeric values to the table order: object.rename sits in row 5 and must read
    // as enum value 5.
    EXPECT_EQ(static_cast<std::size_t>(read->type), i);
    EXPECT_EQ(support::to_compact_json(write_value(*read)), written);
    // Feeds the written form back in as input. This matters most for rows whose written form
    // differs from what was given, since those exact values have not been read yet.
    EXPECT_EQ(command_cases::reread<EditOperation>(parse(written)), "") << c.type;

    Json by_index = parse(object_of(c, std::to_string(i)));
    // The leading "=" marks an accepted value followed by its written form; without it the string
    // is a refusal message. The written form names the type even though the input gave a number.
    EXPECT_EQ(command_cases::outcome<EditOperation>(by_index, codec::TreeMode::buffered),
              "=" + written);
    // The same tree read directly is refused at the tag, with the index in the message, though its
    // fields are good.
    EXPECT_EQ(command_cases::outcome<EditOperation>(by_index, codec::TreeMode::direct),
              "invalid type: integer `" + std::to_string(i) + "`, expected variant identifier");
  }
}

// Each row gives the input and its buffered outcome. A third string holds the outcome of direct
// reading where that differs, as for numeric tags, and a fourth the outcome of the text road; an
// empty third string means no difference there.
TEST(CommandEditOperation, FormsAndRefusals) {
  // Built from the type table rather than typed out, so the expected messages follow the table
  // when a type is added.
  const std::string all = command_cases::one_of(describe(codec::Tag<EditOperation>{}).names);
  // What direct reading says of tag 8, in the array form as well as the object form.
  const std::string index = "invalid type: integer `8`, expected variant identifier";
  // In the array form the tag is taken off before the fields are counted: ["object.delete"] has
  // length 0, and ["object.delete","o",true,1] has length 3 against 2 fields. With 24 types the
  // last index is 23, so 24 is out of range, while -1 and 2.0 are refused as the wrong type
  // altogether. A null in an optional field reads as if the key were absent and is not written
  // back, but the null value of object.set_component is kept, and leaving that key out is an
  // error.
  command_cases::run<EditOperation>({
      {R"({"target_object_id":"o","name":"n","type":"object.rename"})",
       R"(={"name":"n","target_object_id":"o","type":"object.rename"})"},
      {R"({"type":"object.rename","target_object_id":"o","name":"n","force_release":null})",
       R"(={"name":"n","target_object_id":"o","type":"object.rename"})"},
      // Array form: the tag first, then the fields by position; trailing optional ones may go.
      {R"(["object.rename","o","n"])", R"(={"name":"n","target_object_id":"o","type":"object.rename"})"},
      {R"(["object.rename","o","n",true])",
       R"(={"force_release":true,"name":"n","target_object_id":"o","type":"object.rename"})"},
      {R"(["object.delete"])", "invalid length 0, expected struct ObjectTarget with 2 elements"},
      {R"(["object.delete","o",true,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"([])", "missing field `type`"},
      {R"([8,"o"])", R"(={"target_object_id":"o","type":"object.delete"})", index},
      // Index form: only in buffered content.
      {R"({"type":8,"target_object_id":"o"})", R"(={"target_object_id":"o","type":"object.delete"})",
       index},
      {R"({"type":2,"object":{"kind":"note"}})", R"(={"object":{"kind":"note"},"type":"object.create"})",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"type":23})", R"(={"type":"character_template.delete"})",
       "invalid type: integer `23`, expected variant identifier"},
      {R"({"type":24,"target_object_id":"o"})",
       "invalid value: integer `24`, expected variant index 0 <= i < 24",
       "invalid type: integer `24`, expected variant identifier"},
      {R"({"type":-1,"target_object_id":"o"})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":2.0,"object":{"kind":"note"}})",
       "invalid type: floating point `2.0`, expected variant identifier"},
      {R"({"type":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"type":{"object.delete":null},"target_object_id":"o"})",
       "invalid type: map, expected variant identifier"},
      {R"({"type":"Object.rename","target_object_id":"o","name":"n"})",
       "unknown variant `Object.rename`, expected " + all},
      {R"({"type":"object.rename ","target_object_id":"o","name":"n"})",
       "unknown variant `object.rename `, expected " + all},
      // The tag is read first: the payload of an unknown type is never looked at.
      {R"({"type":"nope","target_object_id":5})", "unknown variant `nope`, expected " + all},
      {R"({"Type":"object.delete","target_object_id":"o"})", "missing field `type`"},
      {R"({"target_object_id":"o"})", "missing field `type`"},
      {R"("object.delete")",
       R"(invalid type: string "object.delete", expected internally tagged enum EditOperation)"},
      {"null", "invalid type: null, expected internally tagged enum EditOperation"},
      {"8", "invalid type: integer `8`, expected internally tagged enum EditOperation"},
      // Unknown keys are ignored, the empty key too.
      {R"({"type":"object.delete","target_object_id":"o","":1,"extra":{"type":5}})",
       R"(={"target_object_id":"o","type":"object.delete"})"},
      // Payload records.
      {R"({"type":"scene.delete"})", R"(={"type":"scene.delete"})"},
      {R"({"type":"object.reparent","target_object_id":"o"})", "missing field `parent_id`"},
      {R"({"type":"object.set_scene","target_object_id":"o","scene_id":null})",
       R"(={"target_object_id":"o","type":"object.set_scene"})"},
      {R"({"type":"object.set_component","target_object_id":"o","component":"c","value":null})",
       R"(={"component":"c","target_object_id":"o","type":"object.set_component","value":null})"},
      {R"({"type":"object.set_component","target_object_id":"o","component":"c"})",
       "missing field `value`"},
      {R"({"type":"object.create","object":{"name":"n"}})", "missing field `kind`"},
      {R"({"type":"object.create","object":{"kind":"rocket"}})",
       "unknown variant `rocket`, expected one of `group`, `mesh`, `light`, `audio`, `effect`, "
       "`collider`, `volume`, `spawn`, `socket`, `trigger`, `panel`, `character_entity`, `note`"},
      {R"({"type":"document.set_model_lod","base_asset_id":"a","levels":[]})",
       R"(={"base_asset_id":"a","levels":[],"type":"document.set_model_lod"})"},
      {R"({"type":"object.set_transform","target_object_id":"o","transform":)" + T +
           R"(,"duration_ms":-5})",
       "invalid value: integer `-5`, expected u64"},
      {R"({"type":"object.set_transform","target_object_id":"o","transform":)" + T +
           R"(,"duration_ms":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      // In a value tree the key that sorts first is the one reported; text goes in text order.
      {R"({"type":"object.rename","target_object_id":8,"name":7})",
       "invalid type: integer `7`, expected a string", "",
       "invalid type: integer `8`, expected a string"},
      {R"({"type":"collection.upsert","collection":"scenes","entity":{}})",
       "unknown variant `scenes`, expected one of `scene_presets`, `handouts`, `automations`, "
       "`lua_scripts`, `cutins`, `character_templates`"},
      {R"({"type":"collection.upsert","collection":"handouts","entity":[]})",
       "invalid type: sequence, expected struct AuthoringResource"},
      // Everything below the tag is buffered content, whatever the road: an index names the
      // entry's actions there.
      {R"({"type":"scene.upsert","value":{"actions":[[27,"t"]],"enter_actions":[[0]]}})",
       R"(={"type":"scene.upsert","value":{"actions":[{"id":"t","type":"timeline.stop"}],"enter_actions":[{"type":"presentation.show"}]}})"},
  });
}

TEST(CommandEditOperation, ListsAndBatches) {
  // The first failing element ends the list with its own message; nothing is returned.
  auto list = read_edit_operations(parse(
      R"([{"type":"object.delete","target_object_id":"a"},{"type":"object.duplicate","target_object_id":"b"},{"type":"object.explode"}])"));
  ASSERT_FALSE(list.has_value());
  // The message is the same as for a lone operation; no element position is added to it.
  EXPECT_EQ(list.error().message,
            "unknown variant `object.explode`, expected " +
                command_cases::one_of(describe(codec::Tag<EditOperation>{}).names));
  // An object in place of the list is refused for its shape, before its own missing
  // target_object_id could be noticed.
  EXPECT_EQ(read_edit_operations(parse(R"({"type":"object.delete"})")).error().message,
            "invalid type: map, expected a sequence");

  // Delete and duplicate share a record; the type tells them apart.
  auto pair = read_edit_operations(parse(
      R"([{"type":"object.delete","target_object_id":"a"},{"type":"object.duplicate","target_object_id":"a"}])"));
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ((*pair)[0].type, EditOperationType::object_delete);
  EXPECT_EQ((*pair)[1].type, EditOperationType::object_duplicate);
  // One record alternative serves both types, so the payload alone can't tell a delete from a
  // duplicate. Code that handles an operation has to look at type first.
  EXPECT_EQ(std::get<ObjectTarget>((*pair)[0].payload).target_object_id,
            std::get<ObjectTarget>((*pair)[1].payload).target_object_id);

  // Two "type" keys in text reach the reader as one, the later one.
  auto twice = read_edit_operation(
      parse(R"({"type":"object.delete","target_object_id":"o","type":"object.duplicate"})"));
  ASSERT_TRUE(twice.has_value());
  // The tree had already kept just the later value before the reader saw it, so the operation
  // reads without error as a duplicate.
  EXPECT_EQ(twice->type, EditOperationType::object_duplicate);
  // The same characters read straight from text show both keys to the reader, which refuses the
  // second. The two roads therefore differ on this input.
  EXPECT_EQ(command_cases::text_outcome<EditOperation>(
                R"({"type":"object.delete","target_object_id":"o","type":"object.duplicate"})"),
            "duplicate field `type`");

  // A batch needs operations, though an empty list will do, and null lease fields are dropped from
  // the written form. The array form holds the fields by position, so [[]] is a batch whose list
  // is empty. In the last row the second of three operations lacks its name, and the whole batch
  // fails with that one message.
  command_cases::run<EditBatch>({
      {R"({"operations":[]})", R"(={"operations":[]})"},
      {R"({"operations":[],"lease_generation":null,"lease_token":null})", R"(={"operations":[]})"},
      {R"({"operations":[],"lease_generation":3,"lease_token":"t"})",
       R"(={"lease_generation":3,"lease_token":"t","operations":[]})"},
      {R"({"lease_token":"t"})", "missing field `operations`"},
      {R"([[]])", R"(={"operations":[]})"},
      {R"({"operations":[{"type":"object.delete","target_object_id":"a"},{"type":"object.rename","target_object_id":"b"},{"type":"object.delete","target_object_id":"c"}]})",
       "missing field `name`"},
  });
}

}  // namespace
}  // namespace vornakel::protocol
