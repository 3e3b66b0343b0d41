// Each road a session command takes reads its payload through its record's rules once: the checks
// before admission, admission's own checks and the handler all take that one reading.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/admission/admission.hpp"
#include "domain/admission/member_settings.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/characters/character_status.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/editing/lease_commands.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/item_commands.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/scenes/audio_commands.hpp"
#include "domain/tests/session_fixture.hpp"
#include "domain/tests/chat_fixture.hpp"
#include "domain/admission/judged_command.hpp"

namespace vornakel::domain {
namespace {

using testing::envelope;
using testing::parse;
using testing::t0;

struct Case {
  const char* type;
  const char* payload;
  const PayloadRules& (*rules)();
  // How often the host's entry reads the payload: none where its gate refuses the envelope.
  std::size_t hosted = 1;
};

// One command of each form a handler or check takes its type's reading in: the whole command
// (several types of one owner, one record shared by several types), the reading itself, and the
// checks made before the handler (asset use, motion assets, the administrators' operations).
const Case kCases[] = {
    {"edit.batch", R"({"operations":[{"type":"object.duplicate","target_object_id":"nope"}]})",
     &rules_of<protocol::EditBatch>},
    {"lease.acquire", R"({"object_ids":["nope"],"connection_id":"c"})", &rules_of<protocol::LeaseAcquire>},
    {"lease.release", R"({"token":"t","generation":1})", &rules_of<protocol::LeaseToken>},
    {"character.create", R"({"name":"新しい人"})", &rules_of<protocol::CharacterCreate>},
    {"character.update", R"({"character_id":"c1","changes":{"name":"新","personal_note":"秘密"}})",
     &rules_of<protocol::CharacterUpdate>},
    {"character.status", R"({"character_id":"c1","status_id":"hp","value":3})", &rules_of<protocol::CharacterStatus>},
    {"item.store", R"({"object_id":"nope"})", &rules_of<protocol::ItemStore>},
    {"item.reclaim", R"({"object_id":"nope"})", &rules_of<protocol::ItemStore>},
    // No object at all: admission's rules still read it, once; the host's gate refuses it unread.
    {"item.retrieve", "[1]", &rules_of<protocol::ItemRetrieve>, 0},
    // A type of the items' prefix that names no command: admission reads it as a stored item (its
    // object id is judged before the type); the host's gate refuses it unread.
    {"item.drop", R"({"object_id":"nope"})", &rules_of<protocol::ItemStore>, 0},
    {"item.drop", R"({})", &rules_of<protocol::ItemStore>, 0},
    {"motion.play", R"({"motion_asset_id":"m1","loop":false,"motion_target_generation":"g","intent_seq":1})",
     &rules_of<protocol::MotionPlay>},
    {"session.settings", R"({"voice_mode":"proximity"})", &rules_of<protocol::SessionSettings>},
    {"avatar.set", R"({"asset_id":"a1"})", &rules_of<protocol::AvatarSet>},
    {"audio.play", R"({"asset_id":"a1","channel":"bgm1"})", &rules_of<protocol::AudioPlay>},
    {"handout.update", R"({"handout_id":"h1","changes":{"body":"b"}})", &rules_of<protocol::HandoutUpdate>},
    {"timer.start", R"({"duration_ms":1000,"label":"l"})", &rules_of<protocol::TimerStart>},
    // A payload the personal data scrub rewrites: judged on the scrubbed copy, read once.
    {"participant.update", R"({"participant_id":"nope","display_name":"  a@example.com "})",
     &rules_of<protocol::ParticipantUpdate>},
};

// A preview session with its author as the game master, where every asset use is checked.
Json session(support::RandomSource& random) {
  Json state = testing::preview_state(random);
  EXPECT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random).has_value());
  state["_asset_use_sources"] = Json::object();
  return state;
}

