// Actions and scene-enter actions: all 28 action types read, written and read back (a timeline
// nested in a timeline among them), by name and by index; the refusals; the writer's own forms;
// nesting beyond the reader's depth limit.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/commands/session_command.hpp"
#include "protocol/commands/tagged_values.hpp"
#include "protocol/tests/command_cases.hpp"

namespace vornakel::protocol {
namespace {

using command_cases::parse;
using codec::write_value;

// The mode matters for the tag: a buffered read takes the index of a variant as well as its name,
// a direct read takes the name and refuses the index.
codec::ReadResult<Action> read_action(const Json& value, TreeMode mode) { return codec::read_value<Action>(value, mode); }

// Whole numbers on purpose: the members are floats, so 1 is read and comes back as 1.0, as
// T_WRITTEN has it. A case built with T therefore needs a written text of its own, while one built
// with T_WRITTEN can do without.
const std::string T = R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]})";
const std::string T_WRITTEN =
    R"({"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]})";

// `fields` holds the members without braces or tag, so that object_of can put either the name or
// the index in front. An empty `written` means that the input is already its own written form,
// apart from the order of its keys.
struct TypeCase {
  std::string type;
  std::string fields;
  std::string written = {};
};

// The position of a row is the index of its variant, so a new type goes where the table has it,
// not simply at the end. A row needs a written text where reading changes the spelling:
// `"order":1` becomes 1.0, `{"se":{}}` becomes "se", and an action in array form becomes an
// object. The `"mass":2` in the physics row has none, so that number must come back as the integer
// it was.
std::vector<TypeCase> action_types() {
  return {
      {"object.set_transform", R"("target_object_id":"o","transform":)" + T,
       R"({"target_object_id":"o","transform":)" + T_WRITTEN + R"(,"type":"object.set_transform"})"},
      {"object.animate_transform",
       R"("target_object_id":"o","transform":)" + T_WRITTEN + R"(,"duration_ms":300,"easing":"ease","scope":"session")"},
      {"object.set_visible", R"("target_object_id":"o","visible":false)"},
      {"object.set_collision", R"("target_object_id":"o","collision":{"enabled":false,"layers":[1,2]})"},
      {"object.set_physics", R"("target_object_id":"o","physics":{"mass":2})"},
      {"object.set_material", R"("target_object_id":"o","material":{})"},
      {"object.spawn", R"("template_object_id":"t")"},
      {"object.despawn", R"("target_object_id":"o","force_release":true)"},
      {"object.attach", R"("target_object_id":"o","parent_id":"p","order":1)",
       R"({"order":1.0,"parent_id":"p","target_object_id":"o","type":"object.attach"})"},
      {"object.detach", R"("target_object_id":"o","force_release":true)"},
      {"item.reclaim", R"("target_object_id":"o","force_release":true)"},
      {"player.teleport", R"("position":[1,2,3],"rotation":[0,0,0,1],"fade":true)",
       R"({"fade":true,"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0],"type":"player.teleport"})"},
      {"state.set", R"("scope":"session","key":"k","value":5)",
       R"({"key":"k","scope":"session","type":"state.set","value":5.0})"},
      {"state.increment", R"("scope":"scene","key":"k","value":-2)",
       R"({"key":"k","scope":"scene","type":"state.increment","value":-2.0})"},
      {"audio.play",
       R"("asset_id":"a","channel":"bgm1","volume":0.8,"fade_ms":100,"loop":true,"audience":{"scope":"gm"})"},
      {"audio.stop", ""},
      {"audio.set_volume", R"("volume":1,"channel":{"se":{}})",
       R"({"channel":"se","type":"audio.set_volume","volume":1.0})"},
      {"scene.activate", R"("scene_id":"s","participant_ids":["p"],"reset":false)"},
      {"effect.play", R"("asset_id":"e","parameters":{"color":"red"},"scale":2,"transform":)" + T,
       R"({"asset_id":"e","parameters":{"color":"red"},"scale":2.0,"transform":)" + T_WRITTEN +
           R"(,"type":"effect.play"})"},
      {"effect.stop", R"("id":"e")"},
      {"animation.play", R"("target_object_id":"o","clip":"wave","loop":false)"},
      {"animation.stop", R"("id":"a")"},
      {"presentation.show",
       R"("text":"こんにちは","duration_ms":0,"audience":{"scope":"participants","participant_ids":["p"]})",
       R"({"audience":{"participant_ids":["p"],"scope":"participants"},"duration_ms":0,"text":"こんにちは","type":"presentation.show"})"},
      {"presentation.hide", R"("id":"p")"},
      {"dice.request", R"("command":"2d6","secret":true)"},
      {"event.emit",
       R"("event":{"type":"door.opened","object_id":"o","payload":{"n":1},"audience":{"scope":"all","include_gm":false}})",
       R"({"event":{"audience":{"include_gm":false,"scope":"all"},"object_id":"o","payload":{"n":1},"type":"door.opened"},"type":"event.emit"})"},
      // A timeline nested in a timeline; a step's action may itself use the array form.
      {"timeline.start",
       R"("id":"outer","steps":[{"at_ms":0,"action":{"type":"timeline.start","id":"inner","steps":[{"at_ms":10,"sync_with_previous_effect":false,"action":{"type":"state.set","scope":"session","key":"k","value":"on"}}]}},{"at_ms":20,"action":["timeline.stop","inner"]}])",
       R"({"id":"outer","steps":[{"action":{"id":"inner","steps":[{"action":{"key":"k","scope":"session","type":"state.set","value":"on"},"at_ms":10,"sync_with_previous_effect":false}],"type":"timeline.start"},"at_ms":0},{"action":{"id":"inner","type":"timeline.stop"},"at_ms":20}],"type":"timeline.start"})"},
      {"timeline.stop", R"("id":"t")"},
  };
}

