// Handout payloads: the handout input, read nested and spread over the create payload.
#include <gtest/gtest.h>

#include "protocol/payloads/handout_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// HandoutInput is tested alone first, and the later rows then show how each outer payload treats
// it: create takes it under handout or as loose members, and update needs it under changes.
TEST(PayloadHandout, EveryRecordInBothFormsAndItsRefusals) {
  // Nothing is required, and the array order is id, title, body, asset_ids, audience. In an
  // audience array the scope is not counted as an element, so ["participants"] is reported with
  // length 0 of 2. Scope positions count from 0 in the order the error lists them, which makes 4
  // everyone_except.
  const auto input = reader<HandoutInput>();
  // Both sources are kept side by side: a title of "B" outside and "A" inside are both written,
  // and neither replaces the other. A null handout counts as absent, while {} is kept and written.
  // Just the object form is accepted. Key names are case-sensitive, so Title is an unknown key and
  // its 5 causes no error. When both parts are bad, the error from the nested one is reported.
  const auto create = reader<HandoutCreate>();
  // changes may be empty but must be there, and null is refused because the member is not
  // optional. As an array, the inner ["h","t"] fills the id and title of the changes.
  const auto update = reader<HandoutUpdate>();
  // audience may be absent, null or cut off the end of the array, and in each case it is left out
  // of the written record.
  const auto publish = reader<HandoutPublish>();
  payload_cases::run({
      {input, R"({})", "={}"},
      {input, R"([])", "={}"},
      {input, R"(["h","t","b"])", R"(={"body":"b","id":"h","title":"t"})"},
      {input, R"(["h","t","b",["a1","a2"],{"scope":"participants","participant_ids":["p"],"include_gm":false}])",
       R"(={"asset_ids":["a1","a2"],"audience":{"include_gm":false,"participant_ids":["p"],"scope":"participants"},"body":"b","id":"h","title":"t"})"},
      {input, R"({"asset_ids":null})", "={}"},
      {input, R"({"asset_ids":[]})", R"(={"asset_ids":[]})"},
      {input, R"({"asset_ids":["a",1]})", "invalid type: integer `1`, expected a string"},
      {input, R"({"audience":{"scope":"nobody"}})",
       "unknown variant `nobody`, expected one of `all`, `gm`, `owner`, `participants`, `everyone_except`"},
      {input, R"({"audience":["participants"]})",
       "invalid length 0, expected struct variant Audience::Participants with 2 elements"},
      {input, R"({"audience":{"scope":"everyone_except"}})", "missing field `participant_ids`"},
      // A scope by its position only in buffered content.
      {input, R"({"audience":[4,["p"]]})",
       R"(={"audience":{"participant_ids":["p"],"scope":"everyone_except"}})",
       "invalid type: integer `4`, expected variant identifier",
       "invalid type: integer `4`, expected variant identifier"},
      {input, R"({"audience":"all"})", R"(invalid type: string "all", expected internally tagged enum Audience)"},
      too_long(input, R"([null,null,null,null,null,null])", 6, 5),

      {create, R"({})", "={}"},
      {create, R"([])", "invalid type: sequence, expected struct HandoutCreate"},
      {create, R"({"title":"B","handout":{"title":"A"}})", R"(={"handout":{"title":"A"},"title":"B"})"},
      {create, R"({"handout":["h","t"],"scene_id":"x","Title":5})", R"(={"handout":{"id":"h","title":"t"}})"},
      {create, R"({"handout":null,"body":"b","asset_ids":["a"],"audience":{"scope":"gm","include_gm":true}})",
       R"(={"asset_ids":["a"],"audience":{"include_gm":true,"scope":"gm"},"body":"b"})"},
      {create, R"({"handout":null,"handout":{}})", R"(={"handout":{}})", "",
       "duplicate field `handout`"},
      {create, R"({"title":"a","title":"b"})", R"(={"title":"b"})", "", "duplicate field `title`"},
      // The nested input is read first, wherever it stands.
      {create, R"({"title":5,"handout":{"body":false}})",
       "invalid type: boolean `false`, expected a string"},
      {create, R"({"title":5,"handout":{}})", "invalid type: integer `5`, expected a string"},
      {create, R"({"asset_ids":"a"})", R"(invalid type: string "a", expected a sequence)"},

      {update, R"({"handout_id":"h","changes":{}})", R"(={"changes":{},"handout_id":"h"})"},
      {update, R"(["h",["h","t"]])", R"(={"changes":{"id":"h","title":"t"},"handout_id":"h"})"},
      {update, R"({"handout_id":"h"})", "missing field `changes`"},
      {update, R"({})", "missing field `handout_id`"},
      {update, R"({"handout_id":"h","changes":null})",
       "invalid type: null, expected struct HandoutInput"},
      {update, R"(["h"])", "invalid length 1, expected struct HandoutUpdate with 2 elements"},

      {publish, R"({"handout_id":"h"})", R"(={"handout_id":"h"})"},
      {publish, R"(["h",{"scope":"owner"}])", R"(={"audience":{"scope":"owner"},"handout_id":"h"})"},
      {publish, R"(["h",null])", R"(={"handout_id":"h"})"},
      {publish, R"([])", "invalid length 0, expected struct HandoutPublish with 2 elements"},
      too_long(publish, R"(["h",null,1])", 3, 2),
  });
}

}  // namespace
}  // namespace vornakel::protocol
