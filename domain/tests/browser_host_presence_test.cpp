/*
 * Checks how a participant's pose report is taken in, refused or ignored, and how long the stored
 * sample counts as current. An accepted report replaces the participant's sample in the host,
 * writes the body position into the session state and answers with a pose free of internal keys. A
 * malformed report gives an error, while a well-formed one at the wrong moment gives a successful
 * null answer. The tests build on one valid report and change single members of it or of the
 * session.
 */
#include <gtest/gtest.h>

#include "domain/hosting/hosted_session.hpp"
#include "domain/browser_host/presence.hpp"
#include "domain/participants/operation_services.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;
using testing::compact;
using testing::parse;
using testing::t0;

// One participant who meets the conditions for reporting: connected, ready and in a known presence
// generation, with voice by proximity. The tests take these conditions away one at a time.
struct PresenceFixture : ::testing::Test {
  BrowserHost host;
  std::string id;

  void SetUp() override {
    support::SeededRandomSource random(3);
    Json state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random).has_value());
    id = testing::participant_id_of(state, "local-author");
    Json& record = state["participants"][id];
    record["connected"] = true;
    record["ready"] = true;
    record["presence_generation"] = "presence_1";
    state["settings"]["voice_mode"] = "proximity";
    auto opened = open_browser_host(std::move(state), true);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    host = std::move(*opened);
  }

  // Members of `extra` replace whole top-level members and are not merged into them: {"body":
  // {"position": ...}} also loses the default rotation. They are applied last, so they can
  // override the generation and the epoch too.
  Json report(std::string_view extra = "{}") const {
    Json value = parse(R"({"body": {"position": [1, 0, 2], "rotation": [0, 0, 0, 1], "tracked": true},
                          "head": {"position": [1, 1.6, 2], "rotation": [0, 0, 0, 1]},
                          "presence_generation": "presence_1"})");
    // Read from the host at each call, because a report carrying another epoch would be ignored.
    value["state_epoch"] = host.read_state()["state_epoch"];
    const Json members = parse(extra);
    for (const auto& [key, member] : members.items()) value[key] = member;
    return value;
  }
  // Gives a reference into the host's live state, so an assignment through it changes the session
  // at once.
  Json& record() { return host.writable_state()["participants"][id]; }
};

TEST_F(PresenceFixture, AcceptedReportKeepsTheSampleAndMovesTheBody) {
  auto pose = update_participant_presence(
      host, "local-author",
      report(R"({"sample_time_ms": 9007199254740991, "speaking": 1.7, "grounded": true, "vertical_velocity": -3,
                 "expression": "あいうえおかきくけこさしす", "left_hand": null})"),
      t0);
  ASSERT_TRUE(pose.has_value()) << pose.error().message;
  // The reference is used only until the next report, which stores a new sample for the same
  // participant.
  const Json& sample = host.pose_samples.at(id);
  EXPECT_EQ(sample["stance"], "standing");
  // This is 2^53 - 1, the largest value kept here; one more, as sent further down, is dropped from
  // the sample.
  EXPECT_EQ(sample["sample_time_ms"], 9007199254740991u);
  // Speaking is clamped to the top of its range and stored as a double: 1.7 becomes 1.0.
  EXPECT_EQ(compact(sample["speaking"]), "1.0");
  // Thirteen kana, 39 bytes in UTF-8, are kept whole; the report below sends fourteen, 42 bytes,
  // and the member is dropped instead of being cut short.
  EXPECT_EQ(sample["expression"], "あいうえおかきくけこさしす");
  EXPECT_EQ(compact(sample["vertical_velocity"]), "-3.0");
  // A hand sent as null counts as not sent, whereas an empty object for a hand is refused as a
  // malformed pose.
  EXPECT_FALSE(sample.contains("left_hand"));
  EXPECT_TRUE(sample["body"]["tracked"].is_boolean());
  // The stored sample carries the generation and scene it was taken in under keys with an
  // underscore. pose_sample_is_current compares them later, and the answer must not show them.
  EXPECT_EQ(sample["_presence_generation"], "presence_1");
  // The body position reaches the state with its numbers as sent, so the integers do not turn into
  // 1.0 or 2.0.
  EXPECT_EQ(compact(host.read_state()["participants"][id]["body_position"]), "[1,0,2]");

  EXPECT_EQ((*pose)["presence_generation"], "presence_1");
  EXPECT_EQ((*pose)["timestamp"], t0);
  for (const auto& [key, value] : pose->items()) EXPECT_FALSE(key.starts_with("_")) << key;
  EXPECT_TRUE(pose_sample_is_current(host.read_state(), id, sample));

  // Values out of range are dropped without an error.
  ASSERT_TRUE(update_participant_presence(
                  host, "local-author",
                  report(R"({"sample_time_ms": 9007199254740992, "expression": "あいうえおかきくけこさしすせ"})"), t0)
                  .has_value());
  EXPECT_FALSE(host.pose_samples.at(id).contains("sample_time_ms"));
  EXPECT_FALSE(host.pose_samples.at(id).contains("expression"));
  // The report before this one had set speaking. Its absence now shows that a report replaces the
  // old sample and is not merged into it.
  EXPECT_FALSE(host.pose_samples.at(id).contains("speaking"));

  // Speaking goes only by proximity voice, and never for a server-muted participant.
  record()["server_muted"] = true;
  ASSERT_TRUE(update_participant_presence(host, "local-author", report(R"({"speaking": 0.5})"), t0).has_value());
  EXPECT_FALSE(host.pose_samples.at(id).contains("speaking"));
  // The mute is lifted first, so that the voice mode alone accounts for the missing member in the
  // next check.
  record().erase("server_muted");
  host.writable_state()["settings"]["voice_mode"] = "group";
  ASSERT_TRUE(update_participant_presence(host, "local-author", report(R"({"speaking": 0.5})"), t0).has_value());
  EXPECT_FALSE(host.pose_samples.at(id).contains("speaking"));
}

