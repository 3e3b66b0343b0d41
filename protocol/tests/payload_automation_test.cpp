// Automation action payloads, timelines with their steps, emitted events and the manual run of
// a gimmick.
#include <gtest/gtest.h>

#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// Whole numbers on purpose: the spawn row splices this in as the third array element, and the
// written form then shows that each component is read as a float, 1 coming back as 1.0.
const std::string transform = R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";
// Expected counterpart of `transform`, with the same nine-plus-one components as floats. A value
// changed in one has to be changed in the other, or the spawn row fails.
const std::string transform_written =
    R"({"position":[0.0,1.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]})";

// A row gives a reader, an input and the expected outcome. An outcome starting with `=` means the
// input is accepted and is followed by the JSON written back, keys in alphabetical order;
// otherwise it is the exact error message. Array input goes by field position, which is not the
// alphabetical order of the output, so reordering a record's fields breaks its array rows while
// the object rows still pass.
TEST(PayloadAutomation, EveryRecordInBothFormsAndItsRefusals) {
  // Both fields are required, and `visible` takes a real boolean only: 1 is not converted to true,
  // and null does not count as absent.
  const auto visibility = reader<ObjectVisibility>();
  // The collision settings are a free map: `{}` is accepted and written back as `{}`, while null
  // and a list are refused because the key is required and must hold a map.
  const auto collision = reader<ObjectCollision>();
  // Inside the free map a number keeps its kind, so a mass of 2 is written as 2 and not as 2.0,
  // unlike the float fields of a transform.
  const auto physics = reader<ObjectPhysics>();
  // A bare `"red"` fails for not being a map.
  const auto material = reader<ObjectMaterial>();
  // Only the template id is required. In an array, null holds the place of a skipped optional
  // field: `["t",null,{...}]` has no parent but a transform, and `["t","p",null]` the reverse.
  // Neither null is written back.
  const auto spawn = reader<ObjectSpawn>();
  // The array order is position, participant, fade, rotation. Trailing nulls still count as
  // elements, so one position and four nulls make 5 against the 4 fields and are refused.
  const auto teleport = reader<ActionTeleport>();
  // The value may be a number, a string or a boolean, and its kind survives: 5 becomes 5.0, while
  // `"5"` stays a string. Null and lists fit none of these and get the untagged enum message.
  const auto state = reader<StateSet>();
  // The double brackets in the array row are two records: the outer array is the single field of
  // `EventEmit`, the inner one holds the five fields of the event (type, id, object, payload,
  // audience).
  const auto emit = reader<EventEmit>();
  // An empty payload map is written back and not dropped, so an event with `{}` stays distinct
  // from one without a payload.
  const auto event = reader<AutomationEvent>();
  // `steps` may be empty but not null or absent. In `[[]]` the outer array is the record and the
  // inner one its empty step list. Position 26 is `timeline.start` counted from zero in the list
  // of names in the unknown variant message, so inserting an action before it shifts the number
  // and breaks the nested row.
  const auto timeline = reader<TimelineStart>();
  // The action list has 28 names, so positions run from 0 to 27 and 28 is the first one refused; a
  // new action moves that bound in the message. `at_ms` is an unsigned integer: -1 is refused as a
  // wrong value, 1.5 already as a wrong type.
  const auto step = reader<TimelineStep>();
  // This record refuses a key it does not know, naming `force` in the message. A `confirmed` of
  // false is written back, so it remains distinguishable from an absent one.
  const auto run = reader<AutomationRun>();
  // Further outcomes after the first are for roads of reading that differ. The tag 26 is accepted
  // in buffered content and refused elsewhere; a repeated key is refused when text is read,
  // whereas a value tree holds one entry per key, here the later `true`.
  payload_cases::run({
      {visibility, R"({"target_object_id":"o","visible":false})", R"(={"target_object_id":"o","visible":false})"},
      {visibility, R"(["o",true])", R"(={"target_object_id":"o","visible":true})"},
      {visibility, R"(["o"])", "invalid length 1, expected struct ObjectVisibility with 2 elements"},
      {visibility, R"({"target_object_id":"o","visible":null})", "invalid type: null, expected a boolean"},
      {visibility, R"({"target_object_id":"o","visible":1})", "invalid type: integer `1`, expected a boolean"},
      {visibility, R"({"target_object_id":"o"})", "missing field `visible`"},

      {collision, R"({"target_object_id":"o","collision":{}})", R"(={"collision":{},"target_object_id":"o"})"},
      {collision, R"(["o",{"enabled":false}])", R"(={"collision":{"enabled":false},"target_object_id":"o"})"},
      {collision, R"({"target_object_id":"o","collision":null})", "invalid type: null, expected a map"},
      {collision, R"({"target_object_id":"o","collision":[]})", "invalid type: sequence, expected a map"},
      {collision, R"({"target_object_id":"o"})", "missing field `collision`"},
      {physics, R"(["o",{"mass":2}])", R"(={"physics":{"mass":2},"target_object_id":"o"})"},
      {physics, R"({"target_object_id":"o"})", "missing field `physics`"},
      {physics, R"(["o"])", "invalid length 1, expected struct ObjectPhysics with 2 elements"},
      {material, R"(["o",{"color":"#ffffff"}])", R"(={"material":{"color":"#ffffff"},"target_object_id":"o"})"},
      {material, R"({"target_object_id":"o","material":"red"})", R"(invalid type: string "red", expected a map)"},

      {spawn, R"({"template_object_id":"t"})", R"(={"template_object_id":"t"})"},
      {spawn, R"(["t",null,)" + transform + "]", R"(={"template_object_id":"t","transform":)" + transform_written + "}"},
      {spawn, R"(["t","p",null])", R"(={"parent_id":"p","template_object_id":"t"})"},
      {spawn, R"([])", "invalid length 0, expected struct ObjectSpawn with 3 elements"},

      {teleport, R"({"position":[1,2,3]})", R"(={"position":[1.0,2.0,3.0]})"},
      {teleport, R"([[1,2,3],"p",true,[0,0,0,1]])",
       R"(={"fade":true,"participant_id":"p","position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0]})"},
      {teleport, R"({"position":[1,2,3],"rotation":null})", R"(={"position":[1.0,2.0,3.0]})"},
      {teleport, R"({"position":[1,2]})", "invalid length 2, expected an array of length 3"},
      too_long(teleport, R"([[1,2,3],null,null,null,null])", 5, 4),

      {state, R"({"scope":"scene","key":"k","value":5})", R"(={"key":"k","scope":"scene","value":5.0})"},
      {state, R"(["session","k","5"])", R"(={"key":"k","scope":"session","value":"5"})"},
      {state, R"(["session","k",true])", R"(={"key":"k","scope":"session","value":true})"},
      {state, R"({"scope":"scene","key":"k","value":null})",
       "data did not match any variant of untagged enum Scalar"},
      {state, R"({"scope":"scene","key":"k","value":[1]})",
       "data did not match any variant of untagged enum Scalar"},
      {state, R"({"scope":null,"key":"k","value":1})", "invalid type: null, expected string or map", "",
       "expected value"},
      {state, R"(["scene","k"])", "invalid length 2, expected struct StateSet with 3 elements"},
      {state, R"({})", "missing field `scope`"},

      {emit, R"({"event":{"type":"door.opened"}})", R"(={"event":{"type":"door.opened"}})"},
      {emit, R"([["door.opened","e","o",{"by":"p"},{"scope":"all"}]])",
       R"(={"event":{"audience":{"scope":"all"},"id":"e","object_id":"o","payload":{"by":"p"},"type":"door.opened"}})"},
      {emit, R"({})", "missing field `event`"},
      {emit, R"([])", "invalid length 0, expected struct EventEmit with 1 element"},
      {event, R"({"type":"t","payload":{}})", R"(={"payload":{},"type":"t"})"},
      {event, R"({"type":"t","payload":[]})", "invalid type: sequence, expected a map"},
      {event, R"([])", "invalid length 0, expected struct AutomationEvent with 5 elements"},

      {timeline, R"({"steps":[]})", R"(={"steps":[]})"},
      {timeline, R"([[]])", R"(={"steps":[]})"},
      // A timeline started inside a timeline, by name and by position.
      {timeline,
       R"([[[0,{"type":"effect.stop","id":"e"}],{"at_ms":500,"action":[26,[[0,["presentation.hide","p"],true]],"inner"],"sync_with_previous_effect":false}],"tl","name","s",{"scope":"gm"}])",
       R"(={"audience":{"scope":"gm"},"id":"tl","name":"name","scene_id":"s","steps":[{"action":{"id":"e","type":"effect.stop"},"at_ms":0},{"action":{"id":"inner","steps":[{"action":{"id":"p","type":"presentation.hide"},"at_ms":0,"sync_with_previous_effect":true}],"type":"timeline.start"},"at_ms":500,"sync_with_previous_effect":false}]})",
       "invalid type: integer `26`, expected variant identifier",
       "invalid type: integer `26`, expected variant identifier"},
      {timeline, R"({})", "missing field `steps`"},
      {timeline, R"({"steps":null})", "invalid type: null, expected a sequence"},
      {timeline, R"({"steps":[[0,{"type":"effect.stop","id":"e"}],[1,{"type":"effect.jump"}]]})",
       "unknown variant `effect.jump`, expected one of `object.set_transform`, "
       "`object.animate_transform`, `object.set_visible`, `object.set_collision`, "
       "`object.set_physics`, `object.set_material`, `object.spawn`, `object.despawn`, "
       "`object.attach`, `object.detach`, `item.reclaim`, `player.teleport`, `state.set`, "
       "`state.increment`, `audio.play`, `audio.stop`, `audio.set_volume`, `scene.activate`, "
       "`effect.play`, `effect.stop`, `animation.play`, `animation.stop`, `presentation.show`, "
       "`presentation.hide`, `dice.request`, `event.emit`, `timeline.start`, `timeline.stop`"},

      {step, R"([0,{"type":"animation.stop","id":"a"}])", R"(={"action":{"id":"a","type":"animation.stop"},"at_ms":0})"},
      // The event's own `type` is a field beside the action's tag; a dice request carries the
      // chat record.
      {step, R"([5,{"type":"event.emit","event":{"type":"bell"}}])",
       R"(={"action":{"event":{"type":"bell"},"type":"event.emit"},"at_ms":5})"},
      {step, R"([5,["dice.request","1d6",null,null,"table"]])",
       R"(={"action":{"channel_id":"table","text":"1d6","type":"dice.request"},"at_ms":5})"},
      {step, R"([5,{"type":"event.emit"}])", "missing field `event`"},
      {step, R"({"at_ms":1,"action":{"type":"animation.stop"}})", "missing field `id`"},
      {step, R"({"at_ms":1,"action":{"id":"a"}})", "missing field `type`"},
      {step, R"({"at_ms":1,"action":[]})", "missing field `type`"},
      {step, R"({"at_ms":1,"action":"effect.stop"})",
       R"(invalid type: string "effect.stop", expected internally tagged enum Action)"},
      {step, R"({"at_ms":1,"action":[28]})", "invalid value: integer `28`, expected variant index 0 <= i < 28",
       "invalid type: integer `28`, expected variant identifier",
       "invalid type: integer `28`, expected variant identifier"},
      {step, R"({"at_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {step, R"({"at_ms":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {step, R"([0])", "invalid length 1, expected struct TimelineStep with 3 elements"},
      {step, R"({})", "missing field `at_ms`"},
      {step, R"({"at_ms":0,"action":{"type":"effect.stop","id":"e"},"sync_with_previous_effect":null,"sync_with_previous_effect":true})",
       R"(={"action":{"id":"e","type":"effect.stop"},"at_ms":0,"sync_with_previous_effect":true})", "",
       "duplicate field `sync_with_previous_effect`"},

      {run, R"({"automation_id":"a"})", R"(={"automation_id":"a"})"},
      {run, R"({"automation_id":"a","confirmed":false})", R"(={"automation_id":"a","confirmed":false})"},
      {run, R"(["a"])", R"(={"automation_id":"a"})"},
      {run, R"(["a",true])", R"(={"automation_id":"a","confirmed":true})"},
      {run, R"({"automation_id":"a","confirmed":true,"force":true})",
       "unknown field `force`, expected `automation_id` or `confirmed`"},
      {run, R"({"confirmed":true})", "missing field `automation_id`"},
      too_long(run, R"(["a",true,1])", 3, 2),
  });
}

}  // namespace
}  // namespace vornakel::protocol

