// Session and draft command envelopes: every command type from a minimal payload on each road
// (the typed reading of a value tree, JSON text), and the refusals of both readings.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/commands/session_command.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol {
namespace {

// The members are views and own nothing, so the characters behind them must outlive the table.
// String literals do; text built at run time needs storage of its own.
struct TypeCase {
  std::string_view type;
  // Must be compact with sorted keys when written is left empty, because it is then compared as
  // raw text with the writer's output, without being parsed and printed first.
  std::string_view payload;
  // The payload as written back ("" when the same as given).
  std::string_view written = {};
};

// Whole numbers again, so a payload that contains it comes back with 0.0 and 1.0 and needs its own
// written form.
const char* const transform = R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";

// Every command type in table order, each with the least payload its record takes.
std::vector<TypeCase> command_types() {
  // This payload is put together at run time from the shared transform, so unlike the other rows
  // it is not a literal.
  std::string grab = std::string(R"({"generation":1,"object_id":"o","token":"t","transform":)") +
                     transform + "}";
  // The row below keeps a view of this string. Being static it outlives the call; a view of the
  // local grab would dangle as soon as the table was returned. It is set on the first call, and
  // later calls build the same text.
  static const std::string grab_text = grab;
  // Row order is part of the test: a row's position must equal the numeric value of its command
  // type, so chat.send is 56, and the draft commands must stay the last six. A written form
  // appears where the payload changes: unknown keys are dropped, ["p"] becomes an object,
  // {"gm":null} becomes "gm", 3 becomes 3.0, and motion.play gains a null avatar_asset_id.
  return {
      {"participant.ready", "{}"},
      {"participant.teleport_ready", R"({"event_id":"e"})"},
      {"participant.leave", R"({"ignored":[1]})", "{}"},
      {"participant.block", R"({"blocked":true,"participant_id":"p"})"},
      {"participant.update", R"({"participant_id":"p"})"},
      {"member.set_role", R"({"participant_id":"p","role":{"gm":null}})",
       R"({"participant_id":"p","role":"gm"})"},
      {"participant.kick", R"({"participant_id":"p"})"},
      {"participant.ban", R"(["p"])", R"({"participant_id":"p"})"},
      {"session.settings", "{}"},
      {"preferences.update", "{}"},
      {"avatar.set", "{}"},
      {"motion.play",
       R"({"intent_seq":1,"loop":false,"motion_asset_id":"m","motion_target_generation":"g"})",
       R"({"avatar_asset_id":null,"intent_seq":1,"loop":false,"motion_asset_id":"m","motion_target_generation":"g"})"},
      {"motion.stop", R"({"intent_seq":1,"motion_target_generation":"g"})"},
      {"player.teleport", R"({"position":[0,1,2]})", R"({"position":[0.0,1.0,2.0]})"},
      {"player.return_to_spawn", "[]", "{}"},
      {"action.timeline.stop", R"({"id":"t"})"},
      {"timer.start", R"({"duration_ms":1000})"},
      {"timer.cancel", R"({"timer_id":"t"})"},
      {"timer.pause", R"({"timer_id":"t"})"},
      {"timer.resume", R"({"timer_id":"t"})"},
      {"character.avatar.place", R"({"character_id":"c"})"},
      {"character.avatar.stow", R"({"character_id":"c"})"},
      {"character.possess", R"({"character_id":"c"})"},
      {"character.release", "{}"},
      {"character.create", R"({"name":"n"})"},
      {"character.duplicate", R"({"character_id":"c"})"},
      {"character.update", R"({"changes":{},"character_id":"c"})"},
      {"character.delete", R"({"character_id":"c"})"},
      {"character.status", R"({"character_id":"c","status_id":"hp","value":3})",
       R"({"character_id":"c","status_id":"hp","value":3.0})"},
      {"handout.create", R"({"title":"t"})"},
      {"handout.update", R"({"changes":{},"handout_id":"h"})"},
      {"handout.publish", R"({"handout_id":"h"})"},
      {"scene.activate", R"({"scene_id":"s"})"},
      {"scene.reorder", R"({"expected_revision":0,"scene_ids":[]})"},
      {"audio.play", R"({"asset_id":"a"})"},
      {"audio.stop", "{}"},
      {"audio.set_volume", R"({"volume":0.5})"},
      {"audio.set_loop", R"({"loop":true})"},
      {"effect.stop", R"({"id":"e"})"},
      {"presentation.show", "{}"},
      {"presentation.hide", R"({"id":"p"})"},
      {"object.grab_move", grab_text,
       R"({"generation":1,"object_id":"o","token":"t","transform":{"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]}})"},
      {"interaction.use", R"({"object_id":"o"})"},
      {"interaction.place", R"({"generation":1,"object_id":"o","token":"t"})"},
      {"item.store", R"({"object_id":"o"})"},
      {"item.retrieve", R"({"object_id":"o","position":[1.5,0,0]})",
       R"({"object_id":"o","position":[1.5,0.0,0.0]})"},
      {"item.reclaim", R"({"object_id":"o"})"},
      {"item.collect", R"({"object_id":"o"})"},
      {"item.reset", R"({"object_id":"o"})"},
      {"automation.run", R"({"automation_id":"a"})"},
      {"voice.channel.create", R"({"name":"n","participant_ids":[]})"},
      {"voice.channel.update", R"({"channel_id":"v"})"},
      {"voice.channel.close", R"({"channel_id":"v"})"},
      {"voice.mute", R"({"participant_id":"p"})"},
      {"channel.create", R"({"name":"n"})"},
      {"channel.update", R"({"channel_id":"c"})"},
      {"chat.send", "{}"},
      {"dice.request", R"({"command":"1d6"})"},
      {"chat.edit", R"({"message_id":"m","text":"t"})"},
      {"chat.delete", R"({"message_id":"m"})"},
      {"chat.reveal", R"({"channel_id":"c","message_ids":[]})"},
      {"dice.reveal", R"({"message_id":"m"})"},
      {"edit.batch", R"({"operations":[]})"},
      {"edit.undo", "{}"},
      {"edit.redo", "{}"},
      {"lease.acquire", "{}"},
      {"lease.renew", R"({"generation":1,"token":"t"})"},
      {"lease.release", R"({"generation":1,"token":"t"})"},
  };
}