// `tag` is raw JSON text, so a name has to arrive with its quotes and an index without.
// "audio.stop" has no fields, and the comma is left out for it: with its index the result is
// `{"type":15}`.
std::string object_of(const TypeCase& c, const std::string& tag) {
  return "{\"type\":" + tag + (c.fields.empty() ? "" : ",") + c.fields + "}";
}

TEST(CommandAction, EveryTypeByNameAndByIndexRoundTrips) {
  const auto cases = action_types();
  const auto& names = describe(codec::Tag<Action>{}).names;
  // A type added to the table without a case here stops the test at this line, which also keeps
  // `names[i]` below within its range.
  ASSERT_EQ(cases.size(), names.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.type, names[i]) << "table order";
    Json by_name = parse(object_of(c, "\"" + c.type + "\""));
    // The text is taken from the parsed tree, not from the input, because the tree sorts its keys
    // as the writer's output does.
    std::string written = c.written.empty() ? support::to_compact_json(by_name) : c.written;
    for (auto mode : {TreeMode::direct, TreeMode::buffered}) {
      auto read = read_action(by_name, mode);
      ASSERT_TRUE(read.has_value()) << c.type << ": " << read.error().message;
      // Ties the enumerators of ActionType to the table: the value of each must equal the position
      // of its name, or a value read as one type would be taken for another.
      EXPECT_EQ(static_cast<std::size_t>(read->type), i);
      EXPECT_EQ(support::to_compact_json(write_value(*read)), written);
    }
    // Reads the written form once more, as a tree in both modes and as text, and expects the same
    // tree each time.
    EXPECT_EQ(command_cases::reread<Action>(parse(written)), "") << c.type;

    // The same fields with a number for the tag, for example `"type":12` for "state.set". Buffered
    // content gives the same written form as the name does; the direct read refuses the number
    // before it looks at the fields.
    Json by_index = parse(object_of(c, std::to_string(i)));
    EXPECT_EQ(command_cases::outcome<Action>(by_index, TreeMode::buffered), "=" + written);
    EXPECT_EQ(command_cases::outcome<Action>(by_index, TreeMode::direct),
              "invalid type: integer `" + std::to_string(i) + "`, expected variant identifier");
  }
}

