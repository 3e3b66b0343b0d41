// Avatar, motion and pose payloads; character payloads, the character input and the element
// records of a character's lists.
#include <gtest/gtest.h>

#include "protocol/payloads/avatar_payloads.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// Covers the object form, the array form and the refusals of each record. In `too_long` the two
// numbers are the elements given and the fields the record has: nine nulls against the eight of
// `AvatarSet` give 9 and 8.
TEST(PayloadAvatar, EveryRecordInBothFormsAndItsRefusals) {
  // All eight fields are optional, so `{}` and `[]` are both an empty record, and in
  // `[null,"tall"]` the null skips the asset id to reach the preset. In the full array, height 2
  // is written as 2.0, but the revision 4 stays an integer. Null motions count as none, while an
  // empty list is refused for not being a map.
  const auto avatar = reader<AvatarSet>();
  // The optional avatar id stands before the required `intent_seq`, so an array has to fill its
  // place with null: `["m",true,"g",null]` still fails at length 4, and a fifth element completes
  // it. Missing fields are reported in field order, `motion_asset_id` first, but a wrong type in a
  // field that is present wins over a missing one, as with a generation of 7.
  const auto play = reader<MotionPlay>();
  // `intent_seq` takes the whole unsigned 64-bit range, and 18446744073709551615 has to come back
  // digit for digit, which a detour through a double would not manage. The third field is optional
  // and may be left off the end of the array.
  const auto stop = reader<MotionStop>();
  // Vectors have a fixed length, 3 for the position and 4 for the rotation, and both shorter and
  // longer ones are refused. A null rotation counts as absent, but one that is given has to be
  // complete. In the array form the rotation comes second, whereas in `ActionTeleport` it is
  // fourth.
  const auto teleport = reader<Teleport>();
  // Position and rotation are both required, and `tracked` may be absent. A false `tracked` is
  // written back, so it does not collapse into absence. Null in place of the whole record is
  // refused and not read as an empty pose.
  const auto pose = reader<PoseTransform>();
  // Expected by both the object row and the array row, so the two forms have to agree.
  // `avatar_asset_id` is written as null even when the input has no such key, whereas an absent
  // `possession_character_id` leaves no key at all.
  const std::string play_min = R"(={"avatar_asset_id":null,"intent_seq":3,"loop":true,"motion_asset_id":"m","motion_target_generation":"g"})";
  payload_cases::run({
      {avatar, R"({})", "={}"},
      {avatar, R"([])", "={}"},
      {avatar, R"([null,"tall"])", R"(={"preset":"tall"})"},
      {avatar,
       R"({"asset_id":"a","preset":"p","height":2,"set_id":"s","set_revision":4,"motions":{"idle":"m1"},"rotation_y":-1.5,"eye_height":1.6})",
       R"(={"asset_id":"a","eye_height":1.6,"height":2.0,"motions":{"idle":"m1"},"preset":"p","rotation_y":-1.5,"set_id":"s","set_revision":4})"},
      {avatar, R"(["a","p",2,"s",4,{},0,1])",
       R"(={"asset_id":"a","eye_height":1.0,"height":2.0,"motions":{},"preset":"p","rotation_y":0.0,"set_id":"s","set_revision":4})"},
      {avatar, R"({"motions":null})", "={}"},
      {avatar, R"({"motions":[]})", "invalid type: sequence, expected a map"},
      {avatar, R"({"set_revision":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {avatar, R"({"set_revision":-1})", "invalid value: integer `-1`, expected u64"},
      too_long(avatar, R"([null,null,null,null,null,null,null,null,null])", 9, 8),

      {play, R"({"motion_asset_id":"m","loop":true,"motion_target_generation":"g","intent_seq":3})",
       play_min},
      {play, R"(["m",true,"g",null,3])", play_min},
      {play, R"(["m",false,"g","av",0,"c"])",
       R"(={"avatar_asset_id":"av","intent_seq":0,"loop":false,"motion_asset_id":"m","motion_target_generation":"g","possession_character_id":"c"})"},
      {play, R"(["m",true,"g"])", "invalid length 3, expected struct MotionPlay with 6 elements"},
      {play, R"(["m",true,"g",null])",
       "invalid length 4, expected struct MotionPlay with 6 elements"},
      too_long(play, R"(["m",true,"g",null,3,null,1])", 7, 6),
      {play, R"({"motion_asset_id":"m","motion_target_generation":"g"})", "missing field `loop`"},
      {play, R"({"loop":true})", "missing field `motion_asset_id`"},
      {play, R"({"motion_asset_id":"m","loop":1})", "invalid type: integer `1`, expected a boolean"},
      {play, R"({"motion_asset_id":"m","loop":null})", "invalid type: null, expected a boolean"},
      {play, R"({"motion_target_generation":7})", "invalid type: integer `7`, expected a string"},

      {stop, R"({"motion_target_generation":"g","intent_seq":1})",
       R"(={"intent_seq":1,"motion_target_generation":"g"})"},
      {stop, R"(["g",1,"pb"])", R"(={"intent_seq":1,"motion_target_generation":"g","playback_id":"pb"})"},
      {stop, R"(["g"])", "invalid length 1, expected struct MotionStop with 3 elements"},
      {stop, R"(["g",18446744073709551615])",
       R"(={"intent_seq":18446744073709551615,"motion_target_generation":"g"})"},
      // One above the largest unsigned integer is a float.
      {stop, R"(["g",18446744073709551616])",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {stop, R"({"motion_target_generation":"g"})", "missing field `intent_seq`"},

      {teleport, R"({"position":[1,2,3]})", R"(={"position":[1.0,2.0,3.0]})"},
      {teleport, R"([[1,2,3],[0,0,0,1]])", R"(={"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0]})"},
      {teleport, R"({"position":[1,2,3],"rotation":null})", R"(={"position":[1.0,2.0,3.0]})"},
      {teleport, R"({"position":[1,2,3],"rotation":[0,0,1]})",
       "invalid length 3, expected an array of length 4"},
      {teleport, R"({"position":[1,2]})", "invalid length 2, expected an array of length 3"},
      too_long(teleport, R"({"position":[1,2,3,4]})", 4, 3),
      {teleport, R"({"position":{}})", "invalid type: map, expected an array of length 3"},
      {teleport, R"({"position":[1,"2",3]})", R"(invalid type: string "2", expected f64)"},
      {teleport, R"({})", "missing field `position`"},
      {teleport, R"([])", "invalid length 0, expected struct Teleport with 2 elements"},

      {pose, R"([[0,1,0],[0,0,0,1]])", R"(={"position":[0.0,1.0,0.0],"rotation":[0.0,0.0,0.0,1.0]})"},
      {pose, R"({"position":[0,1,0],"rotation":[0,0,0,1],"tracked":false})",
       R"(={"position":[0.0,1.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"tracked":false})"},
      {pose, R"({"position":[0,1,0],"rotation":[0,0,0,1],"tracked":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {pose, R"({"position":[0,1,0]})", "missing field `rotation`"},
      {pose, R"({})", "missing field `position`"},
      {pose, R"([[0,1,0]])", "invalid length 1, expected struct PoseTransform with 3 elements"},
      {pose, "null", "invalid type: null, expected struct PoseTransform"},
  });
}

// Rows for the nested records, such as statuses and palette entries, stand beside rows for the
// records that contain them. A change to an element's field order or output therefore shows up
// both in its own rows and in the full character.
TEST(PayloadCharacter, EveryRecordInBothFormsAndItsRefusals) {
  // Character fields may stand under `character` or flat beside it. A null `character` is the same
  // as none, so only the flat name is written. The unknown `title` is dropped without an error,
  // and the array form is refused, as it is for the nested character.
  const auto create = reader<CharacterCreate>();
  // Taken as an object only. Keys are case-sensitive and unknown ones are dropped, so `Name` with
  // a wrong type does no harm beside a valid `name`. In `{"name":1,"id":2}` the message is about
  // 2, although the bad name comes first; reading all fields as they are met would change that
  // message.
  const auto input = reader<CharacterInput>();
  // The update itself may be an array, but its `changes` have to be an object even there, so
  // `["c",[]]` fails. An empty object is accepted and written back as `{}`; null is refused, so a
  // command without changes has to say so with `{}`.
  const auto update = reader<CharacterUpdate>();
  // With a single required field, an array of any other length is refused: `[]` as too short,
  // `["c","d"]` as 2 against 1.
  const auto ref = reader<CharacterRef>();
  // The value is a float and may be negative: -2.5 with mode `add` passes. The mode is a closed
  // set of `set`, `add` and `max`, and a null or absent one is left out of the output instead of
  // being filled in with a default.
  const auto status = reader<CharacterStatus>();
  // Position and rotation may be absent, but a position that is present has to have its three
  // components; `[1,2]` is an error and is not treated as absent.
  const auto place = reader<CharacterAvatarPlace>();
  // The pose can itself be positional inside the positional command: in
  // `["c",[[0,0,0],[0,0,0,1],true]]` the second element is a whole `PoseTransform`, with `tracked`
  // in third place.
  const auto body = reader<CharacterBodyCommand>();
  // The only field is optional, so `{}`, `[]` and a null body all give the empty record. A bare
  // null is still refused, and `[null,null]` is too long even though both elements are null.
  const auto release = reader<CharacterRelease>();
  // Only the id is required, and it comes first, so `["e"]` is enough while an object with just a
  // name is not.
  const auto expression = reader<Expression>();
  // The array order is name, value, id, max, constraints, private. In the six-element row the 9
  // for `max` becomes 9.0, while the 9 inside the constraints stays an integer, because that map
  // is kept as it came.
  const auto status_field = reader<StatusField>();
  // Every field is optional, and `kind` is free text, so `anything` passes here where the mode of
  // `CharacterStatus` would be refused. The array order is id, label, command, kind, expression
  // id.
  const auto palette = reader<PaletteEntry>();
  // The value is a string and is not converted: 12 is refused where `"12"` passes. An empty string
  // counts as a value and is written back.
  const auto parameter = reader<ParameterField>();
  // Spliced into the body and release rows, which close the surrounding object or array
  // themselves. Whole numbers go in so that the conversion to floats shows in the output.
  const std::string pose = R"({"position":[0,0,0],"rotation":[0,0,0,1]})";
  // Has to follow `pose` component by component, since the rows compare the written text with it.
  const std::string pose_written = R"({"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0,1.0]})";
  // Every one of the 22 fields, and `id`.
  const std::string full_input =
      R"({"id":"c1","name":"Aki","kind":"pc","statuses":[{"name":"HP","value":10,"max":12,"constraints":{"min":0},"private":true,"id":"hp"}],)"
      R"("parameters":[["STR","12","str",false]],"palette":[{},["p1","Attack","2d6","roll","e1"]],"sort_status_id":"hp","order":2,)"
      R"("profile":"p","portrait_asset_id":"img","avatar_asset_id":"av","avatar_set_id":"set","avatar_config":{"scale":1},)"
      R"("sheet_url":"https://example.org/s","expressions":[["e1"],{"id":"e2","name":"smile","portrait_asset_id":"i2"}],)"
      R"("dice_system":"d","source_template_id":"t","source_revision":3,"listed":true,"stowed":false,)"
      R"("hud_status_ids":["hp"],"private_fields":["name",{"name":null}],"secret_profile":"s","unknown":[1]})";
  // What `full_input` has to turn into, for the plain input and again under `character`. The array
  // entries come back as objects: `["STR","12","str",false]` becomes a parameter with named
  // fields. Both spellings of a private field, `"name"` and `{"name":null}`, become `"name"`, and
  // the repetition is kept. `order` 2 turns into 2.0, `source_revision` stays 3, and the key
  // `unknown` is gone. A new character field belongs in both strings, here at its alphabetical
  // place.
  const std::string full_written =
      R"({"avatar_asset_id":"av","avatar_config":{"scale":1},"avatar_set_id":"set","dice_system":"d",)"
      R"("expressions":[{"id":"e1"},{"id":"e2","name":"smile","portrait_asset_id":"i2"}],"hud_status_ids":["hp"],)"
      R"("id":"c1","kind":"pc","listed":true,"name":"Aki","order":2.0,)"
      R"("palette":[{},{"command":"2d6","expression_id":"e1","id":"p1","kind":"roll","label":"Attack"}],)"
      R"("parameters":[{"id":"str","name":"STR","private":false,"value":"12"}],"portrait_asset_id":"img",)"
      R"("private_fields":["name","name"],"profile":"p","secret_profile":"s","sheet_url":"https://example.org/s",)"
      R"("sort_status_id":"hp","source_revision":3,"source_template_id":"t",)"
      R"("statuses":[{"constraints":{"min":0},"id":"hp","max":12.0,"name":"HP","private":true,"value":10.0}],"stowed":false})";
  // Rows that repeat a key have a second outcome. In a value tree the later entry has replaced the
  // earlier one, so `{"id":null,"id":"b"}` reads as `b`; the text reader meets both and refuses
  // the second, even though the first was null.
  payload_cases::run({
      {input, R"({})", "={}"},
      {input, full_input, "=" + full_written},
      {input, R"([])", "invalid type: sequence, expected struct CharacterInput"},
      {input, R"({"id":5})", "invalid type: integer `5`, expected a string"},
      // `id` is read when met; the character fields after the last entry.
      {input, R"({"name":1,"id":2})", "invalid type: integer `2`, expected a string"},
      {input, R"({"Name":1,"name":"a"})", R"(={"name":"a"})"},
      {input, R"({"id":null,"id":"b"})", R"(={"id":"b"})", "", "duplicate field `id`"},
      {input, R"({"statuses":[],"statuses":[]})", R"(={"statuses":[]})", "",
       "duplicate field `statuses`"},
      {input, R"({"private_fields":["age"]})", "unknown variant `age`, expected `name`"},
      {input, R"({"statuses":[{"name":"HP"}]})", "missing field `value`"},
      {input, R"({"source_revision":-1})", "invalid value: integer `-1`, expected u64"},

      {create, R"({})", "={}"},
      {create, R"([])", "invalid type: sequence, expected struct CharacterCreate"},
      {create, R"({"character":null,"name":"flat"})", R"(={"name":"flat"})"},
      // Both kept, neither merged into the other.
      {create, R"({"name":"B","character":{"name":"A","kind":"npc"},"title":"x"})",
       R"(={"character":{"kind":"npc","name":"A"},"name":"B"})"},
      {create, R"({"character":)" + full_input + "}", R"(={"character":)" + full_written + "}"},
      {create, R"({"character":[]})", "invalid type: sequence, expected struct CharacterInput"},
      // The nested value is read first, wherever it stands.
      {create, R"({"name":5,"character":[]})",
       "invalid type: sequence, expected struct CharacterInput"},
      {create, R"({"name":5,"character":{}})", "invalid type: integer `5`, expected a string"},
      {create, R"({"character":null,"character":{}})", R"(={"character":{}})", "",
       "duplicate field `character`"},
      {create, R"({"name":"a","name":"b"})", R"(={"name":"b"})", "", "duplicate field `name`"},

      {update, R"({"character_id":"c","changes":{}})", R"(={"changes":{},"character_id":"c"})"},
      {update, R"(["c",{"name":"n","stowed":true}])",
       R"(={"changes":{"name":"n","stowed":true},"character_id":"c"})"},
      {update, R"(["c",[]])", "invalid type: sequence, expected struct CharacterInput"},
      {update, R"({"character_id":"c","changes":null})",
       "invalid type: null, expected struct CharacterInput"},
      {update, R"(["c"])", "invalid length 1, expected struct CharacterUpdate with 2 elements"},
      {update, R"({"character_id":"c"})", "missing field `changes`"},

      {ref, R"({"character_id":"c"})", R"(={"character_id":"c"})"},
      {ref, R"(["c"])", R"(={"character_id":"c"})"},
      {ref, R"([])", "invalid length 0, expected struct CharacterRef with 1 element"},
      too_long(ref, R"(["c","d"])", 2, 1),

      {status, R"({"character_id":"c","status_id":"hp","value":3})",
       R"(={"character_id":"c","status_id":"hp","value":3.0})"},
      {status, R"(["c","hp",-2.5,"add"])",
       R"(={"character_id":"c","mode":"add","status_id":"hp","value":-2.5})"},
      {status, R"(["c","hp",1,null])", R"(={"character_id":"c","status_id":"hp","value":1.0})"},
      {status, R"(["c","hp"])", "invalid length 2, expected struct CharacterStatus with 4 elements"},
      {status, R"({"character_id":"c","status_id":"hp","value":"3"})",
       R"(invalid type: string "3", expected f64)"},
      {status, R"({"character_id":"c","status_id":"hp","value":null})",
       "invalid type: null, expected f64"},
      {status, R"({"character_id":"c","status_id":"hp","value":1,"mode":"min"})",
       "unknown variant `min`, expected one of `set`, `add`, `max`"},
      {status, R"({"status_id":"hp"})", "missing field `character_id`"},
      too_long(status, R"(["c","hp",1,"set",0])", 5, 4),

      {place, R"({"character_id":"c"})", R"(={"character_id":"c"})"},
      {place, R"(["c",[1,2,3],[0,0,0,1]])",
       R"(={"character_id":"c","position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0]})"},
      {place, R"({"character_id":"c","position":[1,2]})",
       "invalid length 2, expected an array of length 3"},
      {place, R"([])", "invalid length 0, expected struct CharacterAvatarPlace with 3 elements"},

      {body, R"(["c"])", R"(={"character_id":"c"})"},
      {body, R"({"character_id":"c","body":)" + pose + "}",
       R"(={"body":)" + pose_written + R"(,"character_id":"c"})"},
      {body, R"(["c",[[0,0,0],[0,0,0,1],true]])",
       R"(={"body":{"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"tracked":true},"character_id":"c"})"},
      {body, R"({"character_id":"c","body":5})",
       "invalid type: integer `5`, expected struct PoseTransform"},
      {body, R"([])", "invalid length 0, expected struct CharacterBodyCommand with 2 elements"},

      {release, R"({})", "={}"},
      {release, R"([])", "={}"},
      {release, R"({"body":null})", "={}"},
      {release, R"([)" + pose + "]", R"(={"body":)" + pose_written + "}"},
      too_long(release, R"([null,null])", 2, 1),
      {release, "null", "invalid type: null, expected struct CharacterRelease"},

      {expression, R"(["e"])", R"(={"id":"e"})"},
      {expression, R"({"id":"e","name":"n","portrait_asset_id":"p"})",
       R"(={"id":"e","name":"n","portrait_asset_id":"p"})"},
      {expression, R"({"name":"n"})", "missing field `id`"},
      {expression, R"([])", "invalid length 0, expected struct Expression with 3 elements"},

      {status_field, R"(["HP",5])", R"(={"name":"HP","value":5.0})"},
      {status_field, R"(["HP",5,"hp",9,{"min":0,"max":9},true])",
       R"(={"constraints":{"max":9,"min":0},"id":"hp","max":9.0,"name":"HP","private":true,"value":5.0})"},
      {status_field, R"({})", "missing field `name`"},
      {status_field, R"({"name":"HP","value":"5"})", R"(invalid type: string "5", expected f64)"},
      {status_field, R"({"name":"HP","value":5,"constraints":[]})",
       "invalid type: sequence, expected a map"},
      {status_field, R"(["HP"])", "invalid length 1, expected struct StatusField with 6 elements"},

      {palette, R"({})", "={}"},
      {palette, R"([])", "={}"},
      {palette, R"({"kind":"anything","label":"L"})", R"(={"kind":"anything","label":"L"})"},
      too_long(palette, R"([null,null,null,null,null,null])", 6, 5),

      {parameter, R"({"name":"STR","value":""})", R"(={"name":"STR","value":""})"},
      {parameter, R"(["STR","12","s",true])", R"(={"id":"s","name":"STR","private":true,"value":"12"})"},
      {parameter, R"({"name":"STR","value":12})", "invalid type: integer `12`, expected a string"},
      {parameter, R"(["STR"])", "invalid length 1, expected struct ParameterField with 4 elements"},
  });
}

}  // namespace
}  // namespace vornakel::protocol