// Reports bad test input with its text but lets the caller go on. It uses EXPECT because the
// ASSERT macros return without a value and can't stand in a function that returns one.
Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  // Falls back to a null value, so the caller still has something to read and the failure above
  // remains the first one shown.
  return value ? *value : Json();
}

// Wraps a payload with fixed values for the other fields. The type is placed between quotes and
// the payload goes in as raw JSON, neither of them escaped. The type comes before the payload, so
// the text road already knows which record to read when it gets there.
std::string envelope(std::string_view type, std::string_view payload) {
  return std::string(R"({"operation_id":"op","expected_epoch":0,"type":")") +
         std::string(type) + R"(","payload":)" + std::string(payload) + "}";
}

// Builds the end of an "unknown variant" message from the rows at from and after. With 68 rows,
// from 0 lists every command and from 62 lists `edit.batch` through `lease.release`.
std::string names_of(const std::vector<TypeCase>& cases, std::size_t from) {
  std::string out = "one of ";
  for (std::size_t i = from; i < cases.size(); ++i) {
    // Compares with from rather than 0, so a list that starts in the middle of the table gets no
    // leading comma.
    if (i > from) out += ", ";
    out += "`" + std::string(cases[i].type) + "`";
  }
  return out;
}

// Takes each row through the tree reader first and uses its written form as the yardstick. The
// text reader, a second reading of the written form and, for the last six rows, the draft reader
// are then compared with it.
TEST(CommandEnvelope, EveryCommandTypeReadsOnEveryRoad) {
  const auto cases = command_types();
  const auto& names = describe(codec::Tag<CommandType>{}).names;
  // Must stop the test here: names is indexed by the row number below, and the position of the
  // draft rows is counted back from the end of this table.
  ASSERT_EQ(cases.size(), names.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The enum check further down relies on the same order; this one names the type that is out of
    // place.
    EXPECT_EQ(c.type, names[i]) << "table order";
    std::string text = envelope(c.type, c.payload);
    Json tree = parse(text);
    // Copied before any reading, so that a change made by the reader would show up in the
    // comparison below.
    const Json before = tree;
    // Taken as raw text, with the payload standing in when no other form is given.
    std::string written = std::string(c.written.empty() ? c.payload : c.written);

    auto typed = read_session_command_json(tree);
    ASSERT_TRUE(typed.has_value()) << text << ": " << typed.error().message;
    // The enum value is the row number: edit.undo is row 63 and must read as 63.
    EXPECT_EQ(static_cast<std::size_t>(typed->command.type), i) << text;
    Json out = session_command_digest_form(*typed);
    // Fixes the exact text of the digest form: sorted keys, no spaces, and no preconditions key
    // when the envelope had none.
    EXPECT_EQ(support::to_compact_json(out),
              R"({"expected_epoch":0,"operation_id":"op","payload":)" + written + R"(,"type":")" +
                  std::string(c.type) + R"("})");
    // The same tree goes to the draft reader later in the loop, so it has to come out of this
    // reading unchanged.
    EXPECT_TRUE(support::json_equal(tree, before)) << "the caller's value changed: " << text;

    // Reads the characters directly, without building a tree first. The result is compared through
    // its digest form, so both roads must lead to the same command.
    auto from_text = codec::read_text<SessionCommand>(text);
    ASSERT_TRUE(from_text.has_value()) << text << ": " << from_text.error().to_string();
    EXPECT_TRUE(support::json_equal(session_command_digest_form(*from_text), out)) << text;

    // The written form is a fixed point.
    auto again = read_session_command_json(out);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    // For participant.ban the input was ["p"] and the first output {"participant_id":"p"}; reading
    // that output has to give it back with nothing further changed.
    EXPECT_TRUE(support::json_equal(session_command_digest_form(*again), out)) << text;

    // The last six are the draft operations, with the same records.
    if (i >= cases.size() - 6) {
      // Row 62 is the first to get here. The tree still carries expected_epoch, which a draft
      // command doesn't have, so this also shows that the draft reader passes over it.
      auto draft = read_draft_command_json(tree);
      ASSERT_TRUE(draft.has_value()) << text;
      Json draft_out = codec::write_value(*draft);
      // The draft form is the session form without the epoch. Deriving it from out keeps the two
      // envelopes tied together, with no second table of expected texts.
      Json expected = out;
      expected.erase("expected_epoch");
      EXPECT_TRUE(support::json_equal(draft_out, expected)) << support::to_compact_json(draft_out);
    }
  }
}