TEST_F(PresenceFixture, MalformedReportsAreRefusedAndChangeNothing) {
  // A good report comes first, so there is a stored sample and a body position that a bad report
  // could damage.
  ASSERT_TRUE(update_participant_presence(host, "local-author", report(), t0).has_value());
  const Json state_before = host.read_state();
  const Json sample_before = host.pose_samples.at(id);
  const char* pose = "姿勢データが不正です";
  // The limits sit close to the values used: 100000.5 is too far for a position, and a rotation of
  // length 1.006 has the squared length 1.012036, which is too far from 1. Strings in place of
  // numbers are not converted.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"body": null})", pose},
      {R"({"head": {"position": [0, 0, 0]}})", pose},
      {R"({"left_hand": {}})", pose},
      {R"({"right_hand": {"position": [0, 0], "rotation": [0, 0, 0, 1]}})", pose},
      {R"({"body": {"position": [100000.5, 0, 0], "rotation": [0, 0, 0, 1]}})", pose},
      {R"({"body": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1.006]}})", pose},
      {R"({"body": {"position": ["0", 0, 0], "rotation": [0, 0, 0, 1]}})", pose},
      {R"({"body": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1, 0]}})", pose},
      {R"({"stance": "crouch"})", "姿勢の種類が不正です"},
      {R"({"stance": 1})", "姿勢の種類が不正です"},
      {R"({"grounded": "yes"})", "接地状態が不正です"},
      {R"({"vertical_velocity": 100.5})", "垂直速度が不正です"},
      {R"({"vertical_velocity": "1"})", "垂直速度が不正です"},
      {R"({"vertical_velocity": 1e400})", "垂直速度が不正です"},
  };
  for (const auto& [extra, message] : cases) {
    Json bad = report();
    // 1e400 cannot be read as a finite number: the reader refuses it, so build the infinity here.
    if (std::string_view(extra).find("1e400") != std::string_view::npos)
      bad["vertical_velocity"] = std::numeric_limits<double>::infinity();
    else
      for (const Json members = parse(extra); const auto& [key, member] : members.items()) bad[key] = member;
    // The later time would show up in the sample or the state if a refused report were partly
    // applied.
    auto answer = update_participant_presence(host, "local-author", bad, t0 + 5);
    ASSERT_FALSE(answer.has_value()) << extra;
    EXPECT_EQ(answer.error().code, "invalid_pose") << extra;
    EXPECT_EQ(answer.error().message, message) << extra;
    EXPECT_TRUE(json_equal(host.read_state(), state_before)) << extra;
    EXPECT_TRUE(json_equal(host.pose_samples.at(id), sample_before)) << extra;
  }
  // Edges that pass: a position of exactly 100000 and a squared length of 1.008016.
  EXPECT_TRUE(update_participant_presence(
                  host, "local-author",
                  report(R"({"body": {"position": [100000, -100000, 0], "rotation": [0, 0, 0, 1.004]}})"), t0)
                  .has_value());
}