TEST(CommandAction, FormsAndRefusals) {
  // The list of names in the message is built from the table, so adding a type does not mean
  // editing the expected text.
  const std::string all = command_cases::one_of(describe(codec::Tag<Action>{}).names);
  // The leading "=" marks a value that was read and written back, so a written form cannot be
  // mistaken for a message. Three spellings of one action lead to this text: by name, by index 12,
  // and, further below, none of the refused ones.
  const std::string state_set = R"(={"key":"k","scope":"session","type":"state.set","value":5.0})";
  // Rows hold the input, the buffered result and, where it differs, the direct one. Lengths leave
  // out the tag: `["state.set","session","k"]` has length 2 against 3 fields. Index 28 is one past
  // the last, 27, and is refused for its value in buffered content, while -1 is no index at all
  // and is refused for its type in both modes. An unknown key such as "note" is dropped, whatever
  // it holds.
  command_cases::run<Action>({
      {R"(["state.set","session","k",5])", state_set},
      {R"([12,"session","k",5])", state_set, "invalid type: integer `12`, expected variant identifier"},
      {R"(["state.set","session","k"])", "invalid length 2, expected struct StateSet with 3 elements"},
      {R"(["state.set","session","k",5,6])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"type":"state.set","scope":"session","key":"k","value":"5"})",
       R"(={"key":"k","scope":"session","type":"state.set","value":"5"})"},
      {R"({"type":"state.set","scope":"session","key":"k","value":true})",
       R"(={"key":"k","scope":"session","type":"state.set","value":true})"},
      {R"({"type":"state.set","scope":"session","key":"k","value":null})",
       "data did not match any variant of untagged enum Scalar"},
      {R"({"type":"state.set","scope":"session","key":"k","value":[1]})",
       "data did not match any variant of untagged enum Scalar"},
      {R"({"type":"state.set","scope":"session","key":"k"})", "missing field `value`"},
      {R"({"type":"state.set","scope":"world","key":"k","value":1})",
       "unknown variant `world`, expected `session` or `scene`"},
      {R"({"type":28,"scope":"session","key":"k","value":5})",
       "invalid value: integer `28`, expected variant index 0 <= i < 28",
       "invalid type: integer `28`, expected variant identifier"},
      {R"({"type":-1,"scope":"session","key":"k","value":5})",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":"State.set","scope":"session","key":"k","value":5})",
       "unknown variant `State.set`, expected " + all},
      {R"({"scope":"session"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {"7", "invalid type: integer `7`, expected internally tagged enum Action"},
      {R"("audio.stop")", R"(invalid type: string "audio.stop", expected internally tagged enum Action)"},
      {R"({"type":"object.set_visible","target_object_id":"o","visible":false,"note":{"x":[]}})",
       R"(={"target_object_id":"o","type":"object.set_visible","visible":false})"},
      {R"({"type":"object.set_visible","target_object_id":"o","visible":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"effect.play"})", R"(={"type":"effect.play"})"},
      {R"(["effect.play"])", R"(={"type":"effect.play"})"},
      {R"({"type":"timeline.start","steps":[]})", R"(={"steps":[],"type":"timeline.start"})"},
      {R"({"type":"timeline.start"})", "missing field `steps`"},
      {R"({"type":"timeline.start","steps":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"timeline.start","steps":[{"at_ms":-5,"action":{"type":"audio.stop"}}]})",
       "invalid value: integer `-5`, expected u64"},
      {R"({"type":"timeline.start","steps":[{"at_ms":1.5,"action":{"type":"audio.stop"}}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"timeline.start","steps":[{"at_ms":1}]})", "missing field `action`"},
      // The first failing step, however deep, is the message.
      {R"({"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"audio.stop"}},{"at_ms":1,"action":{"type":"timeline.start","steps":[{"at_ms":2,"action":"audio.stop"}]}}]})",
       R"(invalid type: string "audio.stop", expected internally tagged enum Action)"},
      {R"({"type":"event.emit"})", "missing field `event`"},
      {R"({"type":"event.emit","event":{"id":"e"}})", "missing field `type`"},
      {R"({"type":"object.set_collision","target_object_id":"o","collision":null})",
       "invalid type: null, expected a map"},
      {R"({"type":"player.teleport","position":[1,2]})",
       "invalid length 2, expected an array of length 3"},
      {R"({"type":"audio.play"})", "missing field `asset_id`"},
  });
}

TEST(CommandAction, SceneEnterActions) {
  // This enum has a single variant, so 0 is its one index and 1 is already out of range.
  // "presentation.hide" is an Action, but not one that a scene may run on entering, and the
  // message names the one allowed.
  command_cases::run<SceneEnterAction>({
      {R"({"type":"presentation.show","title":"t"})", R"(={"title":"t","type":"presentation.show"})"},
      {R"({"type":0})", R"(={"type":"presentation.show"})",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"type":1})", "invalid value: integer `1`, expected variant index 0 <= i < 1",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"presentation.hide","id":"p"})",
       "unknown variant `presentation.hide`, expected `presentation.show`"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum SceneEnterAction"},
  });
  // The same presentation as an action and as a scene-enter action is written alike.
  Json given = parse(R"({"type":"presentation.show","id":"p","volume":0.5,"audience":["gm",true]})");
  auto action = read_action(given, TreeMode::buffered);
  auto enter = read_scene_enter_action(given, TreeMode::buffered);
  // Both must hold a value before either is dereferenced below. The two readers give different
  // types, so their written trees are what can be compared.
  ASSERT_TRUE(action.has_value() && enter.has_value());
  EXPECT_TRUE(support::json_equal(write_value(*action), write_value(*enter)));
}

