/*
 * Gives the chat tests one JSON state and a short way to send commands at it. SetUp fills the
 * state and the participant ids; run() then turns a type and payload into a protocol command and
 * passes it to the chat handler with the recording hook. Randomness comes from a seeded source and
 * time from a parameter, so results repeat from run to run.
 */
#pragma once
// A preview session with a game master, a player who owns the character "c1", and a spectator;
// chat commands run through the chat entry with a hook that records what it was asked.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "domain/chat/chat_commands.hpp"
#include "protocol/codec/codec.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {

// Dice faces in the order given: each die reads one 64-bit draw, which gives face - 1 here. Other
// draws (ids) come from a seeded stream.
class FixedFaces final : public support::RandomSource {
 public:
  // Faces count from 1: a 0 would wrap to the largest 64-bit draw.
  explicit FixedFaces(std::vector<std::uint64_t> faces) : faces_(std::move(faces)) {}
  void fill(std::span<std::uint8_t> out) override {
    // A request for 8 bytes counts as a die while faces remain. Any other size, or an exhausted
    // list, is served by the seeded stream, so rolling more dice than listed still yields values.
    if (out.size() != 8 || next_ >= faces_.size()) return others_.fill(out);
    const std::uint64_t draw = faces_[next_++] - 1;
    // The lowest byte goes first: face 42 gives the draw 41, written as 41 followed by seven zero
    // bytes.
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(draw >> (8 * i));
  }
  std::size_t used() const { return next_; }

 private:
  std::vector<std::uint64_t> faces_;
  std::size_t next_ = 0;
  support::SeededRandomSource others_{77};
};

inline protocol::Command chat_command(std::string_view type, const Json& payload) {
  // Reading through the codec holds test payloads to the protocol's own form. An unreadable one
  // marks the test as failed and yields an empty command.
  auto read = protocol::codec::read_value<protocol::Command>(Json{{"payload", payload}, {"type", type}});
  EXPECT_TRUE(read.has_value()) << type << " " << compact(payload);
  return read.value_or(protocol::Command{});
}

class ChatFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    state = preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random).has_value());
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random).has_value());
    ASSERT_TRUE(join_session_participant(state, "watcher-1", "観戦者", "spectator", random).has_value());
    // Joining generates the ids, so they are read back by identity.
    gm = participant_id_of(state, "local-author");
    player = participant_id_of(state, "player-1");
    spectator = participant_id_of(state, "watcher-1");
    // The owner is the identity "player-1", not the participant id. HP exists as a status and as a
    // parameter with different values, so a test can tell which one a lookup chose.
    state["characters"]["c1"] = parse(R"({
      "id": "c1", "name": "アリス", "owner": "player-1", "portrait_asset_id": "asset_normal",
      "private_fields": [], "listed": true, "secret_profile": "",
      "statuses": [{"id": "hp", "name": "HP", "value": 10, "private": false},
                   {"id": "san", "name": "SAN", "value": 50, "private": true},
                   {"id": "ratio", "name": "R", "value": 1.0, "private": false}],
      "parameters": [{"id": "p_hp", "name": "HP", "value": "param-hp", "private": false},
                     {"id": "str", "name": "STR", "value": "12", "private": false}],
      "expressions": [{"id": "e_smile", "name": "笑顔", "portrait_asset_id": "asset_smile"},
                      {"id": "e_big", "name": "満面の笑顔", "portrait_asset_id": "asset_big"}]
    })");
  }

  const Json& record(const std::string& id) const { return state["participants"][id]; }

  DomainResult<Json> run(const std::string& participant_id, std::string_view type, const Json& payload,
                         std::int64_t now = t0) {
    // Copied because the handler receives the state for writing, and a reference into it could
    // change or dangle meanwhile.
    const Json participant = record(participant_id);
    // The operation id is made from the time, so calls that keep the default time share one id.
    return handle_chat_command(state, participant, chat_command(type, payload), "chat.op." + std::to_string(now), now,
                               hook, random);
  }

  // Posting can move the messages, so call this again after a post instead of keeping the
  // reference.
  Json& last_message() { return state["messages"].back(); }

  struct Refusal {
    const char* name;
    std::string who;
    const char* type;
    Json payload;
    DomainError error;
  };
  // Each command is refused with its error and leaves the state as it was.
  void expect_refusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
      const std::string before = dump(state);
      auto result = run(c.who, c.type, c.payload);
      // Ends the run at the first accepted command, since its changes would spoil the cases after
      // it.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      EXPECT_EQ(dump(state), before) << c.name;
    }
  }

  std::vector<ChatAutomationStep> hooked;
  // Answers each step with null as a success and changes nothing in the state, so a test sees the
  // chat code's own effects.
  ChatHook hook = [this](Json&, const ChatAutomationStep& step) -> DomainResult<Json> {
    hooked.push_back(step);
    return Json();
  };
  support::SeededRandomSource random{29};
  Json state;
  std::string gm, player, spectator;
};

}  // namespace vornakel::domain::testing