// One envelope and its outcome on both roads. The text message is given where the roads differ,
// mostly because a tree is read in key order and text in the order it was typed.
struct GateCase {
  std::string input;
  // "" for acceptance, else the message.
  std::string expected;
  // The JSON text road's message where it differs.
  std::string text = {};
};

// Runs each input through the tree reader and then the text reader of the chosen envelope. An
// accepted input leaves its message empty, so acceptance and refusal are checked by the same
// comparison.
void run_gate(bool draft, const std::vector<GateCase>& cases) {
  for (const auto& c : cases) {
    Json tree = parse(c.input);
    // Kept for the comparison after the reading, which is made for refused inputs too: a failed
    // reading must not leave the tree half changed.
    const Json before = tree;
    std::string refusal;
    if (draft) {
      auto read = read_draft_command_json(tree);
      // Uses the full printed error, not just its message. Matching it with the bare expected text
      // also shows that a tree error prints no position.
      if (!read) refusal = read.error().to_string();
    } else if (auto read = read_session_command_json(tree); !read) {
      refusal = read.error().to_string();
    }
    EXPECT_EQ(refusal, c.expected) << c.input;
    EXPECT_TRUE(support::json_equal(tree, before)) << "the caller's value changed: " << c.input;
    std::string from_text;
    if (draft) {
      auto read = codec::read_text<DraftCommand>(c.input);
      // Takes the bare message here, since an error from text also carries a position that the
      // expected strings don't include.
      if (!read) from_text = read.error().message;
    } else {
      auto read = codec::read_text<SessionCommand>(c.input);
      if (!read) from_text = read.error().message;
    }
    // An empty text means "same as expected", so it can't be used to say that the text road
    // accepts what the tree road refuses.
    EXPECT_EQ(from_text, c.text.empty() ? c.expected : c.text) << "text: " << c.input;
  }
}

