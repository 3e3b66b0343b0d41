// Scene, timer, audio and voice payloads.
#include <gtest/gtest.h>

#include "protocol/payloads/scene_audio_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// Feeds JSON texts to the reader of each record and states the outcome. Text after "=" is the
// accepted record written back with its keys in alphabetical order; other text is the refusal. A
// record may arrive as an object or as an array in a fixed field order, so reordering fields
// changes what an array means. Trailing optional elements may be left off, required ones may not.
TEST(PayloadSceneAudio, EveryRecordInBothFormsAndItsRefusals) {
  // The array has scene_id first, reset second, participant_ids fifth and spawn_object_id last.
  // Only scene_id is required, so one element is enough and seven exceed the six fields. A null
  // counts as absent, while an empty participant_ids list is kept.
  const auto activate = reader<SceneActivate>();
  // Both fields are required, and for an empty object the refusal names scene_ids. The revision is
  // unsigned: -1 is refused as an invalid value, but 1.0 as an invalid type although it is a whole
  // number.
  const auto reorder = reader<SceneReorder>();
  // The duration takes the full signed 64-bit range, negatives included. One above the maximum
  // still parses as an unsigned integer and fails as an invalid value; one below the minimum fits
  // no 64-bit integer, becomes a floating point number and fails as an invalid type.
  const auto timer_start = reader<TimerStart>();
  // An unknown key is dropped here: "other" does not come back in the written record.
  const auto timer = reader<TimerRef>();
  // Array order is asset_id, channel, volume, fade_ms, loop, audience. The volume is a double, so
  // 1 is written back as 1.0, and -1 is accepted because reading does not check its range. The
  // fade is unsigned and refuses -1.
  const auto play = reader<AudioPlay>();
  // No field is required, so both {} and [] give an empty record. A channel may also be sent as an
  // object with the channel's name as key and null as value.
  const auto stop = reader<AudioStop>();
  // The required volume comes first in the array, before channel, fade_ms and audience. Unlike an
  // optional field it refuses null, with a type error rather than as a missing field.
  const auto volume = reader<AudioVolume>();
  const auto loop = reader<AudioLoop>();
  // Both fields are required, yet the participant list may be empty. A null list is refused
  // instead of being read as empty.
  const auto group_create = reader<VoiceGroupCreate>();
  // Only channel_id is required. An empty participant_ids list is written back as [] and so stays
  // distinct from an absent one, whereas a null name is the same as no name.
  const auto group_update = reader<VoiceGroupUpdate>();
  // A muted flag left out stays absent, distinct from an explicit false. The text "true" is not
  // taken as a boolean.
  const auto mute = reader<VoiceMute>();
  payload_cases::run({
      // A boolean left out stays without value: it is not written as false.
      {activate, R"({"scene_id":"s"})", R"(={"scene_id":"s"})"},
      {activate, R"(["s"])", R"(={"scene_id":"s"})"},
      {activate, R"(["s",false,true,true,["p1"],"spawn"])",
       R"(={"move_participants":true,"participant_ids":["p1"],"reset":false,"scene_id":"s","skip_audio":true,"spawn_object_id":"spawn"})"},
      {activate, R"({"scene_id":"s","participant_ids":[]})", R"(={"participant_ids":[],"scene_id":"s"})"},
      {activate, R"({"scene_id":"s","participant_ids":null,"reset":null})", R"(={"scene_id":"s"})"},
      {activate, R"({"scene_id":"s","reset":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {activate, R"([])", "invalid length 0, expected struct SceneActivate with 6 elements"},
      too_long(activate, R"(["s",null,null,null,null,null,null])", 7, 6),
      {activate, R"({"scene_id":"a","scene_id":"a"})", R"(={"scene_id":"a"})", "",
       "duplicate field `scene_id`"},

      {reorder, R"({"scene_ids":["b","a"],"expected_revision":0})",
       R"(={"expected_revision":0,"scene_ids":["b","a"]})"},
      {reorder, R"([[],7])", R"(={"expected_revision":7,"scene_ids":[]})"},
      {reorder, R"([["a"]])", "invalid length 1, expected struct SceneReorder with 2 elements"},
      {reorder, R"({})", "missing field `scene_ids`"},
      {reorder, R"({"scene_ids":[]})", "missing field `expected_revision`"},
      {reorder, R"({"scene_ids":[],"expected_revision":-1})",
       "invalid value: integer `-1`, expected u64"},
      {reorder, R"({"scene_ids":[],"expected_revision":1.0})",
       "invalid type: floating point `1.0`, expected u64"},

      {timer_start, R"({"duration_ms":-5})", R"(={"duration_ms":-5})"},
      {timer_start, R"([9223372036854775807])", R"(={"duration_ms":9223372036854775807})"},
      {timer_start, R"([1500,null,"s"])", R"(={"duration_ms":1500,"scene_id":"s"})"},
      {timer_start, R"([-9223372036854775808])", R"(={"duration_ms":-9223372036854775808})"},
      {timer_start, R"([-9223372036854775809])",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {timer_start, R"({"duration_ms":1,"name":"n","scene_id":"s"})",
       R"(={"duration_ms":1,"name":"n","scene_id":"s"})"},
      {timer_start, R"({"duration_ms":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {timer_start, R"({"duration_ms":1500.0})", "invalid type: floating point `1500.0`, expected i64"},
      {timer_start, R"({"duration_ms":"15"})", R"(invalid type: string "15", expected i64)"},
      {timer_start, R"([])", "invalid length 0, expected struct TimerStart with 3 elements"},
      // The name and scene are kept as sent, but the record still asks for text.
      {timer_start, R"({"duration_ms":1,"name":5})", "invalid type: integer `5`, expected a string"},
      {timer_start, R"([1,null,{"id":"s"}])", "invalid type: map, expected a string"},

      {timer, R"({"timer_id":"t","other":[1]})", R"(={"timer_id":"t"})"},
      {timer, R"(["t"])", R"(={"timer_id":"t"})"},
      {timer, R"([])", "invalid length 0, expected struct TimerRef with 1 element"},
      too_long(timer, R"(["t","u"])", 2, 1),
      {timer, "true", "invalid type: boolean `true`, expected struct TimerRef"},

      {play, R"({"asset_id":"a"})", R"(={"asset_id":"a"})"},
      {play, R"(["a"])", R"(={"asset_id":"a"})"},
      {play, R"(["a","bgm2",1,500,false,{"scope":"all","include_gm":false}])",
       R"(={"asset_id":"a","audience":{"include_gm":false,"scope":"all"},"channel":"bgm2","fade_ms":500,"loop":false,"volume":1.0})"},
      {play, R"({"asset_id":"a","volume":-1,"audience":null})", R"(={"asset_id":"a","volume":-1.0})"},
      {play, R"({"asset_id":"a","volume":"loud"})", R"(invalid type: string "loud", expected f64)"},
      {play, R"({"asset_id":"a","fade_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {play, R"({"asset_id":"a","channel":"bgm3"})",
       "unknown variant `bgm3`, expected one of `bgm1`, `bgm2`, `environment`, `se`"},
      {play, R"({"channel":"se"})", "missing field `asset_id`"},
      {play, R"([])", "invalid length 0, expected struct AudioPlay with 6 elements"},
      too_long(play, R"(["a",null,null,null,null,null,null])", 7, 6),

      {stop, R"({})", "={}"},
      {stop, R"([])", "={}"},
      {stop, R"([null,500])", R"(={"fade_ms":500})"},
      {stop, R"({"channel":{"environment":null},"audience":{"scope":"gm"}})",
       R"(={"audience":{"scope":"gm"},"channel":"environment"})"},
      too_long(stop, R"([null,null,null,null])", 4, 3),

      {volume, R"({"volume":1})", R"(={"volume":1.0})"},
      {volume, R"([0.25,"se",100,{"scope":"owner","include_gm":true}])",
       R"(={"audience":{"include_gm":true,"scope":"owner"},"channel":"se","fade_ms":100,"volume":0.25})"},
      {volume, R"({})", "missing field `volume`"},
      {volume, R"({"volume":null})", "invalid type: null, expected f64"},

      {loop, R"([true])", R"(={"loop":true})"},
      {loop, R"({"loop":false,"channel":"bgm1"})", R"(={"channel":"bgm1","loop":false})"},
      {loop, R"({"channel":"bgm1"})", "missing field `loop`"},
      {loop, R"({"loop":1})", "invalid type: integer `1`, expected a boolean"},
      {loop, R"({"loop":null})", "invalid type: null, expected a boolean"},
      {loop, R"([])", "invalid length 0, expected struct AudioLoop with 2 elements"},

      {group_create, R"({"name":"n","participant_ids":[]})", R"(={"name":"n","participant_ids":[]})"},
      {group_create, R"(["n",["p","q"]])", R"(={"name":"n","participant_ids":["p","q"]})"},
      {group_create, R"({"name":"n"})", "missing field `participant_ids`"},
      {group_create, R"({"name":"n","participant_ids":null})", "invalid type: null, expected a sequence"},
      {group_create, R"(["n"])", "invalid length 1, expected struct VoiceGroupCreate with 2 elements"},

      {group_update, R"({"channel_id":"v"})", R"(={"channel_id":"v"})"},
      {group_update, R"(["v","n",[]])", R"(={"channel_id":"v","name":"n","participant_ids":[]})"},
      {group_update, R"({"channel_id":"v","name":null})", R"(={"channel_id":"v"})"},
      {group_update, R"([])", "invalid length 0, expected struct VoiceGroupUpdate with 3 elements"},

      {mute, R"({"participant_id":"p"})", R"(={"participant_id":"p"})"},
      {mute, R"(["p",false])", R"(={"muted":false,"participant_id":"p"})"},
      {mute, R"({"participant_id":"p","muted":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {mute, R"([])", "invalid length 0, expected struct VoiceMute with 2 elements"},
  });
}

}  // namespace
}  // namespace vornakel::protocol