namespace vornakel::protocol {
namespace {

// Timelines nest through their actions; a nesting deeper than the text reader allows is refused
// on every road instead of recursing on.
TEST(PayloadAutomation, NestedTimelinesStopAtTheNestingLimit) {
  // Builds the value from the inside out. `nest(1)` gives
  // `{"steps":[{"at_ms":0,"action":{"type":"timeline.start","steps":[]}}]}`, and each further pass
  // wraps the result once more.
  auto nest = [](int depth) {
    // The innermost timeline has an empty step list, which is valid, so depth is the only thing
    // that can get a nested value refused.
    Json timeline = {{"steps", Json::array()}};
    for (int i = 0; i < depth; ++i) {
      // The copy becomes the action itself: the tag sits in the same object as the payload's
      // `steps`, not around it.
      Json action = timeline;
      action["type"] = "timeline.start";
      // The unsigned literal gives `at_ms` the number kind of its unsigned field.
      Json step = {{"at_ms", 0u}, {"action", action}};
      // `Json::array` states that a list is meant; bare braces around a single step could be taken
      // for the step itself.
      timeline = {{"steps", Json::array({step})}};
    }
    return timeline;
  };
  // The control case: three levels have to pass, which shows that the refusal below comes from
  // depth and not from nesting as such.
  auto shallow = nest(3);
  for (auto mode : {codec::TreeMode::direct, codec::TreeMode::buffered}) {
    auto read = codec::read_value<TimelineStart>(shallow, mode);
    // Stops the test before `*read` is used without a value, and prints the reason.
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    // Equality after writing shows that no level lost its step and that absent optional fields add
    // no keys.
    EXPECT_TRUE(support::json_equal(codec::write_value(*read), shallow));
  }
  // Each pass adds three JSON levels (list, step, action), so this many passes go well beyond the
  // limit, and the test follows the constant if it changes.
  auto deep = nest(support::JsonTextReader::depth_limit);
  for (auto mode : {codec::TreeMode::direct, codec::TreeMode::buffered}) {
    // The tree was built in memory and never went through the text reader, so the limit has to be
    // enforced while the typed value is read.
    auto read = codec::read_value<TimelineStart>(deep, mode);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, codec::recursion_limit_text);
  }
  // The same value as text has to end in the same message, so a caller sees one error whichever
  // road the input took.
  auto text = codec::read_text<TimelineStart>(support::to_compact_json(deep));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, codec::recursion_limit_text);
}

}  // namespace
}  // namespace vornakel::protocol
