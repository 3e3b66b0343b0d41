// Admission lent the sender's record where it stands in the state reads it as the command found
// it, exactly as admission that copies the record first: the same answer, the same state after,
// and a refusal that puts the state back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/admission/admission.hpp"
#include "domain/admission/judged_command.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/session/state_rollback.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::envelope;
using testing::compact;
using testing::t0;

struct Case {
  const char* name;
  const char* identity;
  const char* type;
  Json payload;
  bool stands = true;
};

class AdmittedSenderRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    StateRollback::check_notices(true);
    support::SeededRandomSource random(3);
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random).has_value());
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random).has_value());
    player = testing::participant_id_of(state, "player-1");
    author = testing::participant_id_of(state, "local-author");
    // A line labelled "move" sends its poster elsewhere: a gimmick that writes the sender's record.
    const Json scene = state["active_scene_id"];
    state["document"]["automations"]["auto.move"] = {
        {"id", "auto.move"},
        {"title", "移動"},
        {"trigger", {{"type", "chat.label_matched"}}},
        {"scene_id", scene},
        {"actions", Json::array({{{"type", "player.teleport"}, {"position", Json::array({1, 0, 1})}}})},
        {"capabilities", {{"actions", Json::array({"player.teleport"})}}}};
  }
  void TearDown() override { StateRollback::check_notices(false); }

  // The command admitted on `on`, the sender's record lent where it stands or copied by admission.
  DomainResult<Json> admit_on(Json& on, const Case& c, bool lend) {
    support::SeededRandomSource random(11);
    // Chat lines and rolls carry the time they were sent in their ids; no other command may.
    const std::string_view type = c.type;
    const std::string operation_id = std::string(type == "chat.send" || type == "dice.request" ? "chat." : "op.") +
                                     c.name + "." + std::to_string(t0);
    const Json scrubbed = scrub_operation_payload(envelope(operation_id, c.type, c.payload, on));
    const AdmittedCommand command = read_admitted_command(c.type, scrubbed["payload"]);
    const Json* record = lend ? find_member_participant(on, c.identity).value() : nullptr;
    return admit_read_session_operation(on, c.identity, ReadOperation{scrubbed, command, nullptr, record}, t0, true,
                                        random);
  }

  Json state;
  std::string player;
  std::string author;
};

// The state but for what a gimmick's run draws from no seeded source: its timings, and the ids
// of its audit record and of the teleport it asks for.
Json without_draws(Json state) {
  for (Json& entry : state["automation_logs"]) entry.erase("metrics");
  for (Json& entry : state["audit"]) entry.erase("id");
  for (auto& [id, record] : state["participants"].items())
    if (record.contains("pending_teleport")) record["pending_teleport"].erase("event_id");
  return state;
}

TEST_F(AdmittedSenderRecord, ReadsTheRecordAsFoundWhereverItStands) {
  const Case cases[] = {
      {"post", "player-1", "chat.send", {{"text", "こんにちは"}}},
      {"roll", "player-1", "dice.request", {{"text", "2d6"}}},
      // The gimmick the label sets off teleports the poster, writing its record after the line.
      {"label", "player-1", "chat.send", {{"text", "行くよ"}, {"label", "move"}}},
      // A mesh is no item to collect: refused, and the state put back.
      {"collect", "player-1", "item.collect", {{"object_id", "object.lamp"}}, false},
      // Readiness finds the sender's spawn point, then writes its record; leaving writes it too.
      {"ready", "player-1", "participant.ready", Json::object()},
      {"leave", "player-1", "participant.leave", Json::object()},
      // The game master removes the player, whose record the upkeeps may have rewritten first.
      {"kick", "local-author", "participant.kick", {{"participant_id", player}}},
      {"ban", "local-author", "participant.ban", {{"participant_id", player}}},
      // A player may remove no one.
      {"kick by a player", "player-1", "participant.kick", {{"participant_id", author}}, false},
      // A participant who is not there is no one to remove.
      {"kick of no one", "local-author", "participant.kick", {{"participant_id", "participant.none"}}, false},
      {"gone", "player-1", "chat.send", {{"text", "どこ"}, {"channel_id", "missing"}}, false},
  };
  for (const bool stale : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (stale ? " (record rewritten by the upkeeps)" : ""));
      Json found = state;
      // A voice channel the upkeeps put right before the command runs: the record it reads is
      // then the one the rollback kept.
      if (stale) found["participants"][player]["voice_channel"] = "stale";
      Json lent = found;
      Json copied = found;
      const DomainResult<Json> by_lending = admit_on(lent, c, true);
      const DomainResult<Json> by_copy = admit_on(copied, c, false);
      ASSERT_EQ(by_lending.has_value(), c.stands) << (by_lending ? "" : by_lending.error().message);
      ASSERT_EQ(by_copy.has_value(), c.stands);
      if (c.stands) {
        EXPECT_EQ(compact(*by_lending), compact(*by_copy));
      } else {
        EXPECT_EQ(by_lending.error(), by_copy.error());
        EXPECT_TRUE(support::json_equal(lent, found));
      }
      EXPECT_TRUE(support::json_equal(without_draws(lent), without_draws(copied)));
    }
  }
}

// The label's gimmick did run: the poster's record holds the teleport it asked for.
TEST_F(AdmittedSenderRecord, TheLabelsGimmickWritesThePostersRecord) {
  const Case label{"label", "player-1", "chat.send", {{"text", "行くよ"}, {"label", "move"}}};
  ASSERT_TRUE(admit_on(state, label, true).has_value());
  EXPECT_TRUE(participant_has_pending_teleport(state["participants"][player]));
}

}  // namespace
}  // namespace vornakel::domain