// Each row changes one part of an otherwise good envelope, so the message can be traced to that
// part. Where two parts are bad, the row settles which one is reported.
TEST(CommandEnvelope, SessionGateRefusals) {
  const auto cases = command_types();
  const std::string all = names_of(cases, 0);
  // Has no braces, so the rows can add their own keys around it. Both values are valid, which
  // keeps these two fields from being the reason for a refusal.
  const std::string ok = R"("operation_id":"op","expected_epoch":0)";
  // With operation_id 5 and expected_epoch true, the tree road reports the boolean because
  // expected_epoch sorts first, and the text road reports the 5 because it was typed first. The
  // largest epoch taken is 18446744073709551615, while 2.0 is refused although it is a whole
  // number. A type may also be a map with one key: {"chat.send":null} and {"chat.send":{}} name
  // the command, but a 1 in that place is refused. Four precondition elements fail on both roads,
  // with a different message on each.
  run_gate(false, {
      // The payload is required whatever the record; Empty takes any object or an empty array.
      {"{" + ok + R"(,"type":"edit.undo"})", "missing field `payload`"},
      {"{" + ok + R"(,"type":"edit.undo","payload":{"any":{"deep":[1]}}})", ""},
      {"{" + ok + R"(,"type":"edit.undo","payload":[]})", ""},
      {"{" + ok + R"(,"type":"edit.undo","payload":null})",
       "invalid type: null, expected struct Empty"},
      {"{" + ok + R"(,"type":"edit.undo","payload":[1]})",
       "invalid length 1, expected 0 elements in sequence"},
      // Extra keys of any name and value are ignored, the empty key too.
      {"{" + ok + R"(,"type":"edit.undo","payload":{},"":null,"x":[{"type":5}]})", ""},
      // Own keys in key order: expected_epoch is met before operation_id.
      {R"({"type":"edit.undo","payload":{}})", "missing field `operation_id`"},
      {R"({"operation_id":"op","type":"edit.undo","payload":{}})", "missing field `expected_epoch`"},
      // Text is read in its own order.
      {R"({"operation_id":5,"expected_epoch":true,"type":"edit.undo","payload":{}})",
       "invalid type: boolean `true`, expected u64", "invalid type: integer `5`, expected a string"},
      {R"({"operation_id":5,"expected_epoch":1,"type":"edit.undo","payload":{}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"operation_id":"","expected_epoch":18446744073709551615,"type":"edit.undo","payload":{}})", ""},
      {R"({"operation_id":"op","expected_epoch":-1,"type":"edit.undo","payload":{}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"operation_id":"op","expected_epoch":1.5,"type":"edit.undo","payload":{}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"operation_id":"op","expected_epoch":2.0,"type":"edit.undo","payload":{}})",
       "invalid type: floating point `2.0`, expected u64"},
      // Names are matched exactly; a variant's number is never its tag.
      {"{" + ok + R"(,"type":"Chat.send","payload":{}})",
       "unknown variant `Chat.send`, expected " + all},
      {"{" + ok + R"(,"type":"CHAT.SEND","payload":{}})",
       "unknown variant `CHAT.SEND`, expected " + all},
      {"{" + ok + R"(,"type":"chat.send "})", "unknown variant `chat.send `, expected " + all},
      {"{" + ok + R"(,"type":56,"payload":{}})", "invalid type: integer `56`, expected string or map"},
      {"{" + ok + R"(,"type":null,"payload":{}})", "invalid type: null, expected string or map"},
      {"{" + ok + R"(,"type":["chat.send"],"payload":{}})",
       "invalid type: sequence, expected string or map"},
      {"{" + ok + R"(,"type":{"chat.send":null},"payload":{"text":"x"}})", ""},
      {"{" + ok + R"(,"type":{"chat.send":{}},"payload":{"text":"x"}})", ""},
      {"{" + ok + R"(,"type":{"chat.send":1},"payload":{}})",
       "invalid type: integer `1`, expected unit"},
      {"{" + ok + R"(,"type":{"nope":1},"payload":{}})",
       "unknown variant `nope`, expected " + all},
      {"{" + ok + R"(,"type":{},"payload":{}})", "invalid value: map, expected map with a single key"},
      {"{" + ok + R"(,"type":{"chat.send":null,"chat.edit":null},"payload":{}})",
       "invalid value: map, expected map with a single key"},
      // The type is read before the payload, wherever each stands.
      {"{" + ok + R"(,"type":"nope"})", "unknown variant `nope`, expected " + all},
      {"{" + ok + R"(,"type":"nope","payload":null})", "unknown variant `nope`, expected " + all},
      {"{" + ok + R"(,"payload":{}})", "missing field `type`"},
      {"{" + ok + "}", "missing field `type`"},
      {"{" + ok + R"(,"type":"chat.edit","payload":{"text":"t"}})", "missing field `message_id`"},
      {"{" + ok + R"(,"type":"participant.update","payload":{"participant_id":"p","x":1}})",
       "unknown field `x`, expected one of `participant_id`, `display_name`, `role`"},
      // A bad element deep in a list: that element's message alone.
      {"{" + ok +
           R"(,"type":"edit.batch","payload":{"operations":[{"type":"object.delete","target_object_id":"a"},{"type":"object.rename","target_object_id":"b","name":"n"},{"type":"collection.upsert","collection":"automations","entity":{"actions":[{"type":"state.set","scope":"session","key":"k","value":1},{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"audio.stop"}},{"at_ms":5,"action":{"type":"object.set_visible","target_object_id":"o","visible":1}}]}]}}]}})",
       "invalid type: integer `1`, expected a boolean"},
      // Preconditions: none, empty, object or array of exactly three.
      {"{" + ok + R"(,"preconditions":null,"type":"edit.undo","payload":{}})", ""},
      {"{" + ok + R"(,"preconditions":[],"type":"edit.undo","payload":{}})", ""},
      {"{" + ok + R"(,"preconditions":[["character","c1",3],{"entity_type":"a","entity_id":"b","revision":0,"x":1}],"type":"edit.undo","payload":{}})", ""},
      {"{" + ok + R"(,"preconditions":[["character","c1"]],"type":"edit.undo","payload":{}})",
       "invalid length 2, expected struct Precondition with 3 elements"},
      {"{" + ok + R"(,"preconditions":[[]],"type":"edit.undo","payload":{}})",
       "invalid length 0, expected struct Precondition with 3 elements"},
      {"{" + ok + R"(,"preconditions":[["character","c1",3,4]],"type":"edit.undo","payload":{}})",
       "invalid length 4, expected fewer elements in array", "trailing characters"},
      {"{" + ok + R"(,"preconditions":[["character",7,3]],"type":"edit.undo","payload":{}})",
       "invalid type: integer `7`, expected a string"},
      {"{" + ok + R"(,"preconditions":[["character","c",-3]],"type":"edit.undo","payload":{}})",
       "invalid value: integer `-3`, expected u64"},
      {"{" + ok + R"(,"preconditions":[5],"type":"edit.undo","payload":{}})",
       "invalid type: integer `5`, expected struct Precondition"},
      {"{" + ok + R"(,"preconditions":[{"entity_type":"a","entity_id":"b"}],"type":"edit.undo","payload":{}})",
       "missing field `revision`"},
      {"{" + ok + R"(,"preconditions":[{"revision":1}],"type":"edit.undo","payload":{}})",
       "missing field `entity_type`"},
      {"{" + ok + R"(,"preconditions":{},"type":"edit.undo","payload":{}})",
       "invalid type: map, expected a sequence"},
      // Only an object is an envelope.
      {R"([{"operation_id":"op","expected_epoch":0,"type":"edit.undo","payload":{}}])",
       "invalid type: sequence, expected struct SessionCommand"},
      {R"("edit.undo")", R"(invalid type: string "edit.undo", expected struct SessionCommand)"},
      {"7", "invalid type: integer `7`, expected struct SessionCommand"},
      {"false", "invalid type: boolean `false`, expected struct SessionCommand"},
      {"null", "invalid type: null, expected struct SessionCommand"},
  });
}

