// Participant, session and preference payloads, and the empty payload.
#include <gtest/gtest.h>

#include "protocol/payloads/participant_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// The payloads differ in how they treat unknown keys. ParticipantUpdate and SessionSettings refuse
// them and list the names they accept, while Empty, Ready, ParticipantRef and PreferencesUpdate
// skip them. A new member in one of the strict two therefore also changes the expected lists in
// their error rows.
TEST(PayloadParticipant, EveryRecordInBothFormsAndItsRefusals) {
  // Null is not taken as an empty object. An array is held to its length, so one element is
  // already too many against 0.
  const auto empty = reader<Empty>();
  // In [["a","b"]] the outer array is the record and the inner one its single member. An empty
  // list is written as [], whereas null and absent both give {}, so a client that loaded nothing
  // can be told from one that did not say.
  const auto ready = reader<Ready>();
  // event_id comes first by position and is required, while the asset list after it may be left
  // out. In object form the order of the keys makes no difference.
  const auto teleport_ready = reader<TeleportReady>();
  // blocked has no default: false has to be sent, and leaving it out is an error instead of
  // meaning not blocked. The string "true" is not converted.
  const auto block = reader<Block>();
  // An extra key is ignored but an extra array element is refused, since an element has no name by
  // which it could be skipped.
  const auto participant = reader<ParticipantRef>();
  // Just participant_id is required, and a null display_name counts as absent. The role may be a
  // name or a one-key map such as {"gm":null}. An unknown key stops the reading where it is met,
  // so {"colour":"red"} reports colour and not the missing participant_id.
  const auto update = reader<ParticipantUpdate>();
  // The three members may all be left out, but they treat null differently. dice_system and
  // voice_mode take it as absent, while show_nameplates must be a boolean once it is present. So
  // [null,null,true] passes and [null,null,null] fails on its third element. Mode names are
  // case-sensitive, which is why "Off" is refused.
  const auto settings = reader<SessionSettings>();
  // Each group is a map with free content, so its inner values are not judged: {"c":null} keeps
  // its null, while a null in place of a whole group drops the group. By position audio is first,
  // chat fourth and accessibility fifth. For a key repeated inside a group the later value wins
  // even in text, so b ends as 3, unlike a repeated member of a record.
  const auto preferences = reader<PreferencesUpdate>();
  payload_cases::run({
      // Empty: any object, its values unread; only an empty array.
      {empty, R"({})", "={}"},
      {empty, R"({"x":[1,{"y":null}],"z":"w"})", "={}"},
      {empty, R"([])", "={}"},
      too_long(empty, R"([1])", 1, 0),
      {empty, "null", "invalid type: null, expected struct Empty"},

      {ready, R"({})", "={}"},
      {ready, R"([])", "={}"},
      {ready, R"({"other":5})", "={}"},
      {ready, R"({"loaded_asset_ids":[]})", R"(={"loaded_asset_ids":[]})"},
      {ready, R"({"loaded_asset_ids":["a","b"]})", R"(={"loaded_asset_ids":["a","b"]})"},
      {ready, R"([["a","b"]])", R"(={"loaded_asset_ids":["a","b"]})"},
      {ready, R"({"loaded_asset_ids":null})", "={}"},
      {ready, R"({"loaded_asset_ids":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {ready, R"({"loaded_asset_ids":["a",1]})", "invalid type: integer `1`, expected a string"},
      too_long(ready, R"([[],1])", 2, 1),
      {ready, "5", "invalid type: integer `5`, expected struct Ready"},

      {teleport_ready, R"({"event_id":"e"})", R"(={"event_id":"e"})"},
      {teleport_ready, R"(["e"])", R"(={"event_id":"e"})"},
      {teleport_ready, R"({"loaded_asset_ids":["a"],"event_id":"e"})",
       R"(={"event_id":"e","loaded_asset_ids":["a"]})"},
      {teleport_ready, R"(["e",["a"]])", R"(={"event_id":"e","loaded_asset_ids":["a"]})"},
      {teleport_ready, R"([])", "invalid length 0, expected struct TeleportReady with 2 elements"},
      {teleport_ready, R"({})", "missing field `event_id`"},
      too_long(teleport_ready, R"(["e",[],1])", 3, 2),

      {block, R"({"participant_id":"p","blocked":false})",
       R"(={"blocked":false,"participant_id":"p"})"},
      {block, R"(["p",true])", R"(={"blocked":true,"participant_id":"p"})"},
      {block, R"({"participant_id":"p"})", "missing field `blocked`"},
      {block, R"({})", "missing field `participant_id`"},
      {block, R"({"participant_id":"p","blocked":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {block, R"(["p"])", "invalid length 1, expected struct Block with 2 elements"},
      too_long(block, R"(["p",true,1])", 3, 2),

      {participant, R"({"participant_id":"p","x":{}})", R"(={"participant_id":"p"})"},
      {participant, R"(["p"])", R"(={"participant_id":"p"})"},
      {participant, R"([])", "invalid length 0, expected struct ParticipantRef with 1 element"},
      too_long(participant, R"(["p","q"])", 2, 1),
      {participant, R"({"participant_id":5})", "invalid type: integer `5`, expected a string"},

      {update, R"({"participant_id":"p"})", R"(={"participant_id":"p"})"},
      {update, R"({"participant_id":"p","display_name":"名前","role":"spectator"})",
       R"(={"display_name":"名前","participant_id":"p","role":"spectator"})"},
      {update, R"(["p","n",{"gm":null}])", R"(={"display_name":"n","participant_id":"p","role":"gm"})"},
      {update, R"(["p",null])", R"(={"participant_id":"p"})"},
      {update, R"({"participant_id":"p","display_name":null})", R"(={"participant_id":"p"})"},
      {update, R"({"participant_id":"p","role":"admin"})",
       "unknown variant `admin`, expected one of `gm`, `pl`, `spectator`"},
      // JSON text read straight (not as buffered content) names no kind for a number here.
      {update, R"({"participant_id":"p","role":1})",
       "invalid type: integer `1`, expected string or map", "", "expected value"},
      // A key beside the three is refused, before a missing field is reported.
      {update, R"({"participant_id":"p","colour":"red"})",
       "unknown field `colour`, expected one of `participant_id`, `display_name`, `role`"},
      {update, R"({"colour":"red"})",
       "unknown field `colour`, expected one of `participant_id`, `display_name`, `role`"},
      {update, R"({"display_name":"a","display_name":"b","participant_id":"p"})",
       R"(={"display_name":"b","participant_id":"p"})", "", "duplicate field `display_name`"},
      {update, R"([])", "invalid length 0, expected struct ParticipantUpdate with 3 elements"},
      too_long(update, R"(["p",null,null,null])", 4, 3),

      {settings, R"({})", "={}"},
      {settings, R"([])", "={}"},
      {settings, R"({"dice_system":"DiceBot","voice_mode":"proximity","show_nameplates":false})",
       R"(={"dice_system":"DiceBot","show_nameplates":false,"voice_mode":"proximity"})"},
      {settings, R"([null,null,true])", R"(={"show_nameplates":true})"},
      // An empty object as the name's value is a unit only in buffered content.
      {settings, R"(["d",{"group":{}}])", R"(={"dice_system":"d","voice_mode":"group"})",
       "invalid type: map, expected unit", "invalid type: map, expected unit"},
      {settings, R"({"voice_mode":null})", "={}"},
      {settings, R"({"show_nameplates":null})", "invalid type: null, expected a boolean"},
      {settings, R"([null,null,null])", "invalid type: null, expected a boolean"},
      {settings, R"({"dice_system":5})", "invalid type: integer `5`, expected a string"},
      {settings, R"({"voice_mode":"Off"})",
       "unknown variant `Off`, expected one of `off`, `proximity`, `group`"},
      {settings, R"({"dice_system":"d","theme":"dark"})",
       "unknown field `theme`, expected one of `dice_system`, `voice_mode`, `show_nameplates`"},
      too_long(settings, R"([null,null,true,1])", 4, 3),

      {preferences, R"({})", "={}"},
      {preferences, R"([])", "={}"},
      {preferences, R"({"audio":{"master":0.5},"ui":null,"zoom":[1,2]})",
       R"(={"audio":{"master":0.5}})"},
      {preferences, R"([{"a":1},{},{},{"b":[]},{"c":null}])",
       R"(={"accessibility":{"c":null},"audio":{"a":1},"chat":{"b":[]},"locomotion":{},"ui":{}})"},
      {preferences, R"({"audio":1})", "invalid type: integer `1`, expected a map"},
      // A group held as a map ordered by key; a repeated key keeps its later value.
      {preferences, R"({"ui":{"b":1,"a":2,"b":3}})", R"(={"ui":{"a":2,"b":3}})"},
      too_long(preferences, R"([{},{},{},{},{},{}])", 6, 5),
  });
}

}  // namespace
}  // namespace vornakel::protocol