TEST(CommandAction, WriterForms) {
  // These values are built in C++ instead of being read, so `type` and `payload` are set apart and
  // have to name the same variant.
  Action volume;
  volume.type = ActionType::audio_set_volume;
  // NaN can get in from C++ but not from JSON text. It is written as null, and since `volume` is
  // required and a float, the reader then refuses that null: a written form with a non-finite
  // number does not read back.
  volume.payload = AudioVolume{std::numeric_limits<double>::quiet_NaN(), std::nullopt,
                               std::nullopt, std::nullopt};
  Json written = write_value(volume);
  EXPECT_EQ(support::to_compact_json(written), R"({"type":"audio.set_volume","volume":null})");
  EXPECT_EQ(read_action(written, TreeMode::buffered).error().message,
            "invalid type: null, expected f64");

  Action teleport;
  teleport.type = ActionType::player_teleport;
  // Inside the triple the infinity becomes null in its own place, so the coordinates after it do
  // not shift. The three empty optionals leave no key.
  teleport.payload = ActionTeleport{{1.0, std::numeric_limits<double>::infinity(), 0.0},
                                    std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(support::to_compact_json(write_value(teleport)),
            R"({"position":[1.0,null,0.0],"type":"player.teleport"})");

  Action spawn;
  spawn.type = ActionType::object_spawn;
  // Without its optional members a spawn is written as its template and its tag, with no nulls for
  // the rest.
  spawn.payload = ObjectSpawn{"t", std::nullopt, std::nullopt};
  EXPECT_EQ(support::to_compact_json(write_value(spawn)),
            R"({"template_object_id":"t","type":"object.spawn"})");

  Action stop;
  stop.type = ActionType::audio_stop;
  // A payload without fields still has to be set; what is written is the tag alone.
  stop.payload = AudioStop{};
  EXPECT_EQ(support::to_compact_json(write_value(stop)), R"({"type":"audio.stop"})");
}

// {"type":"timeline.start","steps":[{"at_ms":0,"action": ...}]} around `inner`, `levels` times.
Json nested_timelines(int levels) {
  // The innermost action is a leaf: "timeline.stop" holds no steps, so the nesting ends here.
  Json action = Json{{"type", "timeline.stop"}, {"id", "t"}};
  // Each turn adds three containers: the step, the list of steps and the action around them. With
  // the leaf, 20 levels make 61 nested containers and 400 levels make 1201.
  for (int i = 0; i < levels; ++i) {
    Json step = Json::object();
    // An unsigned literal, the kind in which a u64 field is written back, so that json_equal can
    // find the trees equal with number kinds included.
    step["at_ms"] = 0u;
    // The tree built so far is moved into the step instead of being copied at every level.
    // `action` gets a new object on the next line, before it is used again.
    step["action"] = std::move(action);
    action = Json::object();
    action["type"] = "timeline.start";
    action["steps"] = Json::array({std::move(step)});
  }
  return action;
}

TEST(CommandAction, NestingIsBoundedByTheDepthLimit) {
  // Deep enough to go through the recursive reading many times, yet within the limit in both
  // modes, and the tree must come back unchanged.
  Json shallow = nested_timelines(20);
  for (auto mode : {TreeMode::direct, TreeMode::buffered}) {
    auto read = read_action(shallow, mode);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_TRUE(support::json_equal(write_value(*read), shallow));
  }

  // Well formed at every level, so depth is the one thing left to refuse. The reader has to answer
  // with an error here instead of running on down the stack.
  Json deep = nested_timelines(400);
  for (auto mode : {TreeMode::direct, TreeMode::buffered}) {
    auto read = read_action(deep, mode);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "recursion limit exceeded");
  }
  // Through a command's gate, below an edit batch and a collection entry.
  Json command = parse(
      R"({"operation_id":"op","expected_epoch":0,"type":"edit.batch","payload":{"operations":[{"type":"collection.upsert","collection":"automations","entity":{"actions":[]}}]}})");
  // Pushes a copy, as `deep` is written out as text further down. The command, its payload and the
  // lists and objects between them add six containers around the action.
  command["payload"]["operations"][0]["entity"]["actions"].push_back(deep);
  EXPECT_EQ(read_session_command_json(command).error().to_string(), "recursion limit exceeded");
  // The same command with the shallow action in the same place is accepted, which shows that the
  // refusal came from the depth and not from the envelope or the entry.
  command["payload"]["operations"][0]["entity"]["actions"][0] = shallow;
  EXPECT_TRUE(read_session_command_json(command).has_value());

  // JSON text is held to the same limit by its reader.
  std::string text = support::to_compact_json(deep);
  // Writing has no such limit: all 400 levels went into the text, and it is the reading that
  // stops.
  auto from_text = codec::read_text<Action>(text);
  ASSERT_FALSE(from_text.has_value());
  EXPECT_EQ(from_text.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace vornakel::protocol