// Shows what sets the draft envelope apart, its missing epoch and its shorter list of types, and
// that type, payload and precondition errors read the same as for a session command.
TEST(CommandEnvelope, DraftGateRefusals) {
  const auto cases = command_types();
  // Starts at row 62 of 68. The list in the message must hold the draft commands alone, so
  // chat.send is an unknown variant here though the session envelope takes it.
  const std::string drafts = names_of(cases, cases.size() - 6);
  // The operation with type 24 is refused as out of range, not as a wrong type. That shows
  // operations inside a payload are read as buffered content, where an index is a legal tag, even
  // when the envelope itself comes from text.
  run_gate(true, {
      {R"({"operation_id":"op","type":"edit.redo","payload":{}})", ""},
      // No epoch of its own: the key is ignored whatever it holds.
      {R"({"operation_id":"op","expected_epoch":"x","type":"edit.redo","payload":{}})", ""},
      {R"({"type":"edit.redo","payload":{}})", "missing field `operation_id`"},
      {R"({"operation_id":"op","type":"chat.send","payload":{}})",
       "unknown variant `chat.send`, expected " + drafts},
      {R"({"operation_id":"op","type":5,"payload":{}})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"operation_id":"op","type":"edit.undo","payload":null})",
       "invalid type: null, expected struct Empty"},
      {R"({"operation_id":"op","type":"edit.undo"})", "missing field `payload`"},
      {R"({"operation_id":"op","type":"lease.renew","payload":{"token":"t"}})",
       "missing field `generation`"},
      {R"({"operation_id":"op","preconditions":[["a","b"]],"type":"edit.undo","payload":{}})",
       "invalid length 2, expected struct Precondition with 3 elements"},
      {R"({"operation_id":"op","type":"edit.batch","payload":{"operations":[{"type":24}]}})",
       "invalid value: integer `24`, expected variant index 0 <= i < 24"},
      {"[]", "invalid type: sequence, expected struct DraftCommand"},
      {"null", "invalid type: null, expected struct DraftCommand"},
  });
}

