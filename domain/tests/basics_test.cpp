/*
 * Checks the small building blocks of the domain layer: error codes, JSON counters, generated ids,
 * default values, operation ids, command digests, chat receipts and dice job data. Most tests run
 * a table of inputs through one function and compare the result as compact JSON text, so key order
 * and number form count as well as value. Tests share no state, and the one random source is
 * seeded, so a failure repeats on each run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "domain/chat/chat_receipts.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/operation_envelope.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// A few exact upper-case words map to a fixed code, and other words are merely lowercased. The
// match covers the whole word and its case: "Forbidden" stays "forbidden", and
// "REVISION_CONFLICTS" with its extra S is no conflict. Lowercasing touches ASCII letters alone,
// so the Ä keeps its case.
TEST(DomainErrorTest, CodeWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"FORBIDDEN", "not_authorized"},          {"Forbidden", "forbidden"},
      {"REVISION_CONFLICT", "conflict"},        {"REVISION_CONFLICTS", "revision_conflicts"},
      {"LEASE_CONFLICT", "conflict"},           {"UNDO_CONFLICT", "conflict"},
      {"NOT_AUTHORIZED", "not_authorized"},     {"quota_exceeded", "quota_exceeded"},
      {"ÄRGER_X1", "Ärger_x1"},
  };
  for (const auto& [word, code] : cases) EXPECT_EQ(domain_error(word, "m").code, code) << word;
}

TEST(DomainErrorTest, RequiredStringFields) {
  // Empty, non-string and null values give the same error as a document that is no object, even an
  // array that contains the field's name.
  for (const char* value : {R"({"scene_id":""})", R"({"scene_id":3})", R"({"scene_id":null})", R"(["scene_id"])"})
    EXPECT_EQ(require_string_field(parse(value), "scene_id").error(),
              (DomainError{"invalid_command", "scene_idが必要です"}))
        << value;
  EXPECT_EQ(*require_string_field(parse(R"({"scene_id":"s"})"), "scene_id").value(), "s");
}

TEST(CounterTest, BumpsAndDamagedCounters) {
  // A counter counts on from a non-negative integer only. Negative, floating, textual or absent
  // values restart it at 1, and the largest 64-bit value stays put instead of wrapping to 0.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"n":7})", "8"},
      {R"({"n":-3})", "1"},
      {R"({"n":7.0})", "1"},
      {R"({"n":"7"})", "1"},
      {R"({})", "1"},
      {R"({"n":18446744073709551615})", "18446744073709551615"},
  };
  for (const auto& [before, after] : cases) {
    Json object = parse(before);
    // The returned number and the stored one must agree, so callers can use the result without
    // reading the member again.
    const std::uint64_t value = bump_json_counter(object, "n");
    EXPECT_EQ(compact(object["n"]), after) << before;
    EXPECT_EQ(std::to_string(value), after) << before;
  }
  // A state's counter is raised where it stands; a state that is no record is left alone.
  const std::tuple<const char*, const char*, std::uint64_t> states[] = {
      {"null", R"({"n":1})", 1},
      {R"({"a":1,"z":2})", R"({"a":1,"n":1,"z":2})", 1},
      {R"({"a":1,"n":41,"z":2})", R"({"a":1,"n":42,"z":2})", 42},
      {R"({"n":null})", R"({"n":1})", 1},
      {"[3]", "[3]", 1},
  };
  // A null state becomes an object holding the counter. An array stays as it was, yet the call
  // still returns 1, so the result alone does not prove that anything was stored.
  for (const auto& [before, after, raised] : states) {
    Json counted = parse(before);
    EXPECT_EQ(bump_state_counter(counted, "n"), raised) << before;
    EXPECT_EQ(compact(counted), after) << before;
  }
  Json state = Json::object();
  // Revisions are keyed by kind and id together, so "a" as an object reaches 2 while "a" as a
  // scene stands at 1.
  bump_entity_revision(state, "object", "a");
  bump_entity_revision(state, "object", "a");
  bump_entity_revision(state, "scene", "a");
  EXPECT_EQ(compact(state), R"({"entity_revisions":{"object:a":2,"scene:a":1}})");
}

TEST(CounterTest, IdsAndDefaultValues) {
  support::SeededRandomSource random(9);
  for (int i = 0; i < 20; ++i) {
    const std::string id = new_prefixed_id("audit", random);
    // Five letters of prefix, one separator, then 32 characters: a UUID without its hyphens.
    ASSERT_EQ(id.size(), 5u + 33u);
    // Offsets count from 6, past "audit" and the separator. Character 12 is the UUID version, 4
    // for random ones, and character 16 carries the variant, one of 8, 9, a or b.
    EXPECT_EQ(id[6 + 12], '4');
    EXPECT_NE(std::string("89ab").find(id[6 + 16]), std::string::npos) << id;
    EXPECT_EQ(id.find('-'), std::string::npos);
  }
  EXPECT_EQ(compact(default_transform_value()), R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  EXPECT_EQ(compact(default_audience_all()), R"({"include_gm":false,"scope":"all"})");
  // JSON has no NaN or infinity, so those components are written as null.
  EXPECT_EQ(compact(vec3_to_json(1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity())),
            "[1.0,null,null]");
  // Components are floats widened to double, so 0.1f prints with its float rounding error and does
  // not equal a JSON 0.1.
  EXPECT_EQ(compact(vec3_to_json(0.1f, 0, 0)), "[0.10000000149011612,0.0,0.0]");
}

TEST(EnvelopeTest, ChatOperationTimestamps) {
  const std::string segment_128(128, 'a');
  // The middle segment holds 1 to 128 characters and takes letters, '-' and '_' but no space. The
  // stamp must be all digits and fit a signed 64-bit integer, so the twenty-digit one gives
  // nothing.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"chat.abc.42", 42},
      {"chat.a-b_C.5", 5},
      {"chat." + segment_128 + ".1", 1},
      {"chat." + segment_128 + "a.1", std::nullopt},
      {"chat..1", std::nullopt},
      {"chat.abc.", std::nullopt},
      {"chat.abc.4x2", std::nullopt},
      {"chat.abc", std::nullopt},
      {"chat.a c.1", std::nullopt},
      {"chat.abc.99999999999999999999", std::nullopt},
      {"dice.abc.42", std::nullopt},
  };
  for (const auto& [id, stamp] : cases) EXPECT_EQ(parse_operation_id_timestamp(id), stamp) << id;
}

TEST(EnvelopeTest, DigestsIgnoreKeyOrderAndZeroSign) {
  const auto digest = [](const char* text) { return operation_command_digest(parse(text)).value(); };
  EXPECT_EQ(digest(R"({"a":1,"b":[1,{"c":null}]})"), digest(R"( { "b" : [ 1 , { "c" : null } ] , "a" : 1 } )"));
  // Negative zero counts as zero, but an integer 0 and a floating 0.0 remain different commands.
  EXPECT_EQ(digest(R"({"x":-0.0})"), digest(R"({"x":0.0})"));
  EXPECT_NE(digest(R"({"x":0})"), digest(R"({"x":0.0})"));
  EXPECT_EQ(digest("{}").size(), 64u);
}

TEST(EnvelopeTest, ChatDigestOfTheTypedForm) {
  const Json state = parse(R"({"state_epoch":1})");
  const std::int64_t now = 1'800'000'000'000;
  const std::string id = "chat.c." + std::to_string(now);
  const Json a = parse(R"({"operation_id":")" + id + R"(","expected_epoch":1,"type":"chat.send","payload":{"text":"hi"}})");
  // Same command as the first, with its keys reordered and an extra "client" member, which must
  // not reach the digest.
  const Json b = parse(R"({"payload":{"text":"hi"},"type":"chat.send","client":"x","expected_epoch":1,"operation_id":")" +
                       id + R"("})");
  const Json c = parse(R"({"operation_id":")" + id + R"(","expected_epoch":1,"type":"chat.send","payload":{"text":"ho"}})");
  // The outer value() unwraps the result, the inner one the optional, which is empty for
  // operations that are not chat, as the last check shows.
  auto digest = [&](const Json& op) { return find_chat_receipt(state, op, id, now).value().value(); };
  EXPECT_EQ(digest(a), digest(b));
  EXPECT_NE(digest(a), digest(c));
  EXPECT_EQ(find_chat_receipt(state, parse(R"({"type":"participant.ready"})"), "op", now).value(), std::nullopt);
}

TEST(DiceJobStatusTest, StatusesAndVoiceNames) {
  EXPECT_EQ(read_dice_job_status(parse(R"({"status":"pending"})")).kind, DiceJobStatusKind::pending);
  EXPECT_TRUE(read_dice_job_status(parse(R"({"status":"pending","recovery_only":true})")).recovery_only);
  EXPECT_EQ(read_dice_job_status(parse(R"({"status":"Pending"})")).kind, DiceJobStatusKind::unrecognized);
  EXPECT_EQ(read_dice_job_status(Json(3)).kind, DiceJobStatusKind::unrecognized);
  std::string eighty;
  // Each of these characters takes three bytes in UTF-8, so the name is 240 bytes long. It passes
  // because the limit of 80 counts characters.
  for (int i = 0; i < 80; ++i) eighty += "音";
  // Plain and ideographic spaces are trimmed before the length is checked. A tab is not trimmed
  // but rejects the name, and a name of spaces alone gives nothing.
  EXPECT_EQ(check_voice_channel_name("  " + eighty + "\u3000"), eighty);
  EXPECT_EQ(check_voice_channel_name(eighty + "音"), std::nullopt);
  EXPECT_EQ(check_voice_channel_name("name\t"), std::nullopt);
  EXPECT_EQ(check_voice_channel_name(" \u3000 "), std::nullopt);
}

}  // namespace
}  // namespace vornakel::domain
