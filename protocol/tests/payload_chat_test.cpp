// Chat and channel payloads.
#include <gtest/gtest.h>

#include "protocol/payloads/chat_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// Runs the table on the direct, buffered and text roads; a row whose last two columns are blank
// expects the same outcome on all three. An object names its fields, while an array fills them in
// declared order, so null in an array skips an optional field: for ChannelUpdate, ["c",null,true]
// sets channel_id and archived and leaves the name out. A successful row is also reread on all
// three roads from its written form.
TEST(PayloadChat, EveryRecordInBothFormsAndItsRefusals) {
  // Each reader pairs a record's name with the outcome and reread functions made for that type, so
  // rows for different records fit in one vector. All ChatSend fields may be absent, which is why
  // {} and [] both write {}. Unknown keys such as whisper are dropped, and a null secret is left
  // out, but a string or an integer is not turned into a boolean.
  const auto send = reader<ChatSend>();
  const auto edit = reader<ChatEdit>();
  const auto message = reader<MessageRef>();
  // The audience can be given as an object or as an array with the scope first:
  // ["participants",["p"]] gives the scope and then its list. Its own required fields still apply,
  // so the participants scope without participant_ids fails even though the audience as a whole
  // may be absent or null.
  const auto dice_reveal = reader<DiceReveal>();
  // Here message_ids is required: an empty list is kept and written as [], while null is refused
  // rather than read as an empty list.
  const auto reveal = reader<ChatReveal>();
  // A length refusal names the count of declared fields, not of required ones: [] is told 2
  // elements, yet ["table"] is accepted because the audience may be absent. An integer scope takes
  // different paths: buffered content treats 5 as a variant index and finds it out of range, the
  // other two roads refuse the integer itself.
  const auto create = reader<ChannelCreate>();
  const auto update = reader<ChannelUpdate>();
  const auto channel = reader<ChannelRef>();
  // The rows spell out differences between roads only where there are some. A repeated text key is
  // a duplicate for the text road, while the roads that start from a parsed tree read the value
  // "a". For too_long with ten nulls against nine fields, buffered content reports length 10 and 9
  // elements, the direct tree "fewer elements", and the text "trailing characters".
  payload_cases::run({
      {send, R"({})", "={}"},
      {send, R"([])", "={}"},
      {send, R"(["hello"])", R"(={"text":"hello"})"},
      // The fourth value is the channel, the sixth the expression, the last the boolean.
      {send, R"(["t","2d6","DiceBot","ch","c","e","l","roll",true])",
       R"(={"channel_id":"ch","character_id":"c","command":"2d6","expression_id":"e","kind":"roll","label":"l","secret":true,"system_id":"DiceBot","text":"t"})"},
      {send, R"({"text":"こんにちは","secret":null,"whisper":{"to":1}})", R"(={"text":"こんにちは"})"},
      {send, R"({"secret":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {send, R"({"secret":1})", "invalid type: integer `1`, expected a boolean"},
      {send, R"({"text":null,"text":"a"})", R"(={"text":"a"})", "", "duplicate field `text`"},
      too_long(send, R"([null,null,null,null,null,null,null,null,null,null])", 10, 9),
      {send, "null", "invalid type: null, expected struct ChatSend"},

      {edit, R"({"message_id":"m","text":""})", R"(={"message_id":"m","text":""})"},
      {edit, R"(["m","new"])", R"(={"message_id":"m","text":"new"})"},
      {edit, R"({"message_id":"m"})", "missing field `text`"},
      {edit, R"({})", "missing field `message_id`"},
      {edit, R"(["m"])", "invalid length 1, expected struct ChatEdit with 2 elements"},
      too_long(edit, R"(["m","t","u"])", 3, 2),

      {message, R"(["m"])", R"(={"message_id":"m"})"},
      {message, R"({})", "missing field `message_id`"},
      {message, R"([])", "invalid length 0, expected struct MessageRef with 1 element"},
      {message, R"({"message_id":"m","audience":{"scope":"gm"}})", R"(={"message_id":"m"})"},

      {dice_reveal, R"({"message_id":"m","audience":null})", R"(={"message_id":"m"})"},
      {dice_reveal, R"(["m",["participants",["p"]]])",
       R"(={"audience":{"participant_ids":["p"],"scope":"participants"},"message_id":"m"})"},
      {dice_reveal, R"({"message_id":"m","audience":{"scope":"everyone_except","participant_ids":["p"],"include_gm":true}})",
       R"(={"audience":{"include_gm":true,"participant_ids":["p"],"scope":"everyone_except"},"message_id":"m"})"},
      {dice_reveal, R"({"message_id":"m","audience":{"scope":"participants"}})", "missing field `participant_ids`"},
      {dice_reveal, R"({"audience":{"scope":"all"}})", "missing field `message_id`"},
      too_long(dice_reveal, R"(["m",null,null])", 3, 2),

      {reveal, R"({"channel_id":"c","message_ids":[]})", R"(={"channel_id":"c","message_ids":[]})"},
      {reveal, R"(["c",["m1","m2"]])", R"(={"channel_id":"c","message_ids":["m1","m2"]})"},
      {reveal, R"({"channel_id":"c","message_ids":null})", "invalid type: null, expected a sequence"},
      {reveal, R"({"channel_id":"c","message_ids":"m"})", R"(invalid type: string "m", expected a sequence)"},
      {reveal, R"({"channel_id":"c","message_ids":["m",null]})", "invalid type: null, expected a string"},
      {reveal, R"({})", "missing field `channel_id`"},

      {create, R"({"name":"table"})", R"(={"name":"table"})"},
      {create, R"(["table"])", R"(={"name":"table"})"},
      {create, R"({"name":"table","audience":null})", R"(={"name":"table"})"},
      {create, R"(["gm only",["gm",true]])", R"(={"audience":{"include_gm":true,"scope":"gm"},"name":"gm only"})"},
      {create, R"({"name":"t","audience":{"scope":"everyone"}})",
       "unknown variant `everyone`, expected one of `all`, `gm`, `owner`, `participants`, `everyone_except`"},
      {create, R"({"name":"t","audience":{"scope":5}})",
       "invalid value: integer `5`, expected variant index 0 <= i < 5",
       "invalid type: integer `5`, expected variant identifier",
       "invalid type: integer `5`, expected variant identifier"},
      {create, R"({"name":"t","audience":{"scope":true}})",
       "invalid type: boolean `true`, expected variant identifier"},
      {create, R"({"name":"t","audience":{}})", "missing field `scope`"},
      {create, R"({"name":"t","audience":[]})", "missing field `scope`"},
      {create, R"([])", "invalid length 0, expected struct ChannelCreate with 2 elements"},

      {update, R"(["c",null,true])", R"(={"archived":true,"channel_id":"c"})"},
      {update, R"({"channel_id":"c","name":"n","archived":false,"audience":{"scope":"participants","participant_ids":[]}})",
       R"(={"archived":false,"audience":{"participant_ids":[],"scope":"participants"},"channel_id":"c","name":"n"})"},
      {update, R"({"name":"n"})", "missing field `channel_id`"},
      too_long(update, R"(["c",null,null,null,null])", 5, 4),

      {channel, R"({"channel_id":"v","extra":true})", R"(={"channel_id":"v"})"},
      {channel, R"(["v"])", R"(={"channel_id":"v"})"},
      too_long(channel, R"(["v","w"])", 2, 1),
      {channel, R"("v")", R"(invalid type: string "v", expected struct ChannelRef)"},
  });
}

}  // namespace
}  // namespace vornakel::protocol