TEST_F(PresenceFixture, ReportsAtTheWrongMomentAreIgnored) {
  // The flags must be real booleans: the string "true" does not count as connected. A pending
  // teleport blocks reports whatever its form, even as a bare true.
  const std::pair<const char*, std::function<void(PresenceFixture&, Json&)>> cases[] = {
      {"archived", [](PresenceFixture& f, Json&) { f.host.writable_state()["status"] = "archived"; }},
      {"not connected", [](PresenceFixture& f, Json&) { f.record()["connected"] = "true"; }},
      {"not ready", [](PresenceFixture& f, Json&) { f.record().erase("ready"); }},
      {"teleport", [](PresenceFixture& f, Json&) { f.record()["pending_teleport"] = {{"event_id", "t"}}; }},
      {"malformed teleport", [](PresenceFixture& f, Json&) { f.record()["pending_teleport"] = true; }},
      {"other epoch", [](PresenceFixture&, Json& r) { r["state_epoch"] = 99; }},
      {"old generation", [](PresenceFixture&, Json& r) { r["presence_generation"] = "presence_0"; }},
  };
  for (const auto& [name, prepare] : cases) {
    // Builds a new host for the case, since the changes would otherwise pile up and a stored
    // sample would spoil the check for an empty map.
    SetUp();
    Json value = report(R"({"stance": "crouch"})");  // a bad stance too: ignoring comes first
    prepare(*this, value);
    // Taken after the case has made its change, so the comparison covers only what the report
    // itself did.
    const Json before = host.read_state();
    auto answer = update_participant_presence(host, "local-author", value, t0);
    // Being ignored is a success with a null value, so a caller must look at the value and not
    // only at has_value().
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_TRUE(answer->is_null()) << name;
    EXPECT_TRUE(host.pose_samples.empty()) << name;
    EXPECT_TRUE(json_equal(host.read_state(), before)) << name;
  }
  // Not a report at all is refused at any moment.
  for (const Json& value : {Json("x"), Json::object(), Json()}) {
    SetUp();
    // An archived session ignores a well-formed report, as the cases above show. Here the error
    // must still come, which puts the check for a report's basic shape before the check of the
    // moment.
    host.writable_state()["status"] = "archived";
    auto answer = update_participant_presence(host, "local-author", value, t0);
    ASSERT_FALSE(answer.has_value()) << value.dump();
    EXPECT_EQ(answer.error(), (DomainError{"invalid_pose", "姿勢データが不正です"})) << value.dump();
  }
  SetUp();
  // Paused differs from archived: reports are still accepted and answered with a pose.
  host.writable_state()["status"] = "paused";
  auto paused = update_participant_presence(host, "local-author", report(), t0);
  ASSERT_TRUE(paused.has_value());
  EXPECT_TRUE(paused->is_object());
  EXPECT_EQ(update_participant_presence(host, "stranger", report(), t0).error().code, "not_member");
}

TEST_F(PresenceFixture, SampleStopsBeingCurrentWhenTheParticipantMoves) {
  record()["scene_id"] = "hall";
  ASSERT_TRUE(update_participant_presence(host, "local-author", report(), t0).has_value());
  // A copy, because the cases below compare this one sample with many changed states.
  const Json sample = host.pose_samples.at(id);
  EXPECT_EQ(sample["_scene_id"], "hall");
  // Each change touches one thing the sample depends on: scene, epoch, generation, a pending
  // teleport or the participant's standing. One difference is enough to make the sample stale, and
  // an empty teleport object already counts.
  const std::pair<const char*, std::function<void(Json&)>> cases[] = {
      {"other scene", [&](Json& s) { s["participants"][id]["scene_id"] = "cellar"; }},
      {"no scene", [&](Json& s) { s["participants"][id]["scene_id"] = nullptr; }},
      {"other epoch", [&](Json& s) { s["state_epoch"] = 42; }},
      {"new generation", [&](Json& s) { s["participants"][id]["presence_generation"] = "presence_2"; }},
      {"teleport", [&](Json& s) { s["participants"][id]["pending_teleport"] = Json::object(); }},
      {"removed", [&](Json& s) { s["participants"][id]["removed"] = true; }},
      {"banned", [&](Json& s) { s["participants"][id]["banned"] = true; }},
  };
  for (const auto& [name, change] : cases) {
    // Changing a copy leaves the host as it was, so no case sees the change of another.
    Json state = host.read_state();
    change(state);
    EXPECT_FALSE(pose_sample_is_current(state, id, sample)) << name;
  }
  // A sample taken with no scene holds while the participant has none.
  Json state = host.read_state();
  state["participants"][id].erase("scene_id");
  // The active scene has to go as well, or it could stand in for the scene the participant no
  // longer has.
  state.erase("active_scene_id");
  Json sceneless = sample;
  sceneless["_scene_id"] = nullptr;
  EXPECT_TRUE(pose_sample_is_current(state, id, sceneless));
  // The same sample fails against the unchanged state, where the participant is in the hall: a
  // null scene matches only having no scene.
  EXPECT_FALSE(pose_sample_is_current(host.read_state(), id, sceneless));
}

}  // namespace
}  // namespace vornakel::domain
