// The written form of a session command, from which replay digests are taken: it depends on the
// typed command alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/commands/session_command.hpp"
#include "protocol/tests/command_cases.hpp"
#include "support/canonical_json.hpp"

namespace vornakel::protocol {
namespace {

using command_cases::parse;

// The compact written form of the command in `text`, or the reader's message.
std::string written(const std::string& text) {
  // A refused command gives its message instead of a form, so a failing comparison shows why the
  // reader said no.
  auto read = read_session_command_json(parse(text));
  if (!read) return read.error().message;
  return support::to_compact_json(session_command_digest_form(*read));
}

// Goes the same way as written(), but hashes the canonical JSON of the form, so that two commands
// can be compared by digest alone.
std::string digest(const std::string& text) {
  auto read = read_session_command_json(parse(text));
  if (!read) return read.error().message;
  return support::canonical_json_digest(session_command_digest_form(*read));
}

TEST(CommandDigest, SameCommandSameDigestWhateverItsSpelling) {
  const std::string plain =
      R"({"operation_id":"chat.abc.42","expected_epoch":3,"type":"chat.send","payload":{"text":"やあ","channel_id":"c","secret":false}})";
  // Shows that `plain` is read at all. digest() returns the message for a refused command, and a
  // message would be no base for the comparisons below.
  EXPECT_EQ(written(plain),
            R"({"expected_epoch":3,"operation_id":"chat.abc.42","payload":{"channel_id":"c","secret":false,"text":"やあ"},"type":"chat.send"})");
  // The payload in array form has nine places: text first, channel_id fourth, secret last. The
  // nulls between stand for optional fields that are absent and leave no trace in the form, just
  // as a null "label" or "preconditions" does not.
  const std::vector<std::string> same = {
      // Keys reordered and spaced out.
      "{ \"payload\" : {\n  \"secret\": false, \"channel_id\": \"c\",\n  \"text\": \"やあ\" },\n"
      "  \"type\":\"chat.send\", \"expected_epoch\" : 3,\t\"operation_id\":\"chat.abc.42\" }",
      // The type as a single-key object, ignored keys at both levels, null optionals.
      R"({"type":{"chat.send":{}},"operation_id":"chat.abc.42","expected_epoch":3,"client":"x","preconditions":null,"payload":{"text":"やあ","channel_id":"c","secret":false,"label":null,"unknown":[1]}})",
      // The array form of the payload.
      R"({"operation_id":"chat.abc.42","expected_epoch":3,"type":"chat.send","payload":["やあ",null,null,"c",null,null,null,null,false]})",
  };
  for (const auto& text : same) EXPECT_EQ(digest(text), digest(plain)) << text;

  // Each row changes one thing against `plain`: secret is true, secret is left out, the type, the
  // epoch, or an empty list of preconditions. An absent secret is thus not the same as false, and
  // an empty list not the same as none.
  const std::vector<std::string> different = {
      R"({"operation_id":"chat.abc.42","expected_epoch":3,"type":"chat.send","payload":{"text":"やあ","channel_id":"c","secret":true}})",
      R"({"operation_id":"chat.abc.42","expected_epoch":3,"type":"chat.send","payload":{"text":"やあ","channel_id":"c"}})",
      R"({"operation_id":"chat.abc.42","expected_epoch":3,"type":"dice.request","payload":{"text":"やあ","channel_id":"c","secret":false}})",
      R"({"operation_id":"chat.abc.42","expected_epoch":4,"type":"chat.send","payload":{"text":"やあ","channel_id":"c","secret":false}})",
      R"({"operation_id":"chat.abc.42","expected_epoch":3,"preconditions":[],"type":"chat.send","payload":{"text":"やあ","channel_id":"c","secret":false}})",
  };
  for (const auto& text : different) EXPECT_NE(digest(text), digest(plain)) << text;

  // A whole number of a float field is one number however it was written.
  EXPECT_EQ(
      digest(R"({"operation_id":"o","expected_epoch":0,"type":"character.status","payload":{"character_id":"c","status_id":"hp","value":3}})"),
      digest(R"({"operation_id":"o","expected_epoch":0,"type":"character.status","payload":{"character_id":"c","status_id":"hp","value":3.0}})"));
}

TEST(CommandDigest, NestedValuesAreWrittenInOneForm) {
  // Edit operations, entries and actions below an edit batch: tags by index or name, keys in any
  // order, array forms.
  const std::string a =
      R"({"operation_id":"o","expected_epoch":1,"type":"edit.batch","payload":{"operations":[{"type":"collection.upsert","collection":"automations","entity":{"id":"a","enabled":true,"actions":[{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"audio.play","asset_id":"s","audience":{"scope":"gm"}}}]}]}},["object.rename","o","n"]],"lease_token":"t"}})";
  // The same command as `a` with its tags as numbers: 10 is "collection.upsert", 5
  // "object.rename", 26 "timeline.start" and 14 "audio.play", while the `[1]` in last place is the
  // audience with scope "gm". The collection is spelled as an object with a single key. Moving a
  // variant within its table changes what these numbers mean and breaks this text.
  const std::string b =
      R"({"payload":{"lease_token":"t","operations":[{"entity":{"actions":[[26,[[0,[14,"s",null,null,null,null,[1]]]]]],"enabled":true,"id":"a"},"collection":{"automations":null},"type":10},{"name":"n","target_object_id":"o","type":5}]},"type":"edit.batch","expected_epoch":1,"operation_id":"o"})";
  EXPECT_EQ(written(a), written(b));
  // Equality alone would also hold for two commands refused with the same message, so the form
  // itself is pinned too.
  EXPECT_EQ(written(a),
            R"({"expected_epoch":1,"operation_id":"o","payload":{"lease_token":"t","operations":[{"collection":"automations","entity":{"actions":[{"steps":[{"action":{"asset_id":"s","audience":{"scope":"gm"},"type":"audio.play"},"at_ms":0}],"type":"timeline.start"}],"enabled":true,"id":"a"},"type":"collection.upsert"},{"name":"n","target_object_id":"o","type":"object.rename"}]},"type":"edit.batch"})");
}

TEST(CommandDigest, EnvelopeAndPayloadForms) {
  // Ends after a comma with the object still open: each row adds the remaining members and the
  // closing brace.
  const std::string head = R"({"operation_id":"o","expected_epoch":0,)";
  struct Row {
    std::string rest;
    std::string expected;
  };
  // An empty list keeps its key while an absent one has none. A precondition in array form is
  // entity_type, entity_id, revision, so `["character","c",2]` becomes an object with those keys,
  // and the unknown "x" in the other one is dropped. A null "body" leaves an empty payload,
  // `"order":2` becomes 2.0, and the changes `["h","t"]` become id and title.
  for (const auto& row : std::vector<Row>{
           // No list, a null list and an empty list.
           {R"("type":"participant.leave","payload":{}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{},"type":"participant.leave"})"},
           {R"("preconditions":[],"type":"participant.leave","payload":{}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{},"preconditions":[],"type":"participant.leave"})"},
           {R"("preconditions":[["character","c",2],{"revision":0,"entity_id":"h","entity_type":"handout","x":1}],"type":"participant.leave","payload":{}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{},"preconditions":[{"entity_id":"c","entity_type":"character","revision":2},{"entity_id":"h","entity_type":"handout","revision":0}],"type":"participant.leave"})"},
           {R"("type":"participant.ready","payload":{"loaded_asset_ids":["a"]}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{"loaded_asset_ids":["a"]},"type":"participant.ready"})"},
           {R"("type":"character.release","payload":{"body":null}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{},"type":"character.release"})"},
           {R"("type":"interaction.use","payload":["x"]})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{"object_id":"x"},"type":"interaction.use"})"},
           {R"("type":"item.store","payload":{"object_id":"x"}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{"object_id":"x"},"type":"item.store"})"},
           // Both forms of a character kept side by side; of a handout's changes, the array one.
           {R"("type":"character.create","payload":{"name":"outer","x":1,"character":{"name":"inner","order":2}}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{"character":{"name":"inner","order":2.0},"name":"outer"},"type":"character.create"})"},
           {R"("type":"handout.update","payload":{"handout_id":"h","changes":["h","t"]}})",
            R"({"expected_epoch":0,"operation_id":"o","payload":{"changes":{"id":"h","title":"t"},"handout_id":"h"},"type":"handout.update"})"},
       }) {
    EXPECT_EQ(written(head + row.rest), row.expected) << row.rest;
  }
  // The epoch stays an unsigned integer, also 0.
  auto read = read_session_command_json(
      parse(head + R"("type":"participant.leave","payload":{}})"));
  ASSERT_TRUE(read.has_value());
  const Json out = session_command_digest_form(*read);
  // The lookup gives a pointer that is null when the key is missing, so it is checked before the
  // kind is asked for.
  const Json* epoch = support::json_member(out, "expected_epoch");
  ASSERT_NE(epoch, nullptr);
  // In the text a signed 0 and an unsigned 0 look alike, so the tables above could not tell them
  // apart.
  EXPECT_TRUE(epoch->is_number_unsigned());
}

// The digest hashed as its text is written is the digest of the written form, for envelopes whose
// texts need escaping, the largest epoch, every form of the preconditions and nested payloads.
TEST(CommandDigest, TheDigestWrittenAsItGoesIsTheDigestOfTheForm) {
  // The numbers are picked for their spelling: the largest epoch is 2^64 - 1, `-12.50e-1` is
  // -1.25, -0.0 has to keep its sign, and 100000000000000000000 is too large for a 64-bit integer.
  // The ids "m2", "m1", "m2" form a list, in which order and repeats belong to the value.
  const std::vector<std::string> texts = {
      R"({"operation_id":"chat.abc.42","expected_epoch":3,"type":"chat.send","payload":{"text":"やあ","channel_id":"c","secret":false}})",
      R"({"operation_id":"q\"\\\n\u0001é😀","expected_epoch":18446744073709551615,"type":"chat.send","payload":{"text":"\"引用\"\t\u001f","channel_id":"main"}})",
      R"({"operation_id":"o","expected_epoch":0,"preconditions":null,"type":"participant.leave","payload":{}})",
      R"({"operation_id":"o","expected_epoch":0,"preconditions":[],"type":"participant.leave","payload":{}})",
      R"({"operation_id":"o","expected_epoch":7,"preconditions":[["character","c\"",2],{"revision":0,"entity_id":"h","entity_type":"handout"}],"type":"dice.request","payload":{"text":"2d6","secret":true}})",
      R"({"operation_id":"o","expected_epoch":1,"type":"edit.batch","payload":{"operations":[{"type":"collection.upsert","collection":"automations","entity":{"id":"a","enabled":true,"actions":[{"type":"timeline.start","steps":[{"at_ms":0,"action":{"type":"audio.play","asset_id":"s","audience":{"scope":"gm"}}}]}]}},["object.rename","o","n"]],"lease_token":"t"}})",
      R"({"operation_id":"o","expected_epoch":0,"type":"character.create","payload":{"name":"outer","character":{"name":"inner","order":-0.0}}})",
      R"({"operation_id":"o","expected_epoch":0,"type":"character.status","payload":{"character_id":"c","status_id":"hp","value":1e300}})",
      // The chat's commands, whose payloads are written straight from their records: every
      // field, keys in any order, unknown keys, nulls, array forms, texts that need escaping or
      // came with escapes, repeated ids, an audience, numbers written in other ways.
      R"({"type":"chat.send","payload":{"secret":true,"kind":"ooc","label":"L","expression_id":"e","character_id":"ch","channel_id":"main","system_id":"DiceBot","command":"x","text":"t","extra":{"z":[1,2.5]}},"expected_epoch":2,"operation_id":"chat.a.1"})",
      R"({"operation_id":"chat.a.2","expected_epoch":2,"type":"chat.send","payload":{"text":"\u3053\u3093\u306b\u3061\u306f\ud83c\udf38 \u00e9\u0000\u007f\u2028","channel_id":null,"secret":null}})",
      R"({"operation_id":"chat.a.3","expected_epoch":2,"type":"chat.send","payload":["改行\n\r\t\b\f\/\\",null,"x",null,"c"]})",
      R"({"operation_id":"chat.a.4","expected_epoch":2,"type":"dice.request","payload":{"text":"1d100<=50","secret":false,"label":"𠮷野家"}})",
      R"({"operation_id":"chat.a.5","expected_epoch":2,"type":"chat.edit","payload":{"text":"","message_id":"m"}})",
      R"({"operation_id":"chat.a.6","expected_epoch":2,"type":"chat.delete","payload":["m"]})",
      R"({"operation_id":"chat.a.7","expected_epoch":2,"type":"chat.reveal","payload":{"message_ids":["m2","m1","m2"],"channel_id":"c"}})",
      R"({"operation_id":"chat.a.8","expected_epoch":2,"type":"chat.reveal","payload":{"message_ids":[],"channel_id":"c"}})",
      R"({"operation_id":"chat.a.9","expected_epoch":2,"type":"dice.reveal","payload":{"message_id":"m"}})",
      R"({"operation_id":"chat.a.10","expected_epoch":2,"type":"dice.reveal","payload":{"audience":{"participant_ids":["p2","p1"],"scope":"participants","include_gm":true},"message_id":"m"}})",
      R"({"operation_id":"chat.a.11","expected_epoch":2,"type":"dice.reveal","payload":{"message_id":"m","audience":null}})",
      R"({"operation_id":"chat.a.12","expected_epoch":2,"preconditions":[{"entity_type":"handout","entity_id":"h","revision":1}],"type":"chat.edit","payload":{"message_id":"m","text":"x"}})",
      R"({"operation_id":"o","expected_epoch":0,"type":"character.status","payload":{"character_id":"c","status_id":"hp","value":-12.50e-1}})",
      R"({"operation_id":"o","expected_epoch":0,"type":"character.status","payload":{"character_id":"c","status_id":"hp","value":100000000000000000000}})"};
  for (const std::string& text : texts) {
    auto read = read_session_command_json(parse(text));
    // Stops on a refused command and names it, since the digests below need a value that was read.
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().message;
    // Both digests start from the same typed command, so a difference can come only from the way
    // it is written. The two have to agree byte for byte: a field, an escape or a key order
    // changed in one of them alone would give one command two digests, and a replay would no
    // longer be recognised by its digest.
    EXPECT_EQ(session_command_digest(*read), support::canonical_json_digest(session_command_digest_form(*read))) << text;
  }
}

}  // namespace
}  // namespace vornakel::protocol