TEST(CommandReading, EachRoadReadsThePayloadThroughItsRulesOnce) {
  std::size_t stood_on_host = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.payload);
    const Json payload = parse(c.payload);
    {
      support::SeededRandomSource random(3);
      Json state = session(random);
      const Json sent = envelope("op.direct", c.type, payload, state);
      bool stood = false;
      {
        const PayloadReadingCount count(c.rules());
        stood = admit_session_operation(state, "local-author", sent, t0, random).has_value();
        EXPECT_EQ(count.readings(), 1u) << "admission given the envelope";
      }
      const PayloadReadingCount count(c.rules());
      (void)admit_session_operation(state, "local-author", sent, t0 + 1, random);
      EXPECT_EQ(count.readings(), stood ? 0u : 1u) << "admission given the envelope again";
    }
    support::SeededRandomSource random(3);
    auto opened = open_browser_host(session(random), true);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    BrowserHost host = std::move(*opened);
    const Json sent = envelope("op.hosted", c.type, payload, host.read_state());
    bool stood = false;
    {
      const PayloadReadingCount count(c.rules());
      stood = submit_browser_host_operation(host, "local-author", sent, t0, true, random).has_value();
      EXPECT_EQ(count.readings(), c.hosted) << "the host reading the envelope";
    }
    if (stood) ++stood_on_host;
    {
      // A command that stood is answered from its receipt, reading nothing (as admission answers
      // one given again above); a refused one left no receipt and takes the whole road again.
      const PayloadReadingCount count(c.rules());
      (void)submit_browser_host_operation(host, "local-author", sent, t0 + 1, true, random);
      EXPECT_EQ(count.readings(), stood ? 0u : c.hosted) << "sent again";
    }
    const Json other = envelope("op.read", c.type, payload, host.read_state());
    auto read = protocol::read_session_command_json(other);
    ASSERT_EQ(read.has_value(), c.hosted != 0);
    if (!read) continue;
    {
      const PayloadReadingCount count(c.rules());
      (void)submit_browser_host_operation(host, "local-author", other, std::move(*read), t0 + 2, true, random);
      EXPECT_EQ(count.readings(), 1u) << "the host given its caller's reading";
    }
  }
  // Some commands stand, so that answering a repeat from its receipt is tried.
  EXPECT_GE(stood_on_host, 3u);
}

// Beside its reading, a command keeps each entry of its payload that the record read does not give
// back as it was sent: a key no field holds, a value the rules did not let through, a value spelled
// otherwise than its member writes it, and a value holding, at any depth, a key its record drops.
// Both roads keep the same, and the values the checks judge are the payload's.
TEST(CommandReading, EachRoadKeepsWhatTheRecordReadDoesNotGiveBack) {
  const struct {
    const char* type;
    const char* payload;
    const char* unread;  // null: the payload whole (no record read it)
    bool hosted = true;  // the host's gate reads it
  } cases[] = {
      {"timer.start", R"({"duration_ms":1000,"name":"l"})", "{}"},
      {"timer.start", R"({"duration_ms":1000,"name":"l","icon_asset_id":"m1"})", R"({"icon_asset_id":"m1"})"},
      // The rules refuse the kind (the host's gate refuses it first): the member is put back, and
      // the value sent is kept; a null kept as sent is written as no value.
      {"timer.start", R"({"duration_ms":"long","name":"l"})", R"({"duration_ms":"long"})", false},
      {"timer.start", R"({"duration_ms":1000,"name":null})", R"({"name":null})"},
      {"object.grab_move", R"({"object_id":"o","token":"t","generation":1,"transform":
           {"position":[0.5,0.0,1.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]}})", "{}"},
      // A key the transform's record drops, and numbers its members write as floats.
      {"object.grab_move", R"({"object_id":"o","token":"t","generation":1,"transform":
           {"position":[0.5,0.0,1.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0],"x_asset_id":"m1"}})",
       R"({"transform":{"position":[0.5,0.0,1.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0],"x_asset_id":"m1"}})"},
      // A value kept as sent that its type does not read is written as it was sent (the host's
      // gate refuses it).
      {"object.grab_move", R"({"object_id":"o","token":"t","generation":1.0,"transform":
           {"position":[0,0,0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]}})",
       R"({"transform":{"position":[0,0,0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]}})", false},
      {"edit.batch", R"({"operations":[{"type":"object.rename","target_object_id":"o","name":"n"}],"lease_token":"t"})",
       "{}"},
      // Three levels down: an operation's key its record drops keeps the list as sent.
      {"edit.batch",
       R"({"operations":[{"type":"object.rename","target_object_id":"o","name":"n"},
                         {"type":"object.rename","target_object_id":"o","name":"n","x":1}]})",
       R"({"operations":[{"name":"n","target_object_id":"o","type":"object.rename"},
                         {"name":"n","target_object_id":"o","type":"object.rename","x":1}]})"},
      {"timer.start", "[1000]", nullptr, false},
      {"item.drop", R"({"object_id":"o"})", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.payload);
    const Json payload = parse(c.payload);
    const Json want = c.unread != nullptr ? parse(c.unread) : payload;
    const auto expect_kept = [&](const AdmittedCommand& command, const char* road) {
      EXPECT_EQ(command.unread_whole, c.unread == nullptr) << road;
      EXPECT_EQ(testing::compact(command.unread), testing::compact(want)) << road;
      EXPECT_EQ(testing::compact(sent_values(command)), testing::compact(payload)) << road;
    };
    expect_kept(read_admitted_command(c.type, payload), "admission's reading");
    if (c.hosted)
      expect_kept(judged_admitted_command(c.type, payload, testing::chat_command(c.type, payload), nullptr),
                  "the host's gate's reading");
  }
}