TEST(CommandEnvelope, RepeatedKeysOfJsonText) {
  // A value tree holds each key once; only text can repeat one.
  const std::string ok = R"("operation_id":"op","expected_epoch":0)";
  // The second key is refused even when it repeats the same value, as with the two edit.undo
  // types. The error that comes first in the text wins: chat.edit with an empty payload fails on
  // message_id before the later type is reached.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"{" + ok + R"(,"type":"edit.undo","type":"edit.redo","payload":{}})",
            "duplicate field `type`"},
           {"{" + ok + R"(,"payload":{},"type":"edit.undo","payload":{}})",
            "duplicate field `payload`"},
           {"{" + ok + R"(,"type":"edit.undo","payload":{},"type":"edit.undo"})",
            "duplicate field `type`"},
           // The payload between the two is read before the second type is refused.
           {"{" + ok + R"(,"type":"chat.edit","payload":{},"type":"edit.undo"})",
            "missing field `message_id`"},
           {"{" + ok + R"(,"operation_id":"again","type":"edit.undo","payload":{}})",
            "duplicate field `operation_id`"},
       }) {
    auto read = codec::read_text<SessionCommand>(text);
    // The lines below use the error, which exists only if the reading failed.
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().message, expected) << text;
    // Checks that a line number is set, not which one it is.
    EXPECT_NE(read.error().line, 0u) << "a text message has a position: " << text;
  }
  // In text order a payload before its type is held, then read for that type.
  auto held = codec::read_text<SessionCommand>(
      R"({"payload":{"message_id":"m","text":"t"},"operation_id":"op","expected_epoch":1,"type":"chat.edit"})");
  ASSERT_TRUE(held.has_value()) << held.error().to_string();
  // The type stands last in the text, so the record for the payload could not be chosen when the
  // payload was met. Getting chat_edit here shows that the choice waited for it.
  EXPECT_EQ(held->command.type, CommandType::chat_edit);
  // Asking for ChatEdit also checks which record was built; std::get throws if the payload holds
  // another one.
  EXPECT_EQ(std::get<ChatEdit>(held->command.payload).message_id, "m");
}

// Looks at the fields themselves, where the envelope tests see just the outcome, and checks that
// the object and array forms fill the same three.
TEST(CommandEnvelope, TypedPrecondition) {
  // Read directly, the mode for content that isn't buffered below a tag.
  auto read_precondition = [](const Json& value) { return codec::read_value<Precondition>(value, codec::TreeMode::direct); };
  auto object = read_precondition(parse(R"({"entity_type":"character","entity_id":"c1","revision":4})"));
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->entity_type, "character");
  EXPECT_EQ(object->entity_id, "c1");
  EXPECT_EQ(object->revision, 4u);
  // The three values can't tell which form they came from, so the record keeps that in this flag.
  EXPECT_FALSE(object->array_form);
  auto array = read_precondition(parse(R"(["character","c1",18446744073709551615])"));
  ASSERT_TRUE(array.has_value());
  // The largest 64-bit value has to arrive exactly. Passing through a signed integer or a double
  // on the way would change it.
  EXPECT_EQ(array->revision, UINT64_MAX);
  EXPECT_TRUE(array->array_form);
  // A whole number written with a decimal point is still a floating value, and the revision
  // refuses it just as expected_epoch does.
  EXPECT_EQ(read_precondition(parse(R"(["character","c1",1.0])")).error().message,
            "invalid type: floating point `1.0`, expected u64");
}

}  // namespace
}  // namespace vornakel::protocol