// A type is read and routed by the one rule of its prefix: a type of the items' prefix, known or
// not, is read through a stored item's rules (its object id judged before the type) and goes to
// the items' owner; a type that only looks like one (no dot, another byte before it) is read by
// nothing and refused by the game commands. The prefix alone is its owner's.
TEST(CommandReading, ATypeIsReadAndRoutedByTheRuleOfItsPrefix) {
  const struct {
    const char* type;
    const char* payload;
    std::size_t item_readings;
    const char* code;
    const char* message;
  } cases[] = {
      {"item.", R"({})", 1, "invalid_command", "object_idが必要です"},
      {"item.", R"({"object_id":"o1"})", 1, "unknown_command", "未対応のアイテム操作です"},
      {"item.drop", R"({"object_id":""})", 1, "invalid_command", "object_idが必要です"},
      {"item.drop", R"({"object_id":"o1"})", 1, "unknown_command", "未対応のアイテム操作です"},
      {"item.store", R"([])", 1, "invalid_command", "object_idが必要です"},
      {"item", R"({})", 0, "unknown_command", "未対応コマンド: item"},
      {"itemX.drop", R"({})", 0, "unknown_command", "未対応コマンド: itemX.drop"},
      {"Item.drop", R"({"object_id":"o1"})", 0, "unknown_command", "未対応コマンド: Item.drop"},
      {"xitem.drop", R"({"object_id":"o1"})", 0, "unknown_command", "未対応コマンド: xitem.drop"},
      {"edit.", R"({})", 0, "unknown_command", "未対応の編集操作です"},
      {"edit", R"({})", 0, "unknown_command", "未対応コマンド: edit"},
      {"lease.", R"({})", 0, "unknown_command", "未対応lease操作です"},
      {"lease", R"({})", 0, "unknown_command", "未対応コマンド: lease"},
      {"dice.", R"({})", 0, "unknown_command", "未対応チャット操作です"},
      {"channel.", R"({})", 0, "unknown_command", "未対応チャット操作です"},
      {"channel", R"({})", 0, "unknown_command", "未対応コマンド: channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.payload);
    support::SeededRandomSource random(3);
    Json state = session(random);
    const Json before = state;
    const PayloadReadingCount count(rules_of<protocol::ItemStore>());
    auto admitted = admit_session_operation(state, "local-author", envelope("op", c.type, parse(c.payload), state), t0,
                                            random);
    ASSERT_FALSE(admitted.has_value());
    EXPECT_EQ(admitted.error().code, c.code);
    EXPECT_EQ(admitted.error().message, c.message);
    EXPECT_EQ(count.readings(), c.item_readings);
    EXPECT_EQ(state, before);
  }
}

// A type given as an object naming the command is read by the host's gate, but is no text: the
// command is refused before any check or handler asks for a reading, and none is made.
TEST(CommandReading, ATypeThatIsNoTextIsRefusedUnread) {
  support::SeededRandomSource random(3);
  Json state = session(random);
  Json sent = envelope("op.object", "item.store", parse(R"({"object_id":"nope"})"), state);
  sent["type"] = parse(R"({"item.store":null})");
  const PayloadReadingCount count(rules_of<protocol::ItemStore>());
  auto direct = admit_session_operation(state, "local-author", sent, t0, random);
  ASSERT_FALSE(direct.has_value());
  auto opened = open_browser_host(state, true);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto hosted = submit_browser_host_operation(*opened, "local-author", sent, t0, true, random);
  ASSERT_FALSE(hosted.has_value());
  EXPECT_EQ(hosted.error(), direct.error());
  EXPECT_EQ(count.readings(), 0u);
}

// A handler asking for a record the command was not read through is the program's fault: the
// command holds the one reading it was made with, and nothing reads the payload behind it.
TEST(CommandReadingDeathTest, AReadingOfAnotherRecordIsNeverMadeLate) {
  const Json payload = parse(R"({"object_id":"o1"})");
  const AdmittedCommand command = read_admitted_command("lease.acquire", payload);
  EXPECT_DEATH((void)rule_reading<protocol::ItemStore>(command),
               "the rules of ItemStore: asked of a command that holds no reading of this record");
}

}  // namespace
}  // namespace vornakel::domain
